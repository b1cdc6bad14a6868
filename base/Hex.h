#pragma once
// Bytes written as hexadecimal digits: hashes, keys and signatures in lower case, percent escapes
// in upper case.
#include <string>
#include <string_view>

namespace hex {

inline constexpr char kUpperDigits[] = "0123456789ABCDEF";
inline constexpr char kLowerDigits[] = "0123456789abcdef";

// Appends the byte's two digits, high half first.
inline void AppendByte(std::string& out, unsigned char byte, const char* digits = kUpperDigits) {
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

// Appends the byte as a percent escape, "%XX".
inline void AppendEscape(std::string& out, unsigned char byte) {
    out += '%';
    AppendByte(out, byte);
}

// Every byte as two lower-case digits.
inline std::string Lower(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) AppendByte(text, static_cast<unsigned char>(byte), kLowerDigits);
    return text;
}

}  // namespace hex
