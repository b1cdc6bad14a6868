/*
 * Reads drop data as untrusted bytes: each reader stays inside the block's size and stops at a
 * zero or at its end. Text and WideText cut out the raw text, and the other text readers build on
 * them. DeclaredCharset picks the set that DecodeDeclared then decodes by, Utf8WidenedByteWise
 * undoes a byte-wise widening, and Url picks the reader for a link format. Decoding for text is
 * strict and gives none on malformed input, while Url replaces lone surrogates and carries on.
 */
#include "dropole/DropBlocks.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/Hex.h"
#include "base/LittleEndian.h"
#include "base/Utf8.h"

namespace dropblocks {
namespace {

// The caller makes sure that four bytes are there from `at`.
std::uint32_t ReadU32(Bytes bytes, std::size_t at) { return le::Read32(&bytes[at]); }

// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A pair joins into one character and `++i` consumes its second half: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00));
        } else {
            AppendUtf8(out, high || low ? 0xFFFD : unit);
        }
    }
    return out;
}

// Bytes beyond ASCII as %XX; the rest as they are.
std::string EscapeBeyondAscii(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        // Plain char may be signed; without the cast a byte from 0x80 up could be negative and
        // pass as ASCII.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            hex::AppendEscape(out, byte);
        }
    }
    return out;
}

// Whether, from `at`, names of `unit` bytes each end in a zero unit and one more zero unit
// ends the list, all inside the block.
bool ListEndsInside(Bytes block, std::size_t at, std::size_t unit) {
    // False at the start, so a list that opens with a zero unit counts as empty and complete.
    bool nameStarted = false;
    // The bound covers a whole unit, so a UTF-16 list with an odd last byte is not read past its
    // end.
    for (; at + unit <= block.size(); at += unit) {
        const bool zero = block[at] == 0 && (unit == 1 || block[at + 1] == 0);
        if (zero && !nameStarted) return true;
        nameStarted = !zero;
    }
    return false;
}

// Strict UTF-8 to UTF-16: none for a stray or missing continuation byte, an overlong form, a
// surrogate, a value above U+10FFFF or a sequence cut off at the end.
std::optional<std::u16string> DecodeUtf8(std::string_view bytes) {
    std::u16string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // Zero marks a byte that cannot lead: 0x80 to 0xBF are continuations, 0xC0 and 0xC1 would
        // only start overlong forms, and from 0xF5 values pass U+10FFFF.
        const std::size_t length = lead < 0x80   ? 1
                                   : lead < 0xC2 ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF5 ? 4
                                                 : 0;
        if (length == 0 || i + length > bytes.size()) return std::nullopt;
        // The mask keeps the lead's payload bits, 0x1F for two bytes. C3 A9 gives 3, then 3 << 6 |
        // 0x29 = 0xE9.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = c << 6 | (next & 0x3F);
        }
        // The least value that needs each length, indexed by length: E0 80 80 decodes to 0, below
        // 0x800, and is refused as overlong.
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return out;
}

// UTF-16 without a surrogate that lacks its partner.
bool IsWellFormedUtf16(std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // A high surrogate below consumes its partner, so a low one met here stands alone.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (++i == units.size() || units[i] < 0xDC00 || units[i] > 0xDFFF) return false;
        }
    }
    return true;
}

std::u16string SwapBytes(std::u16string units) {
    // The cast drops the bits that the shift pushed above 16: 0x4100 becomes 0x0041.
    for (char16_t& unit : units) unit = static_cast<char16_t>(unit << 8 | unit >> 8);
    return units;
}

