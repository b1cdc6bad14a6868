// LooksLikeUtf8 against a sequence-by-sequence model.

#include <cstdint>
#include <cstdlib>

#include "capture/PageTitle.h"

namespace {

bool NaiveLooksLikeUtf8(const std::uint8_t* bytes, std::size_t count) {
    bool sawHighByte = false;
    for (std::size_t i = 0; i < count;) {
        const std::uint8_t lead = bytes[i++];
        if (lead < 0x80) continue;
        sawHighByte = true;
        // The leading one bits give the sequence's length: 0xE4 has three, so two continuation
        // bytes must follow. A single one bit is a continuation byte with no lead.
        int ones = 0;
        while (ones < 8 && (lead & (0x80 >> ones)) != 0) ++ones;
        if (ones == 1) return false;
        for (int k = 1; k < ones; ++k, ++i) {
            // A sequence cut off by the end of the input fails too.
            if (i >= count || (bytes[i] & 0xC0) != 0x80) return false;
        }
    }
    // Plain ASCII and empty input give false.
    return sawHighByte;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool actual = LooksLikeUtf8(reinterpret_cast<const char*>(data), size);
    if (actual != NaiveLooksLikeUtf8(data, size)) std::abort();
    return 0;
}
