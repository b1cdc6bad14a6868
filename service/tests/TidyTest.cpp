/*
 * Pins down how TidyChineseSpacing treats blanks and ASCII punctuation around Chinese text, as
 * tables of inputs and expected results. One parameterised test compares them, and the tables
 * group the cases by rule. Invalid UTF-8 has a test to itself because it throws instead of giving
 * a result.
 */
#include "service/Tidy.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace service {
namespace {

struct TidyCase {
  const char* input;
  const char* expected;
};

class Tidies : public ::testing::TestWithParam<TidyCase> {};

TEST_P(Tidies, SpacingAndPunctuation) {
  EXPECT_EQ(TidyChineseSpacing(GetParam().input), GetParam().expected);
}

// A run of blanks between two Chinese characters goes; next to Latin text or at an end of the text
// it shrinks to one space, so a lone tab at the end becomes a space.
INSTANTIATE_TEST_SUITE_P(
    Blanks, Tidies,
    ::testing::Values(TidyCase{"你好 世界", "你好世界"}, TidyCase{"你好 \t  世界", "你好世界"},
                      TidyCase{"你好\u00A0\u00A0世界",
                               "你好世界"},                   // no-break spaces from web pages
                      TidyCase{"𠀀 中", "𠀀中"},              // ideograph beyond the BMP
                      TidyCase{"你好 ，世界", "你好，世界"},  // before full-width punctuation
                      TidyCase{"Hello   world", "Hello world"},
                      TidyCase{"中文  English  文字", "中文 English 文字"},
                      TidyCase{"  前导\t", " 前导 "},
                      TidyCase{"　　段落", "　　段落"},  // ideographic indentation stays
                      TidyCase{"", ""}));

// Line breaks stay as they are, and blanks beside them shrink to one space but do not go: the two
// spaces after \r\n become one.
INSTANTIATE_TEST_SUITE_P(LineBreaks, Tidies,
                         ::testing::Values(TidyCase{"第一行\n第二行", "第一行\n第二行"},
                                           TidyCase{"第一行 \r\n  第二行", "第一行 \r\n 第二行"},
                                           TidyCase{"甲\r乙", "甲\r乙"}));

// A mark turns full-width directly after a Chinese character or after a mark that has just turned,
// as in "?!". In "时间:12:30" the first colon follows 间 and changes; the second follows a digit and
// stays. Two or three dots become one "……".
INSTANTIATE_TEST_SUITE_P(
    Punctuation, Tidies,
    ::testing::Values(TidyCase{"你好,世界.", "你好，世界。"},
                      TidyCase{"你好, 世界!", "你好，世界！"},  // blank after the new comma goes
                      TidyCase{"真的吗?!", "真的吗？！"},
                      TidyCase{"注意;时间:12:30", "注意；时间：12:30"},
                      TidyCase{"等等...", "等等……"}, TidyCase{"结束..", "结束……"},
                      TidyCase{"版本2.0", "版本2.0"},
                      TidyCase{"Hello, world. OK?", "Hello, world. OK?"},
                      TidyCase{"你好 , 世界", "你好 , 世界"},  // not directly after
                      TidyCase{"见www.example.com", "见www.example.com"}));

// An opening parenthesis goes by the character before it, and a closing one follows its partner:
// the one after "English" turns full-width, the one after 视窗 does not. Without a partner, as in
// "结束)", it goes by the character before it.
INSTANTIATE_TEST_SUITE_P(Parentheses, Tidies,
                         ::testing::Values(TidyCase{"注释(见下文)", "注释（见下文）"},
                                           TidyCase{"中文(English)", "中文（English）"},
                                           TidyCase{"Windows(视窗)", "Windows(视窗)"},
                                           TidyCase{"(注意)事项", "(注意)事项"},
                                           TidyCase{"甲(乙(c)丁)", "甲（乙（c）丁）"},
                                           TidyCase{"结束)", "结束）"}));

// E4 opens a three-byte sequence, and the third byte is lacking.
TEST(TidyChineseSpacing, RefusesInvalidUtf8) {
  EXPECT_THROW(TidyChineseSpacing("\xE4\xB8"), std::invalid_argument);
}

}  // namespace
}  // namespace service
