#include "service/Form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace service {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::Field;

auto IsField(std::string_view name, std::string_view value) {
  return AllOf(Field(&FormField::name, std::string(name)),
               Field(&FormField::value, std::string(value)));
}

TEST(DecodeForm, ReadsTheDesktopProgramsBody) {
  const auto fields =
      DecodeForm("js=n&prev=_t&hl=zh-CN&ie=UTF-8&layout=2&eotf=1&text=%E6%A8%99%E9%A1%8C");
  ASSERT_TRUE(fields);
  EXPECT_THAT(*fields,
              ElementsAre(IsField("js", "n"), IsField("prev", "_t"), IsField("hl", "zh-CN"),
                          IsField("ie", "UTF-8"), IsField("layout", "2"), IsField("eotf", "1"),
                          IsField("text", "標題")));
}

struct DecodeCase {
  const char* body;
  const char* text;
};

class DecodesText : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodesText, AsTheFormEncodingSays) {
  const auto fields = DecodeForm(GetParam().body);
  ASSERT_TRUE(fields);
  EXPECT_EQ(FindField(*fields, "text"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Escapes, DecodesText,
    ::testing::Values(DecodeCase{"text=%41%42", "AB"},
                      DecodeCase{"text=%e4%b8%ad", "中"},       // lower-case hex digits
                      DecodeCase{"text=a+b++c", "a b  c"},      // "+" is a blank
                      DecodeCase{"text=%2B%26%3D%25", "+&=%"},  // escaped separators stay data
                      DecodeCase{"text=a=b", "a=b"},            // only the first "=" separates
                      DecodeCase{"text=", ""}, DecodeCase{"text", ""},  // no "=": empty value
                      DecodeCase{"&&text=1&", "1"},                     // empty pieces skipped
                      DecodeCase{"te%78t=named", "named"},              // names are decoded too
                      DecodeCase{"text=first&text=second", "first"}));

TEST(DecodeForm, KeepsAnEscapedNulByte) {
  const auto fields = DecodeForm("text=a%00b");
  ASSERT_TRUE(fields);
  EXPECT_EQ(FindField(*fields, "text"), std::string_view("a\0b", 3));
}

class RejectsMalformedEscape : public ::testing::TestWithParam<const char*> {};

TEST_P(RejectsMalformedEscape, InNameOrValue) { EXPECT_FALSE(DecodeForm(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Escapes, RejectsMalformedEscape,
                         ::testing::Values("text=%", "text=%4", "text=abc%", "text=%G1", "text=%4G",
                                           "text=% 41", "te%xt=1", "js=n&text=ok&x=%zz"));

TEST(FindField, GivesNothingForAMissingField) {
  const auto fields = DecodeForm("js=n&prev=_t&texts=1&Text=2");
  ASSERT_TRUE(fields);
  EXPECT_FALSE(FindField(*fields, "text"));
}

}  // namespace
}  // namespace service
