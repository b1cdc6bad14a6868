// Times ConvertText and FetchPage for texts and pages of the given sizes; bench/web/run.sh puts
// curl's time for the same requests beside them. A bare WinHTTP read of the untitled page shows
// what the platform itself takes under Wine.
// Usage: WebBench.exe SERVICE_HOST PAGE_BASE_URL RUNS KB...   (pages are PAGE_BASE_URL/<KB>.html,
// its title first, and PAGE_BASE_URL/<KB>-untitled.html, read whole)
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/WinClock.h"
#include "web/htmltotxtTosrc.h"

namespace {

template <class Call>
double MedianMs(int runs, Call call) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double start = NowMs();
        call();
        times.push_back(NowMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The same text as run.sh sends with curl: ASCII letters, so that it is the same in any code page.
std::string SampleText(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "abcdefghijklmnopqrstuvwxyz";
    text.resize(bytes);
    return text;
}

struct InternetCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// GET of a loopback URL, the body read whole the plainest way; returns its size.
std::size_t BareGet(const std::wstring& host, INTERNET_PORT port, const std::wstring& path) {
    Internet session(WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    Internet connection(WinHttpConnect(session.get(), host.c_str(), port, 0));
    Internet request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (!request ||
        !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        return 0;
    }
    std::string body;
    for (DWORD available = 0;
         WinHttpQueryDataAvailable(request.get(), &available) && available > 0;) {
        const std::size_t at = body.size();
        body.resize(at + available);
        DWORD read = 0;
        if (!WinHttpReadData(request.get(), body.data() + at, available, &read)) return 0;
        body.resize(at + read);
    }
    return body.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: WebBench SERVICE_HOST PAGE_BASE_URL RUNS KB...\n");
        return 2;
    }
    const std::string host = argv[1], pages = argv[2];
    const auto port =
        static_cast<INTERNET_PORT>(std::atoi(pages.substr(pages.rfind(':') + 1).c_str()));
    const int runs = std::atoi(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const std::string kb = argv[i];
        const std::string text = SampleText(static_cast<std::size_t>(std::atoll(argv[i])) * 1024);
        std::size_t replied = 0, fetched = 0, fetchedWhole = 0, bare = 0;
        const double convert = MedianMs(runs, [&] { replied = ConvertText(text, host).size(); });
        const double fetch =
            MedianMs(runs, [&] { fetched = FetchPage(pages + "/" + kb + ".html").body.size(); });
        const double fetchWhole = MedianMs(runs, [&] {
            fetchedWhole = FetchPage(pages + "/" + kb + "-untitled.html").body.size();
        });
        const double bareWhole = MedianMs(runs, [&] {
            bare = BareGet(L"127.0.0.1", port,
                           L"/" + std::wstring(kb.begin(), kb.end()) + L"-untitled.html");
        });
        std::printf("%s %.2f %.2f %.2f %.2f %zu %zu %zu %zu\n", kb.c_str(), convert, fetch,
                    fetchWhole, bareWhole, replied, fetched, fetchedWhole, bare);
    }
    return 0;
}
