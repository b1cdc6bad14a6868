#include "service/Gbk.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace service {
namespace {

struct GbkCase {
  const char* utf8;
  const char* gbk;
};

class EncodesGbk : public ::testing::TestWithParam<GbkCase> {};

TEST_P(EncodesGbk, ByteForByte) { EXPECT_EQ(EncodeGbk(GetParam().utf8), GetParam().gbk); }

INSTANTIATE_TEST_SUITE_P(CodePage936, EncodesGbk,
                         ::testing::Values(GbkCase{"", ""}, GbkCase{"abc 123\r\n", "abc 123\r\n"},
                                           GbkCase{"标题正文", "\xB1\xEA\xCC\xE2\xD5\xFD\xCE\xC4"},
                                           GbkCase{"，。“”…",
                                                   "\xA3\xAC\xA1\xA3\xA1\xB0\xA1\xB1\xA1\xAD"},
                                           GbkCase{"€", "\x80"}));  // Windows' addition to GBK

INSTANTIATE_TEST_SUITE_P(MissingCharacters, EncodesGbk,
                         ::testing::Values(GbkCase{"A😀B", "A?B"},  // four UTF-8 bytes, one "?"
                                           GbkCase{"中한", "\xD6\xD0?"},  // Hangul
                                           GbkCase{"Ā", "?"},             // two UTF-8 bytes
                                           GbkCase{"😀😀文", "??\xCE\xC4"}));

TEST(EncodeGbkExactly, GivesNothingWhenACharacterIsLost) {
  EXPECT_EQ(EncodeGbkExactly("更新 2.zip"), "\xB8\xFC\xD0\xC2 2.zip");
  EXPECT_EQ(EncodeGbkExactly("why?.zip"), "why?.zip");
  EXPECT_EQ(EncodeGbkExactly("表情😀.zip"), std::nullopt);
  EXPECT_EQ(EncodeGbkExactly("\xB8\xFC"), std::nullopt);  // GBK already, not UTF-8
}

TEST(EncodeGbk, KeepsLongTextWhole) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "中a😀";
  const std::string gbk = EncodeGbk(text);
  ASSERT_EQ(gbk.size(), 20000u * 4);
  EXPECT_EQ(gbk.substr(gbk.size() - 4),
            "\xD6\xD0"
            "a?");
}

TEST(EncodeGbk, RefusesInvalidUtf8) { EXPECT_THROW(EncodeGbk("\xC0\xAF"), std::invalid_argument); }

}  // namespace
}  // namespace service
