/*
 * Checks the page-title functions on byte strings in GBK, UTF-8 and Big5. ExtractBetween and
 * LooksLikeUtf8 are tried on their own first; then PageTitle runs as a whole, with an iconv
 * conversion passed in as its Recoder, so that code page 0 is GBK whatever the machine. Expected
 * titles are written in UTF-8 and go through that same conversion before they are compared.
 */
#include "capture/PageTitle.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kNews = "\xD0\xC2\xCE\xC5";  // 新闻 in GBK

struct PageCase {
    std::string_view page;
    std::string_view expected;
};

class TitleBetweenMarkersTest : public testing::TestWithParam<PageCase> {};

// For "<TITLE>News</title>" the start marker is absent, so s = 0 + 7 = 7; the end marker is at e =
// 12, and the 5 bytes from position 7 are ">News". For "ab</title>" e is 3, the count is 3 - 7 =
// -4, and the result is empty.
TEST_P(TitleBetweenMarkersTest, FollowsThePositionArithmetic) {
    EXPECT_EQ(ExtractBetween(GetParam().page, "<title>", "</title>"), GetParam().expected);
}

// The sv suffix keeps a zero byte and what follows it inside the view; a plain literal would end
// at the zero.
INSTANTIATE_TEST_SUITE_P(
    PageTitle, TitleBetweenMarkersTest,
    testing::Values(PageCase{"<html><title>News</title></html>", "News"},
                    PageCase{"<title>\xD0\xC2\xCE\xC5</title>", kNews},
                    PageCase{"<title>a</title><title>b</title>", "a"},
                    PageCase{"<title></title>", ""}, PageCase{"<title>News", ""},  // no end marker
                    PageCase{"</title>x<title>News", ""},  // end marker before the start marker
                    PageCase{"<TITLE>News</TITLE>", ""}, PageCase{"", ""},
                    // No start marker: the bytes from position 7 up to the end marker.
                    PageCase{"<TITLE>News</title>", ">News"},
                    PageCase{"<title lang=\"zh\">News</title>", " lang=\"zh\">News"},
                    PageCase{"abcdefg</title>", "g"},
                    PageCase{"abcdef</title>", ""},  // end marker at position 7
                    PageCase{"ab</title>", ""},
                    // The searches stop at a zero byte.
                    PageCase{"<title>a\0b</title>"sv, ""}, PageCase{"\0<title>News</title>"sv, ""},
                    PageCase{"<title>News</title>\0tail"sv, "News"}));

TEST(ExtractBetween, IgnoresAStartMarkerOnASecondByte) {
    // '[' after 0x81 is the second byte of one character; the only start
    // marker is missing, so the copy begins at position 1.
    EXPECT_EQ(ExtractBetween("\x81[abc]", "[", "]"), "\x81[abc");
    // 0x81 and the first bracket are positions 1 and 2, so the real start marker is at 5 and the
    // end marker at 8: s = 5 + 1 = 6, and 8 - 6 = 2 bytes are copied.
    EXPECT_EQ(ExtractBetween("\x81[ab[cd]", "[", "]"), "cd");
}

TEST(ExtractBetween, IgnoresAMarkerThatStraddlesTwoCharacters) {
    // C2 CE first appears across 新 and 闻, then on its own after '#'.
    const std::string page = std::string(kNews) +
                             "#\xC2\xCE"
                             "ok;";
    // The marker that counts is at position 6, on a character boundary, so s = 6 + 2 = 8; the
    // semicolon at 10 leaves two bytes.
    EXPECT_EQ(ExtractBetween(page, "\xC2\xCE", ";"), "ok");
}

struct BytesCase {
    std::string_view bytes;
    bool utf8;
};

class LooksLikeUtf8Test : public testing::TestWithParam<BytesCase> {};

TEST_P(LooksLikeUtf8Test, ChecksLeadAndContinuationPattern) {
    const std::string_view bytes = GetParam().bytes;
    EXPECT_EQ(LooksLikeUtf8(bytes.data(), bytes.size()), GetParam().utf8);
}

