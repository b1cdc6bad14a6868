#pragma once
// What a page fetch hands back: the body as received and the answer's Content-Type header
// (empty when there was none), from which the page's character set may be read.
#include <string>
#include <utility>

struct FetchedPage {
    FetchedPage() = default;
    // A body alone, as a page without a Content-Type arrives.
    FetchedPage(std::string body, std::string contentType = {})
        : body(std::move(body)), contentType(std::move(contentType)) {}

    std::string body;
    std::string contentType;
};
