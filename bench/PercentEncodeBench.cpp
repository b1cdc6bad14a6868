/*
 * Times PercentEncode against curl_easy_escape on one shared UTF-8 text of 102418 bytes: 2498
 * whole pieces of 41 bytes, the first count to reach 100 KB.
 */
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "bench/SampleText.h"
#include "web/PercentEncode.h"

namespace {

const std::string& Body() {
    static const std::string body = sample::Mixed(sample::kUtf8Words, 100 * 1024);
    return body;
}

void BM_PercentEncode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PercentEncode(Body()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Body().size()));
}
BENCHMARK(BM_PercentEncode);

void BM_CurlEasyEscape(benchmark::State& state) {
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        char* escaped = curl_easy_escape(curl, Body().data(), static_cast<int>(Body().size()));
        benchmark::DoNotOptimize(escaped);
        // The escaped string is allocated by libcurl for each call, so it is released every round,
        // and the measured time includes that.
        curl_free(escaped);
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Body().size()));
}
BENCHMARK(BM_CurlEasyEscape);

}  // namespace
