#include "update/VersionText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kSignificantDigits = 15;
// Fixed notation from 1E-5 up to 15 digits before the separator (1E15 excluded).
constexpr int kSmallestFixedExponent = -5;
constexpr int kLargestFixedExponent = kSignificantDigits - 1;

// The magnitude rounded to 15 significant digits: its digits without trailing
// zeros, and the power of ten of the first one.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

Decimal RoundToSignificantDigits(double magnitude) {
    // printf rounds correctly too, and costs no code of its own (to_chars does).
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.*e", kSignificantDigits - 1, magnitude);
    // "d.dddddddddddddde+XX"; the point follows the C locale, so only digits are taken.
    const std::string_view written(text, static_cast<std::size_t>(length));
    const std::size_t e = written.find('e');
    Decimal decimal;
    for (char c : written.substr(0, e)) {
        if (IsDigit(c)) decimal.digits += c;
    }
    decimal.digits.erase(decimal.digits.find_last_not_of('0') + 1);
    const std::string_view exponent = written.substr(e + 1);
    const bool negative = exponent.front() == '-';
    std::from_chars(exponent.data() + 1, exponent.data() + exponent.size(), decimal.exponent);
    if (negative) decimal.exponent = -decimal.exponent;
    return decimal;
}

std::string FixedNotation(const Decimal& decimal, char separator) {
    if (decimal.exponent < 0) {
        return "0" + std::string(1, separator) +
               std::string(static_cast<std::size_t>(-decimal.exponent - 1), '0') + decimal.digits;
    }
    const auto wholeDigits = static_cast<std::size_t>(decimal.exponent) + 1;
    if (decimal.digits.size() <= wholeDigits) {
        return decimal.digits + std::string(wholeDigits - decimal.digits.size(), '0');
    }
    return decimal.digits.substr(0, wholeDigits) + separator + decimal.digits.substr(wholeDigits);
}

std::string ExponentNotation(const Decimal& decimal, char separator) {
    std::string text = decimal.digits.substr(0, 1);
    if (decimal.digits.size() > 1) text += separator + decimal.digits.substr(1);
    return text + "E" + std::to_string(decimal.exponent);
}

std::size_t CountDigits(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && IsDigit(text[end])) ++end;
    return end - pos;
}

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The number rewritten in the notation strtod reads ('.' as separator,
// no '+'), or nothing when text is not of the accepted form.
std::optional<std::string> Normalize(std::string_view text, char separator) {
    std::string normalized;
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        if (text[pos] == '-') normalized += '-';
        ++pos;
    }
    const std::size_t whole = CountDigits(text, pos);
    normalized.append(text.substr(pos, whole));
    pos += whole;
    std::size_t fraction = 0;
    if (pos < text.size() && text[pos] == separator) {
        fraction = CountDigits(text, ++pos);
        normalized.append(".").append(text.substr(pos, fraction));
        pos += fraction;
    }
    if (whole + fraction == 0) return std::nullopt;
    if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
        normalized += 'e';
        ++pos;
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
            if (text[pos] == '-') normalized += '-';
            ++pos;
        }
        const std::size_t digits = CountDigits(text, pos);
        if (digits == 0) return std::nullopt;
        normalized.append(text.substr(pos, digits));
        pos += digits;
    }
    if (pos != text.size()) return std::nullopt;
    return normalized;
}

}  // namespace

std::string FormatGeneral(double value, char decimalSeparator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";
    const Decimal decimal = RoundToSignificantDigits(std::fabs(value));
    const bool fixed =
        decimal.exponent >= kSmallestFixedExponent && decimal.exponent <= kLargestFixedExponent;
    const std::string magnitude = fixed ? FixedNotation(decimal, decimalSeparator)
                                        : ExponentNotation(decimal, decimalSeparator);
    return value < 0 ? "-" + magnitude : magnitude;
}

std::optional<double> ParseVersion(std::string_view text, char decimalSeparator) {
    const auto normalized = Normalize(TrimBlanks(text), decimalSeparator);
    if (!normalized) return std::nullopt;
    // strtod rounds correctly (MinGW's included) and, unlike from_chars, adds
    // no code of its own; the program leaves the C locale's '.' in place.
    char* end = nullptr;
    const double value = std::strtod(normalized->c_str(), &end);
    if (end != normalized->c_str() + normalized->size() || std::isinf(value)) return std::nullopt;
    return value;
}
