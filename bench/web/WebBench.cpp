// Times ConvertText and FetchPage for texts and pages of the given sizes; bench/web/run.sh puts
// curl's time for the same requests beside them. The plainest WinHTTP POST of the same form and
// GET of the untitled page show what the platform itself takes under Wine; each run makes every
// call once, in turn, so that all of them meet the same moments of the machine.
// Usage: WebBench.exe SERVICE_HOST PAGE_BASE_URL RUNS KB...   (pages are PAGE_BASE_URL/<KB>.html,
// its title first, and PAGE_BASE_URL/<KB>-untitled.html, read whole)
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/WinClock.h"
#include "web/WinHttpCommon.h"
#include "web/PercentEncode.h"
#include "web/htmltotxtTosrc.h"

namespace {

// The median time of each call over `runs` runs, the calls made in turn within each run.
std::vector<double> InterleavedMediansMs(int runs,
                                         const std::vector<std::function<void()>>& calls) {
    std::vector<std::vector<double>> times(calls.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t call = 0; call < calls.size(); ++call) {
            const double start = NowMs();
            calls[call]();
            times[call].push_back(NowMs() - start);
        }
    }
    std::vector<double> medians;
    for (std::vector<double>& each : times) {
        std::sort(each.begin(), each.end());
        medians.push_back(each[each.size() / 2]);
    }
    return medians;
}

// The same text as run.sh sends with curl: ASCII letters, so that it is the same in any code page.
std::string SampleText(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "abcdefghijklmnopqrstuvwxyz";
    text.resize(bytes);
    return text;
}

// A request to a loopback URL, its answer read whole the plainest way; returns its size.
std::size_t BareRequest(const wchar_t* verb, INTERNET_PORT port, const std::wstring& path,
                        const std::string& form = {}) {
    web::InternetHandle session(WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    web::InternetHandle connection(WinHttpConnect(session.get(), L"127.0.0.1", port, 0));
    web::InternetHandle request(WinHttpOpenRequest(connection.get(), verb, path.c_str(), nullptr,
                                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                   0));
    // A connection of its own, as curl's each run, closed with the answer.
    if (request) web::MakeOneShot(request.get());
    const wchar_t* headers = form.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS
                                          : L"Content-Type: application/x-www-form-urlencoded";
    auto* body = const_cast<char*>(form.data());
    const auto size = static_cast<DWORD>(form.size());
    if (!request ||
        !WinHttpSendRequest(request.get(), headers, static_cast<DWORD>(-1), body, size, size, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        return 0;
    }
    std::string answer;
    for (DWORD available = 0;
         WinHttpQueryDataAvailable(request.get(), &available) && available > 0;) {
        const std::size_t at = answer.size();
        answer.resize(at + available);
        DWORD read = 0;
        if (!WinHttpReadData(request.get(), answer.data() + at, available, &read)) return 0;
        answer.resize(at + read);
    }
    return answer.size();
}

// The form ConvertText sends for an ASCII text (its UTF-8 is itself), as run.sh writes it for curl.
std::string FormOf(const std::string& text) {
    return "js=n&prev=_t&hl=zh-CN&ie=UTF-8&layout=2&eotf=1&text=" + PercentEncode(text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: WebBench SERVICE_HOST PAGE_BASE_URL RUNS KB...\n");
        return 2;
    }
    const std::string host = argv[1], pages = argv[2];
    const auto servicePort =
        static_cast<INTERNET_PORT>(std::atoi(host.substr(host.rfind(':') + 1).c_str()));
    const auto pagePort =
        static_cast<INTERNET_PORT>(std::atoi(pages.substr(pages.rfind(':') + 1).c_str()));
    const int runs = std::atoi(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const std::string kb = argv[i];
        const std::string text = SampleText(static_cast<std::size_t>(std::atoll(argv[i])) * 1024);
        const std::string form = FormOf(text);
        const std::wstring untitled = L"/" + std::wstring(kb.begin(), kb.end()) + L"-untitled.html";
        std::size_t replied = 0, barePosted = 0, fetched = 0, fetchedWhole = 0, bareGot = 0;
        const std::vector<double> ms = InterleavedMediansMs(
            runs,
            {[&] { replied = ConvertText(text, host).size(); },
             [&] { barePosted = BareRequest(L"POST", servicePort, L"/drelmont.php", form); },
             [&] { fetched = FetchPage(pages + "/" + kb + ".html").body.size(); },
             [&] { fetchedWhole = FetchPage(pages + "/" + kb + "-untitled.html").body.size(); },
             [&] { bareGot = BareRequest(L"GET", pagePort, untitled); }});
        std::printf("%s %.2f %.2f %.2f %.2f %.2f %zu %zu %zu %zu %zu\n", kb.c_str(), ms[0], ms[1],
                    ms[2], ms[3], ms[4], replied, barePosted, fetched, fetchedWhole, bareGot);
    }
    return 0;
}
