#include "capture/PageTitle.h"

#include <gtest/gtest.h>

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

TEST_P(TitleBetweenMarkersTest, FollowsThePositionArithmetic) {
  EXPECT_EQ(ExtractBetween(GetParam().page, "<title>", "</title>"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    PageTitle, TitleBetweenMarkersTest,
    testing::Values(
        PageCase{"<html><title>News</title></html>", "News"},
        PageCase{"<title>\xD0\xC2\xCE\xC5</title>", kNews},
        PageCase{"<title>a</title><title>b</title>", "a"},
        PageCase{"<title></title>", ""},
        PageCase{"<title>News", ""},                 // no end marker
        PageCase{"</title>x<title>News", ""},        // end marker before the start marker
        PageCase{"<TITLE>News</TITLE>", ""},
        PageCase{"", ""},
        // No start marker: the bytes from position 7 up to the end marker.
        PageCase{"<TITLE>News</title>", ">News"},
        PageCase{"<title lang=\"zh\">News</title>", " lang=\"zh\">News"},
        PageCase{"abcdefg</title>", "g"},
        PageCase{"abcdef</title>", ""},              // end marker at position 7
        PageCase{"ab</title>", ""},
        // The searches stop at a zero byte.
        PageCase{"<title>a\0b</title>"sv, ""},
        PageCase{"\0<title>News</title>"sv, ""},
        PageCase{"<title>News</title>\0tail"sv, "News"}));

TEST(ExtractBetween, IgnoresAStartMarkerOnASecondByte) {
  // '[' after 0x81 is the second byte of one character; the only start
  // marker is missing, so the copy begins at position 1.
  EXPECT_EQ(ExtractBetween("\x81[abc]", "[", "]"), "\x81[abc");
  EXPECT_EQ(ExtractBetween("\x81[ab[cd]", "[", "]"), "cd");
}

TEST(ExtractBetween, IgnoresAMarkerThatStraddlesTwoCharacters) {
  // C2 CE first appears across 新 and 闻, then on its own after '#'.
  const std::string page = std::string(kNews) + "#\xC2\xCE" "ok;";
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

INSTANTIATE_TEST_SUITE_P(
    PageTitle, LooksLikeUtf8Test,
    testing::Values(BytesCase{"", false}, BytesCase{"plain ascii", false},
                    BytesCase{"\x80", false}, BytesCase{"\xC3", false},
                    BytesCase{"\xE4\xB8", false},            // cut off
                    BytesCase{"\xC3" "A", false},            // no continuation byte
                    BytesCase{"\xC3\xA9", true}, BytesCase{"\xE4\xB8\xAD", true},
                    BytesCase{"a\xC3\xA9z", true},
                    BytesCase{"\xFE\x80\x80\x80\x80\x80\x80", true},
                    BytesCase{"\xFE\x80\x80\x80\x80\x80", false},
                    BytesCase{"\xFF\x80\x80\x80\x80\x80\x80\x80", true},
                    BytesCase{"\xC0\x80", true},             // overlong forms pass
                    BytesCase{"\xF4\x90\x80\x80", true},     // beyond U+10FFFF passes
                    BytesCase{"\xD0\xC2\xCE\xC5", false}));  // 新闻 in GBK

TEST(LooksLikeUtf8, ReadsOnlyCountBytes) {
  const char bytes[] = "\xC3\xA9";
  EXPECT_FALSE(LooksLikeUtf8(bytes, 1));
  EXPECT_FALSE(LooksLikeUtf8(bytes, 0));
  EXPECT_TRUE(LooksLikeUtf8(bytes, 2));
}

}  // namespace
