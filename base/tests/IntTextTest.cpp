/*
 * Runs StrToIntDef over three tables of texts: decimal and hexadecimal ones that must parse, and
 * malformed or out-of-range ones that must give back the default passed in. One parameterised body
 * serves all three, so a new case is just another row.
 */
#include "base/IntText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string_view>

namespace {

// No row expects -99 as a parsed number, so getting it back can only mean the default was used.
constexpr int kFallback = -99;

struct IntCase {
    std::string_view text;
    int expected;
};

class StrToIntDefTest : public testing::TestWithParam<IntCase> {};

TEST_P(StrToIntDefTest, ReadsDelphiIntegers) {
    EXPECT_EQ(StrToIntDef(GetParam().text, kFallback), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Decimal, StrToIntDefTest,
                         testing::Values(IntCase{"5", 5}, IntCase{"0", 0}, IntCase{"007", 7},
                                         IntCase{"  42", 42}, IntCase{"-7", -7}, IntCase{"+7", 7},
                                         IntCase{"2147483647", INT_MAX},
                                         IntCase{"-2147483648", INT_MIN}));

// Hex digits fill the 32 bits as a pattern, so $FFFFFFFF is -1, although decimal 2147483648 is
// refused. Leading zeros do not count towards the width: 0x000000001 has nine digits and still
// gives 1.
INSTANTIATE_TEST_SUITE_P(Hexadecimal, StrToIntDefTest,
                         testing::Values(IntCase{"0x1", 1}, IntCase{"$1", 1}, IntCase{"x1", 1},
                                         IntCase{"X1F", 31}, IntCase{"0XfF", 255},
                                         IntCase{"-0x10", -16}, IntCase{"$7FFFFFFF", INT_MAX},
                                         IntCase{"$FFFFFFFF", -1}, IntCase{"0x000000001", 1}));

INSTANTIATE_TEST_SUITE_P(
    NotAnInteger, StrToIntDefTest,
    testing::Values(IntCase{"text", kFallback}, IntCase{"", kFallback}, IntCase{" ", kFallback},
                    IntCase{"42 ", kFallback}, IntCase{"\t5", kFallback}, IntCase{"1x", kFallback},
                    IntCase{"00x1", kFallback}, IntCase{"-", kFallback}, IntCase{"+-1", kFallback},
                    IntCase{"0x", kFallback}, IntCase{"$", kFallback}, IntCase{"$G", kFallback},
                    IntCase{"1e3", kFallback}, IntCase{"2147483648", kFallback},
                    IntCase{"-2147483649", kFallback}, IntCase{"$100000000", kFallback},
                    IntCase{"99999999999999999999", kFallback}));

}  // namespace
