// Times ConvertText and FetchPage for texts and pages of a size, one run for each size read from
// standard input; bench/web/run.sh makes curl's same requests between the runs, as this
// machine's speed swings for seconds at a time. The plainest WinHTTP POST of the same form and GET
// of the untitled page show what the platform itself takes under Wine. Each run makes every call
// once, back to back, after an untimed request that wakes Wine from curl's turn (a first call
// after the process idled pays 2 to 6 ms more on this machine): the page calls first, as what the
// service does after a reply slows the next call on this one CPU by up to 2 ms, then the
// service's; each group starts one call further on each run, so that none always comes first.
// It prints a line: KB, the five times in milliseconds, the five answers' sizes.
// Usage: WebBench.exe SERVICE_HOST PAGE_BASE_URL < KB lines   (pages are PAGE_BASE_URL/<KB>.html,
// its title first, and PAGE_BASE_URL/<KB>-untitled.html, read whole)
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/WinClock.h"
#include "capture/PageTitle.h"
#include "web/WinHttpCommon.h"
#include "web/PercentEncode.h"
#include "web/htmltotxtTosrc.h"

namespace {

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

// What each run of one size sends.
struct Sample {
    std::string text;
    std::string form;
    std::wstring untitled;  // the untitled page's path
};

const Sample& SampleOf(const std::string& kb) {
    static std::map<std::string, Sample> samples;
    auto [at, added] = samples.try_emplace(kb);
    if (added) {
        at->second.text = SampleText(static_cast<std::size_t>(std::atoll(kb.c_str())) * 1024);
        at->second.form = FormOf(at->second.text);
        at->second.untitled = L"/" + std::wstring(kb.begin(), kb.end()) + L"-untitled.html";
    }
    return at->second;
}

// ConvertText, the bare POST, FetchPage title first and whole, the bare GET.
constexpr std::size_t kCalls = 5;
// The calls in the order of a run: groups of the call numbers above.
const std::vector<std::vector<std::size_t>> kGroups = {{2, 3, 4}, {0, 1}};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: WebBench SERVICE_HOST PAGE_BASE_URL < KB lines\n");
        return 2;
    }
    const std::string host = argv[1], pages = argv[2];
    const auto servicePort =
        static_cast<INTERNET_PORT>(std::atoi(host.substr(host.rfind(':') + 1).c_str()));
    const auto pagePort =
        static_cast<INTERNET_PORT>(std::atoi(pages.substr(pages.rfind(':') + 1).c_str()));
    char line[32];
    for (std::size_t run = 0; std::fgets(line, sizeof line, stdin); ++run) {
        const std::string kb = std::to_string(std::atoi(line));
        const Sample& sample = SampleOf(kb);
        const std::function<std::size_t()> calls[kCalls] = {
            [&] { return ConvertText(sample.text, host).size(); },
            [&] { return BareRequest(L"POST", servicePort, L"/drelmont.php", sample.form); },
            [&] { return FetchPage(pages + "/" + kb + ".html", HoldsTitleEnd).body.size(); },
            [&] {
                return FetchPage(pages + "/" + kb + "-untitled.html", HoldsTitleEnd).body.size();
            },
            [&] { return BareRequest(L"GET", pagePort, sample.untitled); }};
        double ms[kCalls] = {};
        std::size_t sizes[kCalls] = {};
        BareRequest(L"GET", pagePort, L"/");
        for (const std::vector<std::size_t>& group : kGroups) {
            for (std::size_t turn = 0; turn < group.size(); ++turn) {
                const std::size_t call = group[(run + turn) % group.size()];
                const double start = NowMs();
                sizes[call] = calls[call]();
                ms[call] = NowMs() - start;
            }
        }
        std::printf("%s %.3f %.3f %.3f %.3f %.3f %zu %zu %zu %zu %zu\n", kb.c_str(), ms[0], ms[1],
                    ms[2], ms[3], ms[4], sizes[0], sizes[1], sizes[2], sizes[3], sizes[4]);
        std::fflush(stdout);
    }
    return 0;
}
