/*
 * Checks that ChineseRewriter converts between Chinese scripts by the configuration it is given,
 * tidies spaces and punctuation, and throws on a bad configuration or bad input.
 */
#include "service/Rewriter.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace service {
namespace {

// Built on the first call and then shared, so the tests that use it load the configuration once.
const ChineseRewriter& TraditionalToSimplified() {
  static const ChineseRewriter rewriter("t2s.json");
  return rewriter;
}

struct RewriteCase {
  const char* input;
  const char* expected;
};

class RewritesWithT2s : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewritesWithT2s, ConvertsThenTidies) {
  EXPECT_EQ(TraditionalToSimplified().Rewrite(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RewritesWithT2s,
    ::testing::Values(RewriteCase{"標題正文", "标题正文"}, RewriteCase{"頭髮", "头发"},
                      // Phrases decide: 乾 is 干 in 乾燥 but stays in the name 乾隆.
                      RewriteCase{"乾燥的乾隆年間", "干燥的乾隆年间"},
                      RewriteCase{"簡體 中文,完畢.", "简体中文，完毕。"},
                      RewriteCase{"Plain ASCII stays.", "Plain ASCII stays."},
                      RewriteCase{"", ""}));

// Four characters of three bytes and the NUL make 13; without the length, the view would end at
// the NUL and hide the second half.
TEST(ChineseRewriter, ConvertsTextOnBothSidesOfANulByte) {
  EXPECT_EQ(TraditionalToSimplified().Rewrite(std::string_view("繁體\0簡體", 13)),
            std::string_view("繁体\0简体", 13));
}

TEST(ChineseRewriter, UsesTheConfigurationItIsGiven) {
  const ChineseRewriter toTraditional("s2t.json");
  EXPECT_EQ(toTraditional.Rewrite("简体"), "簡體");
}

TEST(ChineseRewriter, RefusesAConfigurationItCannotLoad) {
  EXPECT_THROW(ChineseRewriter("no-such-config.json"), std::runtime_error);
}

// The byte 0xFF occurs nowhere in valid UTF-8.
TEST(ChineseRewriter, RefusesInvalidUtf8) {
  EXPECT_THROW(TraditionalToSimplified().Rewrite("\xFF"), std::invalid_argument);
}

}  // namespace
}  // namespace service
