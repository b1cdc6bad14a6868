/*
 * Checks the GBK text functions against tables of raw bytes. Each parameterized suite pairs a case
 * struct with one test body that calls a single function and compares its result, so a new case is
 * just another row. Two plain tests cover cuts of a long title and the cut by bytes, which may
 * split a character.
 */
#include "base/AnsiText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/tests/Repeat.h"

namespace {

using namespace std::string_view_literals;

constexpr auto npos = std::string_view::npos;

// 新闻 in GBK.
constexpr std::string_view kNews = "\xD0\xC2\xCE\xC5";

using fixtures::Repeat;

struct UnitsCase {
    // The views here and in the other case structs do not own their bytes. The rows point at
    // string literals, which live as long as the program; a row built from a temporary std::string
    // would dangle by the time the test runs.
    std::string_view text;
    std::size_t units;
};

class CountUnitsTest : public testing::TestWithParam<UnitsCase> {};

TEST_P(CountUnitsTest, CountsOneUnitPerCharacter) {
    EXPECT_EQ(ansi::CountUnits(GetParam().text), GetParam().units);
}

// Literals are split after an escape where the next letter is 'a' or 'b', because the compiler
// would read it as a further hexadecimal digit. In the last row the first two bytes pair up and
// the third is left without a trail byte, so three lead-range bytes make 2 units.
INSTANTIATE_TEST_SUITE_P(AnsiText, CountUnitsTest,
                         testing::Values(UnitsCase{"", 0}, UnitsCase{"abc", 3}, UnitsCase{kNews, 2},
                                         UnitsCase{"a\xD0\xC2"
                                                   "b",
                                                   3},
                                         UnitsCase{"\x80", 1},  // a character of its own in 936
                                         UnitsCase{"\xFF", 1},
                                         UnitsCase{"ab\xD0", 3},  // lead byte at the very end
                                         UnitsCase{"\xD0"
                                                   "a",
                                                   1},           // 'a' is a valid trail byte
                                         UnitsCase{"\xD0/", 2},  // '/' is not
                                         UnitsCase{"\x81\x7F", 2}, UnitsCase{"\x81\x40", 1},
                                         UnitsCase{"\xFE\xFE", 1}, UnitsCase{"\x81\xFF", 2},
                                         UnitsCase{"\xB0\xB0\xB0", 2}));

struct CutCase {
    std::string_view text;
    std::size_t limit;
    std::string_view expected;
};

class CutToUnitsTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutToUnitsTest, KeepsWholeCharacters) {
    EXPECT_EQ(ansi::CutToUnits(GetParam().text, GetParam().limit), GetParam().expected);
}

// The first text has five characters in seven bytes: a limit of 2 keeps 'a' and one pair, 3 bytes,
// and a limit of 4 keeps 6 bytes and drops only the 'c'. A lone lead byte at the end counts as one
// unit, so "ab\xD0" needs a limit of 3 to stay complete.
INSTANTIATE_TEST_SUITE_P(AnsiText, CutToUnitsTest,
                         testing::Values(CutCase{"a\xD0\xC2"
                                                 "b\xCE\xC5"
                                                 "c",
                                                 2, "a\xD0\xC2"},
                                         CutCase{"a\xD0\xC2"
                                                 "b\xCE\xC5"
                                                 "c",
                                                 4,
                                                 "a\xD0\xC2"
                                                 "b\xCE\xC5"},
                                         CutCase{kNews, 1, "\xD0\xC2"}, CutCase{kNews, 0, ""},
                                         CutCase{kNews, 9, kNews}, CutCase{"ab\xD0", 3, "ab\xD0"},
                                         CutCase{"ab\xD0", 2, "ab"}, CutCase{"", 5, ""}));

TEST(CutToUnits, HundredChineseCharactersGiveTheirFirst80And35) {
    // The title is 200 bytes long, so 80 units are 160 bytes; a cut that counted bytes would keep
    // only 40 characters.
    const std::string title = Repeat("\xD6\xD0", 100);  // 中 x 100
    EXPECT_EQ(ansi::CutToUnits(title, 80), Repeat("\xD6\xD0", 80));
    EXPECT_EQ(ansi::CutToUnits(title, 35), Repeat("\xD6\xD0", 35));
}

TEST(CutToBytes, TakesBytesLikeAFixedField) {
    EXPECT_EQ(ansi::CutToBytes("abc", 2), "ab");
    EXPECT_EQ(ansi::CutToBytes("abc", 5), "abc");
    // The third byte is the lead byte of the second character and stays without its partner, where
    // CutToUnits would never stop.
    EXPECT_EQ(ansi::CutToBytes(kNews, 3), "\xD0\xC2\xCE");
}

struct TrimCase {
    std::string_view text;
    std::string_view expected;
};

class TrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesControlBytesAndBlanksAtBothEnds) {
    EXPECT_EQ(ansi::Trim(GetParam().text), GetParam().expected);
}

// The sv suffix keeps the zero byte at the end of the second text; a view made from a plain
// literal would stop before it and leave byte 0 untested. The high-byte rows depend on the
// comparison being unsigned: as signed values these bytes would be negative, count as at most 32
// and be trimmed.
INSTANTIATE_TEST_SUITE_P(AnsiText, TrimTest,
                         testing::Values(TrimCase{"  a b  ", "a b"},
                                         TrimCase{"\r\n\t\x01"
                                                  "abc\x1F\0"sv,
                                                  "abc"},
                                         TrimCase{" \t\r\n ", ""}, TrimCase{"", ""},
                                         TrimCase{" \xA1\xA1 ",
                                                  "\xA1\xA1"},  // high bytes are not blanks
                                         TrimCase{"\x80\xFF", "\x80\xFF"}));

struct FindCase {
    std::string_view text;
    std::string_view pattern;
    // A byte offset, not a character index: in "\xB0\\x\\" the match is the third character but
    // starts at byte 3.
    std::size_t expected;
};

class FindTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindTest, MatchesOnlyOnCharacterBoundaries) {
    EXPECT_EQ(ansi::Find(GetParam().text, GetParam().pattern), GetParam().expected);
}

// The rows with runs of \xB0 test the pairing rule. With five of them the match starts at byte 4,
// behind two full pairs, and counts. With four it starts at byte 3, the second half of a pair, and
// is rejected. In the last row \x80 is no lead byte, so the run starts at byte 2 and one pair
// precedes the match at 4; counting \x80 into the run would make it odd and lose the match.
INSTANTIATE_TEST_SUITE_P(AnsiText, FindTest,
                         testing::Values(FindCase{"abc", "b", 1}, FindCase{"abc", "bd", npos},
                                         FindCase{"abc", "", npos}, FindCase{"", "a", npos},
                                         FindCase{"\xB0\\", "\\", npos},  // only as a second byte
                                         FindCase{"\xB0\\x\\", "\\", 3},  // later on a boundary
                                         FindCase{kNews, "\xC2\xCE",
                                                  npos},  // straddles two characters
                                         FindCase{"a\xC2\xCE", "\xC2\xCE", 1},
                                         FindCase{"\xB0/", "/", 1},  // lead byte without a trail
                                         FindCase{"\xB0\xA1\xB0\xA1x", "\xA1\xB0", npos},
                                         FindCase{"\xB0\xB0\xB0\xB0\xB0"
                                                  "x",
                                                  "\xB0"
                                                  "x",
                                                  4},
                                         FindCase{"\xB0\xB0\xB0\xB0"
                                                  "x",
                                                  "\xB0"
                                                  "x",
                                                  npos},
                                         FindCase{"a\x80\xB0\xB0\xB0[", "\xB0[", 4}));

}  // namespace
