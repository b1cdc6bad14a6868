#pragma once
// What a page fetch hands back: the body as received and the answer's Content-Type header
// (empty when there was none), from which the page's character set may be read; and the rule
// by which its caller ends the read.
#include <string>
#include <string_view>
#include <utility>

struct FetchedPage {
    FetchedPage() = default;
    // A body alone, as a page without a Content-Type arrives.
    FetchedPage(std::string body, std::string contentType = {})
        : body(std::move(body)), contentType(std::move(contentType)) {}

    std::string body;
    std::string contentType;
};

// Whether a page fetch has read enough and stops there. Asked after each read with the bytes
// that read brought and up to 16 before them, so that a marker split between two reads is seen.
using StopRule = bool (*)(std::string_view latest);
