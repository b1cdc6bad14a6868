/*
 * Measures title extraction and UTF-8 validation on large generated text, each next to a library
 * baseline given the same bytes: std::string::find for the two markers, iconv for the validation.
 * Inputs are built before the timed loops, and each benchmark reports bytes processed, so a pair
 * compares as throughput.
 */
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "bench/SampleText.h"
#include "capture/PageTitle.h"

namespace {

constexpr std::size_t kPageBytes = 5 * 1024 * 1024;

// A GBK page of 5 MB; the title sits at the top (state.range(0) == 0), as on
// most pages, or at the very end, so that both searches cross the whole page.
std::string Page(bool titleAtEnd) {
    const std::string title = "<title>" + std::string(sample::kGbkWords) + "</title>";
    // Every piece of the body opens with a <p> tag, so the searches keep meeting a '<' that starts
    // neither marker.
    const std::string body = sample::Mixed(sample::kGbkWords, kPageBytes);
    return titleAtEnd ? body + title : title + body;
}

void BM_ExtractBetween(benchmark::State& state) {
    const std::string page = Page(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(ExtractBetween(page, "<title>", "</title>"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ExtractBetween)->Arg(0)->Arg(1);

void BM_StdStringFindBothMarkers(benchmark::State& state) {
    const std::string page = Page(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(page.find("<title>"));
        // Starts again from the top of the page instead of from the first hit, so with the title
        // at the end the page is crossed twice.
        benchmark::DoNotOptimize(page.find("</title>"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_StdStringFindBothMarkers)->Arg(0)->Arg(1);

const std::string& Utf8Megabyte() {
    static const std::string text = sample::Mixed(sample::kUtf8Words, 1024 * 1024);
    return text;
}

void BM_LooksLikeUtf8(benchmark::State& state) {
    const std::string& text = Utf8Megabyte();
    for (auto _ : state) benchmark::DoNotOptimize(LooksLikeUtf8(text.data(), text.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LooksLikeUtf8);

// Validation by conversion: iconv fails on malformed UTF-8.
void BM_IconvUtf8ToUtf16(benchmark::State& state) {
    std::string text = Utf8Megabyte();
    // One UTF-8 byte yields at most two bytes of UTF-16 (ASCII 'a' becomes two), so the conversion
    // cannot stop early for want of room.
    std::vector<char> output(2 * text.size() + 16);
    const iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state) {
        // Puts the descriptor back in its initial state. The pointers and counts below are also
        // set anew each round, because iconv advances them and would otherwise find no input left.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = text.data();
        std::size_t inLeft = text.size();
        char* out = output.data();
        std::size_t outLeft = output.size();
        benchmark::DoNotOptimize(iconv(cd, &in, &inLeft, &out, &outLeft));
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IconvUtf8ToUtf16);

}  // namespace