// 0xFE has seven leading one bits and needs six continuation bytes; 0xFF has eight and needs
// seven. The GBK bytes fail at once: 0xD0 asks for one continuation byte, and 0xC2 does not begin
// with the bits 10.
INSTANTIATE_TEST_SUITE_P(
    PageTitle, LooksLikeUtf8Test,
    testing::Values(BytesCase{"", false}, BytesCase{"plain ascii", false}, BytesCase{"\x80", false},
                    BytesCase{"\xC3", false}, BytesCase{"\xE4\xB8", false},  // cut off
                    BytesCase{"\xC3"
                              "A",
                              false},  // no continuation byte
                    BytesCase{"\xC3\xA9", true}, BytesCase{"\xE4\xB8\xAD", true},
                    BytesCase{"a\xC3\xA9z", true}, BytesCase{"\xFE\x80\x80\x80\x80\x80\x80", true},
                    BytesCase{"\xFE\x80\x80\x80\x80\x80", false},
                    BytesCase{"\xFF\x80\x80\x80\x80\x80\x80\x80", true},
                    BytesCase{"\xC0\x80", true},             // overlong forms pass
                    BytesCase{"\xF4\x90\x80\x80", true},     // beyond U+10FFFF passes
                    BytesCase{"\xD0\xC2\xCE\xC5", false}));  // 新闻 in GBK

TEST(LooksLikeUtf8, ReadsOnlyCountBytes) {
    // The array holds one two-byte sequence: a count of 1 cuts it off, and a count of 0 leaves no
    // byte of 0x80 or more to find.
    const char bytes[] = "\xC3\xA9";
    EXPECT_FALSE(LooksLikeUtf8(bytes, 1));
    EXPECT_FALSE(LooksLikeUtf8(bytes, 0));
    EXPECT_TRUE(LooksLikeUtf8(bytes, 2));
}

}  // namespace

