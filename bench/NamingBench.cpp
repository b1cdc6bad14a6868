#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "bench/SampleText.h"
#include "capture/Naming.h"

namespace {

// A dropped first line: Chinese, ASCII and a few of the removed characters.
const std::string kTypicalTitle = "\xD0\xC2\xCE\xC5: 2024/05 \xD6\xD0\xD0\xC4 \"report\" <draft>?";

// Markup with Chinese text: each piece holds < " " >, all of them removed.
std::string LongLine() { return sample::Mixed(sample::kGbkWords, 10 * 1024); }

// The same line with bytes overwritten by '/', which leaves lone lead bytes
// right before removed characters: the slow, order-preserving path.
std::string BrokenLongLine() {
    std::string line = LongLine();
    for (std::size_t pos = 0; pos < line.size(); pos += 97) line[pos] = '/';
    return line;
}

// What a first attempt looks like: byte-wise erase of each character, no GBK
// awareness and no length limit.
std::string NaiveErase(std::string title) {
    for (char c : std::string_view("\\/:*?\"<>|")) {
        for (auto pos = title.find(c); pos != std::string::npos; pos = title.find(c, pos)) {
            title.erase(pos, 1);
        }
    }
    return title;
}

void RunSanitize(benchmark::State& state, const std::string& title) {
    for (auto _ : state) benchmark::DoNotOptimize(SanitizeTitle(title));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * title.size()));
}

void RunNaive(benchmark::State& state, const std::string& title) {
    for (auto _ : state) benchmark::DoNotOptimize(NaiveErase(title));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * title.size()));
}

void BM_SanitizeTitle_Typical(benchmark::State& state) { RunSanitize(state, kTypicalTitle); }
void BM_NaiveErase_Typical(benchmark::State& state) { RunNaive(state, kTypicalTitle); }
void BM_SanitizeTitle_10KB(benchmark::State& state) { RunSanitize(state, LongLine()); }
void BM_NaiveErase_10KB(benchmark::State& state) { RunNaive(state, LongLine()); }
void BM_SanitizeTitle_10KBBrokenGbk(benchmark::State& state) {
    RunSanitize(state, BrokenLongLine());
}
void BM_NaiveErase_10KBBrokenGbk(benchmark::State& state) { RunNaive(state, BrokenLongLine()); }

BENCHMARK(BM_SanitizeTitle_Typical);
BENCHMARK(BM_NaiveErase_Typical);
BENCHMARK(BM_SanitizeTitle_10KB);
BENCHMARK(BM_NaiveErase_10KB);
BENCHMARK(BM_SanitizeTitle_10KBBrokenGbk);
BENCHMARK(BM_NaiveErase_10KBBrokenGbk);

}  // namespace
