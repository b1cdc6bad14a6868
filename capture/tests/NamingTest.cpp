/*
 * Checks how titles become file names: characters that names may not hold and stray lead bytes are
 * dropped, the rest is cut to a number of units, and reserved device names get an underscore.
 * Titles are GBK bytes and a unit is one character of one or two bytes, so the limits count
 * characters and not bytes.
 */
#include "capture/Naming.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/tests/Repeat.h"

namespace {

constexpr std::string_view kZhong = "\xD6\xD0";  // 中 in GBK

using fixtures::Repeat;

struct TitleCase {
    std::string_view title;
    std::string_view expected;
};

class SanitizeTitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(SanitizeTitleTest, RemovesTheNineCharacters) {
    EXPECT_EQ(SanitizeTitle(GetParam().title), GetParam().expected);
}

// A GBK second byte lies between 0x40 and 0xFE and is not 0x7F. So 0x81 with a backslash (0x5C) is
// one character and stays, while 0xE9 before a dot (0x2E) or before 0x7F is stray and goes.
INSTANTIATE_TEST_SUITE_P(
    Naming, SanitizeTitleTest,
    testing::Values(
        TitleCase{"a\\b/c:d*e?f\"g<h>i|j", "abcdefghij"},
        TitleCase{"http://www.example.com/news?id=5&page=2", "httpwww.example.comnewsid=5&page=2"},
        TitleCase{"\\/:*?\"<>|", ""}, TitleCase{"", ""},
        // \ and | as second bytes of double-byte characters stay.
        TitleCase{"a\x81\\b\xD5|c", "a\x81\\b\xD5|c"}, TitleCase{" a.\tb. ", " a.\tb. "},
        // A lead byte without a valid trail byte goes: the system would decode it and the
        // byte after it as one "?" (a Latin-1 "Café", a stray high byte before a dot).
        TitleCase{"Caf\xE9", "Caf"}, TitleCase{"a\xE9.b", "a.b"}, TitleCase{"\xE9\x7F", "\x7F"},
        TitleCase{"\xD0/|", ""},
        // The stray B0 goes before the removal, which then never makes new pairs.
        TitleCase{"\xB0/\xB0\\x", "\xB0\\x"}));

TEST(SanitizeTitle, CutsTo80Units) {
    // The 100 characters take 200 bytes, and the cut keeps 160 of them.
    const std::string hundred = Repeat(kZhong, 100);
    EXPECT_EQ(SanitizeTitle(hundred), Repeat(kZhong, 80));
    EXPECT_EQ(SanitizeTitle(Repeat(kZhong, 50)), Repeat(kZhong, 50));
}

TEST(SanitizeTitle, CountsUnitsAfterRemoval) {
    const std::string eighty = Repeat(kZhong, 80);
    // If the cut came before the removal, the slash would use up one of the 80 units and only 79
    // characters would be left.
    EXPECT_EQ(SanitizeTitle("/" + eighty + "?"), eighty);
}

TEST(SanitizeTitle, CountsUnitsAsTheSystemDecodes) {
    // The stray 0xE9 bytes go before the count, so 100 dots are left and 80 of them are kept.
    EXPECT_EQ(SanitizeTitle(Repeat("\xE9.", 100)), std::string(80, '.'));
}

TEST(SanitizeTitle, KeepsTheDoubleByteCharacterThatReachesTheLimit) {
    const std::string ascii(79, 'a');
    // 79 letters and one double-byte character are 80 units in 81 bytes: the pair stays whole and
    // the x is cut.
    EXPECT_EQ(SanitizeTitle(ascii + std::string(kZhong) + "x"), ascii + std::string(kZhong));
}

TEST(TextFileTitle, CutsTo35Units) {
    EXPECT_EQ(TextFileTitle(Repeat(kZhong, 100)), Repeat(kZhong, 35));
    EXPECT_EQ(TextFileTitle(Repeat(kZhong, 50)), Repeat(kZhong, 35));
    EXPECT_EQ(TextFileTitle("a/b:c"), "abc");
    EXPECT_EQ(TextFileTitle("***"), "");
}

class ReservedDeviceNameTest : public testing::TestWithParam<std::string_view> {};

TEST_P(ReservedDeviceNameTest, GetsAnUnderscoreBehindTheDeviceName) {
    const std::string avoided = AvoidDeviceName(std::string(GetParam()));
    EXPECT_TRUE(IsReservedDeviceName(GetParam()));
    EXPECT_FALSE(IsReservedDeviceName(avoided)) << avoided;
    EXPECT_EQ(avoided.size(), GetParam().size() + 1);
}

// The device name is compared without regard to case, up to the first dot and without the blanks
// before it: "nul.tar.gz" is judged by "nul" and "con .txt" by "con".
INSTANTIATE_TEST_SUITE_P(Naming, ReservedDeviceNameTest,
                         testing::Values("con", "CON", "Con.txt", "LPT1 ", "nul.tar.gz", "aux",
                                         "prn", "com1", "COM9", "lpt9.x", "con .txt", "Nul."));

TEST(AvoidDeviceName, PutsTheUnderscoreRightBehindTheDeviceName) {
    EXPECT_EQ(AvoidDeviceName("con"), "con_");
    EXPECT_EQ(AvoidDeviceName("Con.txt"), "Con_.txt");
    EXPECT_EQ(AvoidDeviceName("LPT1 "), "LPT1_ ");
    EXPECT_EQ(AvoidDeviceName("nul.tar.gz"), "nul_.tar.gz");
}

class OrdinaryNameTest : public testing::TestWithParam<std::string_view> {};

TEST_P(OrdinaryNameTest, StaysAsItIs) {
    EXPECT_FALSE(IsReservedDeviceName(GetParam()));
    EXPECT_EQ(AvoidDeviceName(std::string(GetParam())), GetParam());
}

// The numbered devices end in one digit from 1 to 9, so "com0", "com10" and a bare "lpt" are
// ordinary. A blank or dot in front also makes a name ordinary.
INSTANTIATE_TEST_SUITE_P(Naming, OrdinaryNameTest,
                         testing::Values("", "console", "com0", "com10", "lpt", "nul_", "xcon",
                                         " con", "co.n", ".con", "\xD0\xC2\xCE\xC5"));

}  // namespace
