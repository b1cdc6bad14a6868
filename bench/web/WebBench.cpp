// Times ConvertText and FetchPage for texts and pages of the given sizes; bench/web/run.sh puts
// curl's time for the same requests beside them.
// Usage: WebBench.exe SERVICE_HOST PAGE_BASE_URL RUNS KB...   (pages are PAGE_BASE_URL/<KB>.html,
// its title first, and PAGE_BASE_URL/<KB>-untitled.html, read whole)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: WebBench SERVICE_HOST PAGE_BASE_URL RUNS KB...\n");
        return 2;
    }
    const std::string host = argv[1], pages = argv[2];
    const int runs = std::atoi(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const std::string kb = argv[i];
        const std::string text = SampleText(static_cast<std::size_t>(std::atoll(argv[i])) * 1024);
        std::size_t replied = 0, fetched = 0, fetchedWhole = 0;
        const double convert = MedianMs(runs, [&] { replied = ConvertText(text, host).size(); });
        const double fetch =
            MedianMs(runs, [&] { fetched = FetchPage(pages + "/" + kb + ".html").body.size(); });
        const double fetchWhole = MedianMs(runs, [&] {
            fetchedWhole = FetchPage(pages + "/" + kb + "-untitled.html").body.size();
        });
        std::printf("%s %.2f %.2f %.2f %zu %zu %zu\n", kb.c_str(), convert, fetch, fetchWhole,
                    replied, fetched, fetchedWhole);
    }
    return 0;
}