namespace {

// The system's conversions, as the tests' machine has them: the ANSI code page is GBK.
std::optional<std::string> IconvRecode(std::string_view text, unsigned from, unsigned to) {
    auto name = [](unsigned codePage, bool target) -> const char* {
        switch (codePage) {
        case 0:
        // With //TRANSLIT iconv may put a substitute for a character that GBK lacks. If it refused
        // the character instead, the loop below would write one "?" for each of its bytes, three
        // for a check mark in UTF-8. The suffix applies to the target only.
        case 936: return target ? "GBK//TRANSLIT" : "GBK";
        case 65001: return "UTF-8";
        case 950: return "BIG5";
        case 1252: return "CP1252";
        case 932: return "SHIFT_JIS";
        default: return nullptr;
        }
    };
    const char* fromName = name(from, false);
    const char* toName = name(to, true);
    if (!fromName || !toName) return std::nullopt;
    iconv_t converter = iconv_open(toName, fromName);
    // The loop takes any iconv error for a bad byte, a full buffer included, so the room is made
    // ample beforehand: four bytes out for each byte in, and 16 more.
    std::string out(text.size() * 4 + 16, '\0');
    // iconv asks for a non-const input pointer but does not write to the text.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* outAt = out.data();
    std::size_t outLeft = out.size();
    // iconv moves both pointers past what it has converted before it reports an error, so they
    // stand at the byte it stopped at. That byte is replaced and skipped, and the conversion goes
    // on behind it.
    while (inLeft > 0 &&
           iconv(converter, &in, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
        *outAt++ = '?';  // an undecodable byte, as the system shows it
        --outLeft;
        ++in;
        --inLeft;
    }
    iconv_close(converter);
    // outLeft is the room not used, so what remains after the cut is the converted text alone.
    out.resize(out.size() - outLeft);
    return out;
}

// The result needs no check, since the switch knows both code pages.
std::string Gbk(std::string_view utf8) { return *IconvRecode(utf8, 65001, 0); }

struct TitleCase {
    const char* name;
    std::string page;
    std::string contentType;
    std::string titleUtf8;  // what the title reads, in UTF-8; the finder gives it in GBK
};

TEST(PageTitle, FindsTheFirstTitleElementAndReadsItAsThePageDeclares) {
    const std::string news = "\xE6\x96\xB0\xE9\x97\xBB";  // 新闻 in UTF-8
    const std::string newsGbk = "\xD0\xC2\xCE\xC5";
    const std::string big5 = "\xB7\x73\xBB\x44";  // 新聞 in Big5
    // 26032 is 0x65B0, the first character of the news title, and 0x95FB is the second; "&#65" has
    // no semicolon and stays as text. Zero and 0x110000 name no character and become U+FFFD, the
    // bytes EF BF BD. Those literals are split because a hex escape would take in the letters b
    // and c behind it as further digits.
    const TitleCase cases[] = {
        {"plain", "<html><title>News</title></html>", "", "News"},
        {"upper case", "<HTML><TITLE>News</TITLE>", "", "News"},
        {"attributes", "<title data-rh=\"true\" lang=zh>News</title>", "", "News"},
        {"a longer tag name is not the title", "<titles>x</titles><title>News</title>", "", "News"},
        {"split over lines", "<title>\r\n  Today's\n\t news \r\n</title>", "", "Today's news"},
        {"the first of two", "<title>a</title><title>b</title>", "", "a"},
        {"named references", "<title>A &amp; B &lt;C&gt; &quot;D&quot; &#39;E&#39;&nbsp;F</title>",
         "", "A & B <C> \"D\" 'E' F"},
        {"numeric references", "<title>&#26032;&#x95FB; &#X41;&#65</title>", "", news + " A&#65"},
        {"a reference to no character", "<title>a&#0;b&#x110000;c</title>", "",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c"},
        {"an unknown or open reference stays", "<title>a &copy; b & c</title>", "",
         "a &copy; b & c"},
        {"no title", "<html><body>News</body></html>", "", ""},
        {"no end", "<title>News", "", ""},
        {"only blanks", "<title> \r\n </title>", "", ""},
        {"UTF-8 declared in the header", "<title>" + news + "</title>", "text/html; charset=UTF-8",
         news},
        {"UTF-8 declared by meta charset", "<meta charset=\"utf-8\"><title>" + news + "</title>",
         "", news},
        {"GBK declared by http-equiv",
         "<META http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><title>" +
             newsGbk + "</title>",
         "", news},
        {"GB18030 in the header", "<title>" + newsGbk + "</title>", "text/html;charset=\"GB18030\"",
         news},
        {"the header wins over meta", "<meta charset=utf-8><title>" + newsGbk + "</title>",
         "text/html; charset=gbk", news},
        {"Big5 converted", "<meta charset=big5><title>" + big5 + "</title>", "",
         "\xE6\x96\xB0\xE8\x81\x9E"},
        {"undeclared UTF-8", "<title>" + news + "</title>", "", news},
        {"undeclared GBK", "<title>" + newsGbk + "</title>", "", news},
        {"an unknown charset counts as undeclared", "<title>" + news + "</title>",
         "text/html; charset=x-none", news},
        {"a character GBK lacks becomes ?", "<meta charset=utf-8><title>\xE2\x9C\x93 ok</title>",
         "", "? ok"},
    };
    for (const TitleCase& c : cases) {
        // All cases share one check, so the trace names the case that failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageTitle(c.page, c.contentType, IconvRecode), Gbk(c.titleUtf8));
    }
}

TEST(PageTitle, ACodePageThatCannotBeUsedFallsBackToTheBytesOwnLook) {
    const std::string page = "<meta charset=shift_jis><title>\xE6\x96\xB0</title>";
    // Refuses code page 932, which the page's shift_jis label stands for, and passes the rest on.
    // The title's three bytes form one whole UTF-8 sequence, so the fallback must read them as
    // UTF-8.
    const Recoder noShiftJis = [](std::string_view text, unsigned from, unsigned to) {
        return from == 932 ? std::nullopt : IconvRecode(text, from, to);
    };
    EXPECT_EQ(PageTitle(page, "", noShiftJis), Gbk("\xE6\x96\xB0"));
}

}  // namespace
