/*
 * Checks FormatGeneral and ParseVersion, which turn a double into text and back with a decimal
 * separator picked by the caller. Two tables drive one parameterized test for each direction:
 * format cases pair a value with its exact text, parse cases pair a text with the value it must
 * give, or with nullopt. The last test chains both functions, because text written with one
 * separator has to be read with the same one.
 */
#include "update/VersionText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace {

struct FormatCase {
    double value;
    char separator;
    std::string_view text;
};

class FormatGeneralTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatGeneralTest, WritesDelphisGeneralFormat) {
    EXPECT_EQ(FormatGeneral(GetParam().value, GetParam().separator), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Fixed, FormatGeneralTest,
    testing::Values(
        FormatCase{0.01, '.', "0.01"}, FormatCase{0.02, '.', "0.02"}, FormatCase{1.5, '.', "1.5"},
        FormatCase{2, '.', "2"}, FormatCase{-0.5, '.', "-0.5"}, FormatCase{0.01, ',', "0,01"},
        FormatCase{100, '.', "100"}, FormatCase{0, '.', "0"}, FormatCase{-0.0, '.', "0"},
        // Rounded to 15 significant digits before the trailing zeros go.
        FormatCase{0.1 + 0.2, '.', "0.3"}, FormatCase{2.0 / 3.0, '.', "0.666666666666667"},
        FormatCase{123456789012345, '.', "123456789012345"},
        FormatCase{12345.678, '.', "12345.678"}));

// Pins where plain digits give way to an exponent. At the small end 0.00001 stays plain and
// 0.0000099 becomes 9.9E-6; at the large end the 15 digits of 999999999999999 stay plain and a
// 16-digit value does not. The choice follows the rounded value, so 999999999999999.9 becomes
// 1E15.
INSTANTIATE_TEST_SUITE_P(
    ExponentBoundaries, FormatGeneralTest,
    testing::Values(FormatCase{0.00001, '.', "0.00001"}, FormatCase{0.000012, '.', "0.000012"},
                    FormatCase{0.0000099, '.', "9.9E-6"}, FormatCase{1E-6, '.', "1E-6"},
                    FormatCase{1.5E-7, '.', "1.5E-7"}, FormatCase{1.5E-7, ',', "1,5E-7"},
                    FormatCase{-1E-6, '.', "-1E-6"},
                    // Rounds up to 0.00001, which is no longer below the limit.
                    FormatCase{0.000009999999999999999, '.', "0.00001"},
                    FormatCase{999999999999999, '.', "999999999999999"},
                    FormatCase{1234567890123456, '.', "1.23456789012346E15"},
                    // Rounds up to 16 digits before the separator.
                    FormatCase{999999999999999.9, '.', "1E15"}, FormatCase{1E20, '.', "1E20"},
                    FormatCase{-2.5E100, '.', "-2.5E100"},
                    FormatCase{std::numeric_limits<double>::infinity(), '.', "INF"},
                    FormatCase{-std::numeric_limits<double>::infinity(), '.', "-INF"},
                    FormatCase{std::numeric_limits<double>::quiet_NaN(), '.', "NAN"}));

struct ParseCase {
    std::string_view text;
    char separator;
    // nullopt means that the text must be rejected, which keeps a failure apart from a parsed
    // zero.
    std::optional<double> value;
};

class ParseVersionTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseVersionTest, ReadsDelphiFloatText) {
    // The comparison is exact, with no tolerance: "0.02" has to give the very double that the
    // literal 0.02 gives.
    EXPECT_EQ(ParseVersion(GetParam().text, GetParam().separator), GetParam().value)
        << "text: \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(Numbers, ParseVersionTest,
                         testing::Values(ParseCase{"0.02", '.', 0.02}, ParseCase{"0,02", ',', 0.02},
                                         ParseCase{"1", '.', 1.0}, ParseCase{"  0.5  ", '.', 0.5},
                                         ParseCase{"-1.25", '.', -1.25}, ParseCase{"+3", '.', 3.0},
                                         ParseCase{".5", '.', 0.5}, ParseCase{"5.", '.', 5.0},
                                         ParseCase{"1E-6", '.', 1E-6},
                                         ParseCase{"1.5e+3", '.', 1500.0},
                                         ParseCase{"007.10", '.', 7.1}));

// Spaces around a number are accepted above, but a leading tab or a space inside is not. The other
// separator is no substitute for the expected one, and 1e999 is rejected because it overflows a
// double.
INSTANTIATE_TEST_SUITE_P(
    NotNumbers, ParseVersionTest,
    testing::Values(ParseCase{"", '.', std::nullopt}, ParseCase{"   ", '.', std::nullopt},
                    ParseCase{"0,02", '.', std::nullopt}, ParseCase{"0.02", ',', std::nullopt},
                    ParseCase{".", '.', std::nullopt}, ParseCase{"-", '.', std::nullopt},
                    ParseCase{"1.2.3", '.', std::nullopt}, ParseCase{"1E", '.', std::nullopt},
                    ParseCase{"1E+", '.', std::nullopt}, ParseCase{"E5", '.', std::nullopt},
                    ParseCase{"0x10", '.', std::nullopt}, ParseCase{"1 000", '.', std::nullopt},
                    ParseCase{"\t1", '.', std::nullopt}, ParseCase{"1e999", '.', std::nullopt},
                    ParseCase{"nan", '.', std::nullopt}, ParseCase{"inf", '.', std::nullopt},
                    ParseCase{"--1", '.', std::nullopt}));

TEST(VersionTextTest, FormattedVersionsReadBackToTheSameValue) {
    // These values survive the rounding to 15 significant digits, so they come back exactly. 2.0 /
    // 3.0 would not: its text 0.666666666666667 reads as a different double.
    for (double value : {0.01, 0.02, 1.5, 2.0, 1E-6, 123456789012345.0, -0.5}) {
        for (char separator : {'.', ','}) {
            EXPECT_EQ(ParseVersion(FormatGeneral(value, separator), separator), value);
        }
    }
}

}  // namespace
