#include "dropole/DropBlocks.h"

#include <string_view>

#include "base/Hex.h"
#include "base/LittleEndian.h"
#include "base/Utf8.h"

namespace dropblocks {
namespace {

std::uint32_t ReadU32(Bytes bytes, std::size_t at) { return le::Read32(&bytes[at]); }

// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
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
    bool nameStarted = false;
    for (; at + unit <= block.size(); at += unit) {
        const bool zero = block[at] == 0 && (unit == 1 || block[at + 1] == 0);
        if (zero && !nameStarted) return true;
        nameStarted = !zero;
    }
    return false;
}

constexpr std::size_t kDropFilesSize = 20;  // pFiles, pt, fNC, fWide
constexpr std::size_t kWideAt = 16;

}  // namespace

std::string Text(Bytes block) {
    const std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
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

std::string Url(UrlKind kind, Bytes block) {
    switch (kind) {
    case UrlKind::Ansi: return Text(block);
    case UrlKind::Wide: return EscapeBeyondAscii(ToUtf8(WideText(block)));
    case UrlKind::MozUrl: {
        const std::u16string text = WideText(block);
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
    if (names < kDropFilesSize || names > block.size()) return false;
    return ListEndsInside(block, names, ReadU32(block, kWideAt) != 0 ? 2 : 1);
}

}  // namespace dropblocks
