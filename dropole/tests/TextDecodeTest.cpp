// How dropped text is decoded where its source does not say the encoding the way Windows
// programs do: the character set declared in a format's name, and UTF-8 that came through
// widened byte by byte, told apart from genuine Latin-1.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dropole/DropBlocks.h"

namespace {

using dropblocks::Charset;

dropblocks::Bytes BytesOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// This file's narrow literals are in GBK; texts beyond it are written as u8 literals.
std::string Utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

// A UTF-8 text widened one unit per byte, as a bridge that reads it as Latin-1 does.
std::u16string Widened(const std::string& bytes) {
    std::u16string units;
    for (const char byte : bytes) units += static_cast<char16_t>(static_cast<unsigned char>(byte));
    return units;
}

TEST(TextDecode, UnitsOfUtf8AreReReadButGenuineLatin1StaysAsItIs) {
    struct Case {
        const char* name;
        std::u16string units;
        std::optional<std::u16string> reRead;
    };
    const std::vector<Case> cases = {
        {"Chinese widened byte by byte", Widened(Utf8(u8"浏览器标题\n浏览器正文")),
         u"浏览器标题\n浏览器正文"},
        {"an accented word widened", Widened(Utf8(u8"Café")), u"Café"},
        {"a character outside the BMP widened", Widened(Utf8(u8"a😀")), u"a😀"},
        // Latin-1: an accented letter followed by a letter, a blank or the end is not UTF-8.
        {"Cafe", u"Café", std::nullopt},
        {"naive resume", u"naïve résumé", std::nullopt},
        {"German words with umlauts and sharp s", u"Ärger über Öl, Straße", std::nullopt},
        {"lone signs: pound, degree", u"£5, 20°", std::nullopt},
        {"plain ASCII", u"plain text", std::nullopt},
        {"empty", u"", std::nullopt},
        // Real UTF-16 text: a unit above 0xFF ends the question.
        {"Chinese as it should come", u"浏览器标题", std::nullopt},
        {"Latin-1 next to a unit above 0xFF", Widened(Utf8(u8"é")) + u"中", std::nullopt},
        // Lead and continuation bytes that strict UTF-8 refuses.
        {"an overlong form", u"\u00C0\u00AF", std::nullopt},
        {"a surrogate's form", Widened("\xED\xA0\x80"), std::nullopt},
        {"a sequence cut off", Widened("\xE6\xB5"), std::nullopt},
        {"a lead byte beyond U+10FFFF", Widened("\xF5\x80\x80\x80"), std::nullopt},
        // The residual risk: Latin-1 whose every accented letter is followed by signs from
        // ¡..¿ is valid UTF-8, and is read so ("Â©" is how "©" looks when read as Latin-1).
        {"A-circumflex then copyright reads as copyright", u"Â©", u"©"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dropblocks::Utf8WidenedByteWise(c.units), c.reRead);
    }
}

TEST(TextDecode, AFormatNameDeclaresAUnicodeSetForPlainTextOnly) {
    struct Case {
        const char* name;
        std::optional<Charset> charset;
    };
    const std::vector<Case> cases = {
        {"text/plain;charset=utf-8", Charset::Utf8},
        {"TEXT/PLAIN; Charset=\"UTF-8\"", Charset::Utf8},
        {"text/plain;format=flowed;charset=utf8", Charset::Utf8},
        {"text/plain;charset=UTF-16", Charset::Utf16},
        {"text/plain;charset=utf-16le", Charset::Utf16Le},
        {"text/plain;charset=utf-16be", Charset::Utf16Be},
        // Sets that cannot carry every character, or none declared.
        {"text/plain;charset=iso-8859-1", std::nullopt},
        {"text/plain;charset=us-ascii", std::nullopt},
        {"text/plain", std::nullopt},
        {"text/html;charset=utf-8", std::nullopt},
        {"text/plain-ish;charset=utf-8", std::nullopt},
        {"UTF8_STRING", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dropblocks::DeclaredCharset(c.name), c.charset);
    }
}

TEST(TextDecode, DeclaredTextDecodesByItsSetOrNotAtAll) {
    struct Case {
        const char* name;
        Charset charset;
        std::string bytes;
        std::optional<std::u16string> text;
    };
    const std::vector<Case> cases = {
        {"UTF-8 up to its zero", Charset::Utf8, Utf8(u8"标题") + std::string("\0x", 2), u"标题"},
        {"UTF-8 filling its block", Charset::Utf8, Utf8(u8"标题"), u"标题"},
        {"UTF-8 that is Latin-1", Charset::Utf8, "Caf\xE9", std::nullopt},
        {"UTF-8 cut inside a character", Charset::Utf8, "\xE6\xA0\x87\xE9\xA2", std::nullopt},
        {"UTF-16 without a mark", Charset::Utf16, std::string("\x07\x68\x98\x98\0\0", 6), u"标题"},
        {"UTF-16 with a big-endian mark", Charset::Utf16, "\xFE\xFF\x68\x07", u"标"},
        {"UTF-16 with a little-endian mark", Charset::Utf16, "\xFF\xFE\x07\x68", u"标"},
        {"UTF-16BE", Charset::Utf16Be, "\x68\x07\x98\x98", u"标题"},
        {"UTF-16LE with a lone surrogate", Charset::Utf16Le, "\x3D\xD8\x41\x00", std::nullopt},
        {"an empty block", Charset::Utf8, "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dropblocks::DecodeDeclared(c.charset, BytesOf(c.bytes)), c.text);
    }
}

}  // namespace
