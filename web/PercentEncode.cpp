/*
 * Percent-encodes bytes by copying each one's two digits from a table built at compile time.
 */
#include "web/PercentEncode.h"

#include <array>
#include <cstring>

namespace {

// The two hexadecimal digits of each byte value, side by side.
constexpr std::array<char, 512> MakeDigitPairs() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (int value = 0; value < 256; ++value) {
        pairs[2 * value] = kDigits[value >> 4];
        pairs[2 * value + 1] = kDigits[value & 0xF];
    }
    return pairs;
}

constexpr std::array<char, 512> kDigitPairs = MakeDigitPairs();

}  // namespace

std::string PercentEncode(std::string_view bytes) {
    // Filling with '%' puts the signs in place, so the loop writes just the digits.
    std::string encoded(bytes.size() * 3, '%');
    char* out = encoded.data();
    for (const char byte : bytes) {
        // A char may be negative; the cast makes 0xE4 228, index 456.
        std::memcpy(out + 1, &kDigitPairs[2 * static_cast<unsigned char>(byte)], 2);
        out += 3;
    }
    return encoded;
}
