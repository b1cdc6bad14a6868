#pragma once

#include <cstddef>
#include <string_view>

// Walking of 8-bit text in code page 936 (GBK).
//
// A lead byte (0x81..0xFE) followed by a trail byte (0x40..0xFE, not 0x7F)
// is one double-byte character; every other byte is a character of its own,
// including 0x80, 0xFF and a lead byte without a valid trail byte after it.
// Each character decodes to exactly one UTF-16 code unit (GBK lies in the BMP),
// so "units" below are characters.
namespace ansi {

// GBK's fixed range, whatever the system's code page (win::IsSystemLeadByte asks the system).
constexpr bool IsGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

constexpr bool IsTrailByte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// Bytes (1 or 2) of the character that begins at pos; requires pos < text.size().
std::size_t CharLength(std::string_view text, std::size_t pos);

// Number of UTF-16 code units the text decodes to.
std::size_t CountUnits(std::string_view text);

// The first `units` code units of the text (all of it when shorter).
// Never ends between the two bytes of a double-byte character.
std::string_view CutToUnits(std::string_view text, std::size_t units);

// The first `bytes` bytes of the text (all of it when shorter), cut the way a
// fixed-size byte field takes them: a double-byte character may be split.
std::string_view CutToBytes(std::string_view text, std::size_t bytes);

// The text without the bytes 0..32 at either end.
std::string_view Trim(std::string_view text);

// Offset of the first occurrence of pattern that begins on a character
// boundary (never on the second byte of a double-byte character), or npos.
// Bytes are compared exactly. An empty pattern is found nowhere.
std::size_t Find(std::string_view text, std::string_view pattern);

}  // namespace ansi
