// Drop-to-shortcut time of a link (the link worker: page fetch, naming, the .url write) for a
// page whose server never ends its body, next to the same road for a small page, measured in
// the same run. Usage: LinkBench.exe SERVER_HOST [RUNS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/CaptureWorkers.h"
#include "web/htmltotxtTosrc.h"

namespace {

// <chrono> does not build with the GBK execution character set; the performance counter will do.
double NowMs() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Measure(const char* what, const std::string& url, const std::string& directory, int runs) {
    std::vector<double> times;
    std::string name;
    for (int run = 0; run < runs; ++run) {
        const double start = NowMs();
        const CaptureOutcome outcome = LinkSaveWorker(url, directory, FetchPage);
        times.push_back(NowMs() - start);
        name = outcome.name;
        DeleteFileA(outcome.path.c_str());
    }
    std::printf("%-40s drop to .url %9.1f ms (median of %d), named \"%s\"\n", what, Median(times),
                runs, name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: LinkBench SERVER_HOST [RUNS]\n");
        return 2;
    }
    const std::string server = std::string("http://") + argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string directory = std::string(temp) + "talvoren-link-bench";
    CreateDirectoryA(directory.c_str(), nullptr);

    Measure("small page (reference)", server + "/page?body=%3Ctitle%3ESmall%3C/title%3E", directory,
            runs);
    Measure("endless body, title first",
            server + "/page?endless=1&body=%3Ctitle%3EEndless%3C/title%3E", directory, runs);
    Measure("endless body, no title (1 MiB limit)", server + "/page?endless=1&body=x", directory,
            runs);
    Measure("endless trickle, no title (10 s limit)", server + "/page?endless=1&trickle=200&body=x",
            directory, 1);
    RemoveDirectoryA(directory.c_str());
    return 0;
}
