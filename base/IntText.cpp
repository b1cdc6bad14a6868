/*
 * Parses an entire text as a 32-bit integer. StrToIntDef strips spaces, sign and hexadecimal
 * prefix from the front of its view, in that order, and ParseDigits must then accept everything
 * left. A failure travels up as an empty optional and ends as the fallback.
 */
#include "base/IntText.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

constexpr std::uint64_t kMaxMagnitude = 0xFFFFFFFFu;

std::optional<unsigned> DigitValue(char c, unsigned base) {
    // Starting at base lets a non-digit fail the same check as a digit too large for the base,
    // such as 'a' (10) in decimal.
    unsigned value = base;
    if (c >= '0' && c <= '9')
        value = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
        value = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        value = static_cast<unsigned>(c - 'A' + 10);
    if (value >= base) return std::nullopt;
    return value;
}

// Digits of one base up to `limit`; nothing for no digits, a foreign character
// or a value above the limit.
std::optional<std::uint32_t> ParseDigits(std::string_view digits, unsigned base,
                                         std::uint64_t limit) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const auto digit = DigitValue(c, base);
        if (!digit) return std::nullopt;
        value = value * base + *digit;
        // Checking after each digit keeps the next multiplication far inside 64 bits, however long
        // the text is.
        if (value > limit) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool ConsumePrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool ConsumeHexPrefix(std::string_view& text) {
    // Only one prefix is taken, so "$0x1" leaves "0x1" and fails at the 'x'.
    for (std::string_view prefix : {"$", "0x", "0X", "x", "X"}) {
        if (ConsumePrefix(text, prefix)) return true;
    }
    return false;
}

}  // namespace

int StrToIntDef(std::string_view text, int fallback) {
    // For a text of spaces only the search gives npos, which min turns into the full length.
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    const bool negative = ConsumePrefix(text, "-");
    if (!negative) ConsumePrefix(text, "+");
    const bool hex = ConsumeHexPrefix(text);
    // The negative side reaches one further, so "-2147483648" is accepted and "2147483648" is not.
    const std::uint64_t decimalLimit = negative ? 0x80000000u : 0x7FFFFFFFu;
    const auto magnitude =
        hex ? ParseDigits(text, 16, kMaxMagnitude) : ParseDigits(text, 10, decimalLimit);
    if (!magnitude) return fallback;
    // Two's complement in 32 bits, so that hexadecimal wraps like Delphi's.
    const std::uint32_t bits = negative ? 0u - *magnitude : *magnitude;
    return static_cast<int>(bits);
}