std::string Lowered(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The result is a view into `text` and must not outlive it.
std::string_view Stripped(std::string_view text, std::string_view chars) {
    const std::size_t first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

constexpr std::size_t kDropFilesSize = 20;  // pFiles, pt, fNC, fWide
constexpr std::size_t kWideAt = 16;

}  // namespace

std::string Text(Bytes block) {
    const std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
    // Without a zero, find gives npos and substr keeps the whole block.
    return std::string(bytes.substr(0, bytes.find('\0')));
}

std::u16string WideText(Bytes block) {
    std::u16string units;
    for (std::size_t at = 0; at + 1 < block.size(); at += 2) {
        const auto unit = static_cast<char16_t>(block[at] | block[at + 1] << 8);
        if (unit == 0) break;
        units += unit;
    }
    return units;
}

std::optional<Charset> DeclaredCharset(std::string_view formatName) {
    const std::string name = Lowered(formatName);
    const std::size_t semicolon = name.find(';');
    if (semicolon == std::string::npos ||
        Stripped(name.substr(0, semicolon), " \t") != "text/plain")
        return std::nullopt;
    for (std::string_view rest = std::string_view(name).substr(semicolon + 1); !rest.empty();) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view parameter = rest.substr(0, end);
        // The last parameter has no semicolon after it, so the step is capped at what is left.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            Stripped(parameter.substr(0, equals), " \t") != "charset")
            continue;
        const std::string_view value =
            Stripped(Stripped(parameter.substr(equals + 1), " \t"), "\"");
        if (value == "utf-8" || value == "utf8") return Charset::Utf8;
        if (value == "utf-16") return Charset::Utf16;
        if (value == "utf-16le") return Charset::Utf16Le;
        if (value == "utf-16be") return Charset::Utf16Be;
        // The first charset parameter decides; an unknown set ends the search, even if another
        // follows.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::u16string> DecodeDeclared(Charset charset, Bytes block) {
    if (charset == Charset::Utf8) return DecodeUtf8(Text(block));
    // Units are read as little-endian whatever the set; a zero unit looks the same in both orders,
    // so the end is found correctly before any swap.
    std::u16string units = WideText(block);
    bool bigEndian = charset == Charset::Utf16Be;
    if (charset == Charset::Utf16 && !units.empty() && (units[0] == 0xFEFF || units[0] == 0xFFFE)) {
        // A big-endian mark read as little-endian shows up as 0xFFFE. It must be looked at before
        // it is erased.
        bigEndian = units[0] == 0xFFFE;
        units.erase(0, 1);
    }
    if (bigEndian) units = SwapBytes(std::move(units));
    // Checked after the swap, since surrogates can be told only in the right byte order.
    if (!IsWellFormedUtf16(units)) return std::nullopt;
    return units;
}

std::optional<std::u16string> Utf8WidenedByteWise(std::u16string_view units) {
    std::string bytes;
    bool multiByte = false;
    for (const char16_t unit : units) {
        if (unit > 0xFF) return std::nullopt;
        multiByte = multiByte || unit >= 0x80;
        bytes += static_cast<char>(unit);
    }
    // Pure ASCII reads the same either way, so there is nothing to undo.
    if (!multiByte) return std::nullopt;
    return DecodeUtf8(bytes);
}

std::string Url(UrlKind kind, Bytes block) {
    switch (kind) {
    case UrlKind::Ansi: return Text(block);
    // An é goes from U+00E9 to the bytes C3 A9 and comes out as "%C3%A9".
    case UrlKind::Wide: return EscapeBeyondAscii(ToUtf8(WideText(block)));
    case UrlKind::MozUrl: {
        const std::u16string text = WideText(block);
        // With no line break, find_first_of gives npos and the whole text is the link.
        return EscapeBeyondAscii(
            ToUtf8(std::u16string_view(text).substr(0, text.find_first_of(u"\r\n"))));
    }
    case UrlKind::Netscape: {
        const std::string text = Text(block);
        return EscapeBeyondAscii(std::string_view(text).substr(0, text.find_first_of("\r\n")));
    }
    }
    return {};
}

bool IsWellFormedFileList(Bytes block) {
    if (block.size() < kDropFilesSize) return false;
    const std::uint32_t names = ReadU32(block, 0);
    // An offset below 20 would place the names inside the header. One equal to the block's size
    // passes here, but ListEndsInside then finds no ending and returns false.
    if (names < kDropFilesSize || names > block.size()) return false;
    return ListEndsInside(block, names, ReadU32(block, kWideAt) != 0 ? 2 : 1);
}

}  // namespace dropblocks
