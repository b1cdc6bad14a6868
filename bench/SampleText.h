#pragma once

// Deterministic sample text for the benchmarks: Chinese and ASCII mixed the
// way captured pages and titles mix them.

#include <cstddef>
#include <string>
#include <string_view>

namespace sample {

// 新闻中心 in GBK and in UTF-8.
inline constexpr std::string_view kGbkWords = "\xD0\xC2\xCE\xC5\xD6\xD0\xD0\xC4";
inline constexpr std::string_view kUtf8Words = "\xE6\x96\xB0\xE9\x97\xBB\xE4\xB8\xAD\xE5\xBF\x83";

// ASCII markup interleaved with `words`, whole pieces, at least `bytes` bytes.
inline std::string Mixed(std::string_view words, std::size_t bytes) {
    static constexpr std::string_view kAscii = "<p class=\"item\">2024 report, ";
    std::string text;
    text.reserve(bytes + kAscii.size() + words.size());
    while (text.size() < bytes) {
        text += kAscii;
        text += words;
    }
    return text;
}

}  // namespace sample
