#include "service/Utf8.h"

#include <gtest/gtest.h>

namespace service {
namespace {

struct WellFormed {
  const char* bytes;
  std::u32string codePoints;
};

class AcceptsWellFormed : public ::testing::TestWithParam<WellFormed> {};

TEST_P(AcceptsWellFormed, AndRoundTrips) {
  const std::string_view bytes = GetParam().bytes;
  EXPECT_TRUE(IsValidUtf8(bytes));
  EXPECT_EQ(DecodeUtf8(bytes), GetParam().codePoints);
  EXPECT_EQ(EncodeUtf8(GetParam().codePoints), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, AcceptsWellFormed,
    ::testing::Values(WellFormed{"", U""}, WellFormed{"abc", U"abc"}, WellFormed{"\x7F", U"\x7F"},
                      WellFormed{"\xC2\x80", U"\x80"}, WellFormed{"\xDF\xBF", U"\x7FF"},
                      WellFormed{"\xE0\xA0\x80", U"\x800"},
                      WellFormed{"\xED\x9F\xBF", U"\xD7FF"},  // just below the surrogates
                      WellFormed{"\xEF\xBF\xBF", U"\xFFFF"},
                      WellFormed{"\xF0\x90\x80\x80", U"\x10000"},
                      WellFormed{"\xF4\x8F\xBF\xBF", U"\x10FFFF"}, WellFormed{"中文😀", U"中文😀"}));

class RejectsIllFormed : public ::testing::TestWithParam<const char*> {};

TEST_P(RejectsIllFormed, Everywhere) {
  EXPECT_FALSE(IsValidUtf8(GetParam()));
  EXPECT_FALSE(DecodeUtf8(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RejectsIllFormed,
    ::testing::Values("\x80",  // continuation without a lead
                      "a\xBF"
                      "b",                 // the same inside text
                      "\xC0\xAF",          // overlong "/"
                      "\xC1\xBF",          // overlong
                      "\xE0\x9F\xBF",      // overlong three-byte form
                      "\xF0\x8F\xBF\xBF",  // overlong four-byte form
                      "\xED\xA0\x80",      // surrogate U+D800
                      "\xED\xBF\xBF",      // surrogate U+DFFF
                      "\xF4\x90\x80\x80",  // above U+10FFFF
                      "\xF5\x80\x80\x80",  // lead byte that never starts a sequence
                      "\xFF",              // never part of UTF-8
                      "\xE4\xB8",          // cut off at the end
                      "\xE4\x41\xAD",      // ASCII where a continuation belongs
                      "\xC3\xA9\xC3"));    // valid, then cut off

TEST(Utf8SequenceLength, FollowsTheLeadByte) {
  EXPECT_EQ(Utf8SequenceLength('a'), 1u);
  EXPECT_EQ(Utf8SequenceLength(0xC3), 2u);
  EXPECT_EQ(Utf8SequenceLength(0xE4), 3u);
  EXPECT_EQ(Utf8SequenceLength(0xF0), 4u);
  EXPECT_EQ(Utf8SequenceLength(0x80), 1u);
}

}  // namespace
}  // namespace service
