// ExtractBetween against a naive model: every character start tried in turn.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/PageTitle.h"
#include "fuzz/ReferenceGbk.h"

namespace {

// 1-based position of the first match at a character start before any zero
// byte, 0 when none.
long NaivePosition(std::string_view source, std::string_view marker) {
    const std::size_t limit = std::min(source.size(), source.find('\0'));
    const auto begins = reference::CharacterBegins(source);
    if (marker.empty()) return 0;
    // The whole marker must end before the zero byte. Adding to i, not subtracting from limit,
    // keeps a marker longer than the page from wrapping round.
    for (std::size_t i = 0; i + marker.size() <= limit; ++i) {
        if (begins[i] && source.compare(i, marker.size(), marker) == 0)
            return static_cast<long>(i) + 1;
    }
    return 0;
}

std::string NaiveExtract(std::string_view source, std::string_view startMarker,
                         std::string_view endMarker) {
    // Just past the marker, 1-based: a 7-byte marker at 1 gives 8. A missing one counts as
    // position 0 and gives 7.
    long start = NaivePosition(source, startMarker) + static_cast<long>(startMarker.size());
    // Both searches run from the page's beginning, so an end marker that is missing or lies before
    // start yields an empty result.
    const long count = NaivePosition(source, endMarker) - start;
    // Start is 0 only for an empty start marker. Count is taken before this raise to 1, so "abcd;"
    // with end marker ";" yields all five bytes.
    start = std::max(start, 1L);
    const long size = static_cast<long>(source.size());
    if (start > size || count <= 0) return {};
    return std::string(source.substr(start - 1, std::min(count, size - start + 1)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::string startMarker = "<title>";
    std::string endMarker = "</title>";
    if (input.ConsumeBool()) {
        // Either marker may come out empty.
        startMarker = input.ConsumeRandomLengthString(4);
        endMarker = input.ConsumeRandomLengthString(4);
    }
    const std::string page = input.ConsumeRemainingBytesAsString();
    if (ExtractBetween(page, startMarker, endMarker) !=
        NaiveExtract(page, startMarker, endMarker)) {
        std::abort();
    }
    return 0;
}
