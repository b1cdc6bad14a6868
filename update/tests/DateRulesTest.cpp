/*
 * Checks the rules that turn calendar dates into serial day numbers, read and write them in a
 * user's short date pattern, and decide whether a listed package is newer than the installed one.
 * The conversion is tested first because the later tables build their expected values with it.
 * Reading and writing are then covered case by case and joined in a round trip, and the comparison
 * comes last, since it takes both of its dates as text. The current year and today's date are
 * passed in, so results don't depend on the clock.
 */
#include "update/DateRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

// Supplies the year for dates written without one. The short-year cases also fit it: 74 and 75
// become 2074 and 1975, the ends of the span from 50 years before 2025 to 49 after.
constexpr int kCurrentYear = 2025;

// A mistyped date throws std::bad_optional_access here; as an empty optional it would pass for an
// expected refusal in the tables below.
int Day(int year, int month, int day) { return DayNumber(year, month, day).value(); }

// Day 0 is a real date and earlier days are negative, so neither 0 nor a negative result can
// signal failure. 1 January 1900 is day 2, and 19 June 1905, day 1997, is the value used when no
// installed date is known.
TEST(DayNumberTest, CountsFromThe30thOfDecember1899) {
    EXPECT_EQ(DayNumber(1899, 12, 30), 0);
    EXPECT_EQ(DayNumber(1899, 12, 29), -1);
    EXPECT_EQ(DayNumber(1900, 1, 1), 2);
    EXPECT_EQ(DayNumber(1905, 6, 19), kNoInstalledDate);
    EXPECT_EQ(DayNumber(2000, 1, 1), 36526);
    EXPECT_EQ(DayNumber(2024, 2, 29), 45351);
    EXPECT_EQ(DayNumber(1, 1, 1), -693593);
    EXPECT_EQ(DayNumber(9999, 12, 31), 2958465);
}

// Years run from 1 to 9999. 1900 has no 29 February because a century is a leap year only when
// divisible by 400. Impossible days are refused, not carried over into the next month.
TEST(DayNumberTest, RefusesDatesThatDoNotExist) {
    EXPECT_EQ(DayNumber(2023, 2, 29), std::nullopt);
    EXPECT_EQ(DayNumber(1900, 2, 29), std::nullopt);
    EXPECT_EQ(DayNumber(2024, 4, 31), std::nullopt);
    EXPECT_EQ(DayNumber(2024, 13, 1), std::nullopt);
    EXPECT_EQ(DayNumber(2024, 0, 1), std::nullopt);
    EXPECT_EQ(DayNumber(2024, 1, 0), std::nullopt);
    EXPECT_EQ(DayNumber(0, 1, 1), std::nullopt);
    EXPECT_EQ(DayNumber(10000, 1, 1), std::nullopt);
}

// The loop starts at 1 January of year 1 and strides through the supported range. Its step of 997
// days is no multiple of a week or a year, so the samples fall on varied months and days.
TEST(DayNumberTest, DateOfDayIsItsInverse) {
    for (int day = -693593; day <= 2958465; day += 997) {
        const CalendarDate date = DateOfDay(day);
        EXPECT_EQ(DayNumber(date.year, date.month, date.day), day);
    }
    const CalendarDate leapDay = DateOfDay(45351);
    EXPECT_EQ(leapDay.year, 2024);
    EXPECT_EQ(leapDay.month, 2);
    EXPECT_EQ(leapDay.day, 29);
}

struct ParseCase {
    std::string_view text;
    std::string_view pattern;
    // Empty when the text must be refused.
    std::optional<int> day;
};

class ParseShortDateTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseShortDateTest, ReadsTheUsersFormatThenIso) {
    EXPECT_EQ(ParseShortDate(GetParam().text, GetParam().pattern, kCurrentYear), GetParam().day)
        << "\"" << GetParam().text << "\" as " << GetParam().pattern;
}

// Blanks around numbers and one trailing separator are tolerated, leading zeros are optional, and
// quoted text in the pattern needn't appear in the input. The pattern's order decides what each
// number means: 3/5 under M/d and 5.3 under d.M are both 5 March.
INSTANTIATE_TEST_SUITE_P(UsersFormat, ParseShortDateTest,
                         testing::Values(ParseCase{"2024/3/5", "yyyy/M/d", Day(2024, 3, 5)},
                                         ParseCase{"2024/03/05", "yyyy/M/d", Day(2024, 3, 5)},
                                         ParseCase{" 2024 / 3 / 5 ", "yyyy/M/d", Day(2024, 3, 5)},
                                         ParseCase{"2024/3/5/", "yyyy/M/d", Day(2024, 3, 5)},
                                         ParseCase{"5.3.2024", "d.M.yyyy", Day(2024, 3, 5)},
                                         ParseCase{"5. 3. 2024", "d. M. yyyy", Day(2024, 3, 5)},
                                         ParseCase{"3/5/2024", "M/d/yyyy", Day(2024, 3, 5)},
                                         ParseCase{"2024-03-05", "yyyy-MM-dd", Day(2024, 3, 5)},
                                         ParseCase{"5.3.2024", "'Date 'd.M.yyyy", Day(2024, 3, 5)},
                                         // Two numbers: day and month of the current year.
                                         ParseCase{"3/5", "M/d/yyyy", Day(kCurrentYear, 3, 5)},
                                         ParseCase{"5.3", "d.M.yyyy", Day(kCurrentYear, 3, 5)}));

// The digits typed decide whether a year is short, not the pattern: 99 becomes 1999 even under
// yyyy, while 0024 stays year 24.
INSTANTIATE_TEST_SUITE_P(ShortYears, ParseShortDateTest,
                         testing::Values(ParseCase{"05.03.24", "dd.MM.yy", Day(2024, 3, 5)},
                                         ParseCase{"5.3.74", "d.M.yy", Day(2074, 3, 5)},
                                         ParseCase{"5.3.75", "d.M.yy", Day(1975, 3, 5)},
                                         ParseCase{"5.3.5", "d.M.yy", Day(2005, 3, 5)},
                                         ParseCase{"5.3.99", "d.M.yyyy", Day(1999, 3, 5)},
                                         // Four characters are a full year, leading zeros or not.
                                         ParseCase{"0024/3/5", "yyyy/M/d", Day(24, 3, 5)}));

// These texts don't fit the user's pattern or name no real day. The ISO form is stricter than the
// user's: the year needs four digits, month and day take one or two, and a trailing blank is
// refused.
INSTANTIATE_TEST_SUITE_P(IsoFallback, ParseShortDateTest,
                         testing::Values(ParseCase{"2024-03-05", "d.M.yyyy", Day(2024, 3, 5)},
                                         ParseCase{"2024-3-5", "M/d/yyyy", Day(2024, 3, 5)},
                                         ParseCase{"2024-02-29", "yyyy/M/d", Day(2024, 2, 29)},
                                         ParseCase{"2023-02-29", "yyyy/M/d", std::nullopt},
                                         ParseCase{"24-03-05", "d.M.yyyy", std::nullopt},
                                         ParseCase{"2024-03-05 ", "d.M.yyyy", std::nullopt},
                                         ParseCase{"2024-003-05", "d.M.yyyy", std::nullopt}));

// Two numbers are taken as month and day, so 2024/3 would need a month 2024 and fails. In
// 12345/1/1 the number ends at 1234 and the leftover 5 is no separator. 13/5/2024 is refused under
// M/d; day and month are not swapped to make it fit.
INSTANTIATE_TEST_SUITE_P(
    NoDate, ParseShortDateTest,
    testing::Values(ParseCase{"", "yyyy/M/d", std::nullopt},
                    ParseCase{"  ", "yyyy/M/d", std::nullopt},
                    ParseCase{"2024/2/30", "yyyy/M/d", std::nullopt},
                    ParseCase{"2024/3/5x", "yyyy/M/d", std::nullopt},
                    ParseCase{"2024/3/5/1", "yyyy/M/d", std::nullopt},
                    ParseCase{"2024/3", "yyyy/M/d", std::nullopt},
                    // A number stops once its value reaches 1000.
                    ParseCase{"12345/1/1", "yyyy/M/d", std::nullopt},
                    // Another regional format with another separator stays unread.
                    ParseCase{"2024/3/5", "d.M.yyyy", std::nullopt},
                    ParseCase{"13/5/2024", "M/d/yyyy", std::nullopt},
                    ParseCase{"-5.3.2024", "d.M.yyyy", std::nullopt}));

struct FormatCase {
    int day;
    std::string_view pattern;
    std::string_view text;
};

class FormatShortDateTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatShortDateTest, WritesThePattern) {
    EXPECT_EQ(FormatShortDate(GetParam().day, GetParam().pattern), GetParam().text);
}

// A single y still writes two digits, so 2005 gives 05, and yyyy pads year 24 to 0024. Quoted text
// is copied without its quotes. The era mark gg writes nothing, but the blank after it stays.
INSTANTIATE_TEST_SUITE_P(Cases, FormatShortDateTest,
                         testing::Values(FormatCase{Day(2024, 3, 5), "yyyy/M/d", "2024/3/5"},
                                         FormatCase{Day(2024, 3, 5), "dd.MM.yyyy", "05.03.2024"},
                                         FormatCase{Day(2024, 11, 25), "d.M.yyyy", "25.11.2024"},
                                         FormatCase{Day(2024, 3, 5), "M/d/yy", "3/5/24"},
                                         FormatCase{Day(2005, 3, 5), "d/M/y", "5/3/05"},
                                         FormatCase{Day(24, 3, 5), "yyyy-MM-dd", "0024-03-05"},
                                         FormatCase{Day(2024, 3, 5), "yyyy'年'M'月'd'日'",
                                                    "2024年3月5日"},
                                         FormatCase{Day(2024, 3, 5), "gg yyyy/M/d", " 2024/3/5"}));

// Only four-digit year patterns can round-trip here: with yy, 1905 would be written as 05 and read
// back as 2005.
TEST(FormatShortDateTest, ReadsBackWithTheSamePattern) {
    for (std::string_view pattern : {"yyyy/M/d", "d.M.yyyy", "M/d/yyyy", "dd-MM-yyyy"}) {
        for (int day : {Day(1905, 6, 19), Day(2024, 2, 29), Day(2025, 12, 31)}) {
            EXPECT_EQ(ParseShortDate(FormatShortDate(day, pattern), pattern, kCurrentYear), day)
                << pattern;
        }
    }
}

struct CheckCase {
    std::string_view listDate;
    std::string_view installedDate;
    bool listed;
};

class IsNewerThanInstalledTest : public testing::TestWithParam<CheckCase> {};

// Today is fixed at 1 June 2025, the date that stands in for an unreadable list date.
TEST_P(IsNewerThanInstalledTest, ListsOnlyPackagesDatedAfterTheInstalledOne) {
    const int today = Day(kCurrentYear, 6, 1);
    EXPECT_EQ(
        IsNewerThanInstalled(GetParam().listDate, GetParam().installedDate, "d.M.yyyy", today),
        GetParam().listed)
        << "list \"" << GetParam().listDate << "\", installed \"" << GetParam().installedDate
        << "\"";
}

// The comparison is strict, so equal dates don't list a package. An unreadable installed date
// counts like a missing one: 1 January 1900 lies before 19 June 1905 and isn't listed. The
// impossible 31.2.2025 becomes 1 June 2025, still earlier than 1.1.2030.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsNewerThanInstalledTest,
    testing::Values(
        CheckCase{"5.3.2024", "5.3.2024", false}, CheckCase{"6.3.2024", "5.3.2024", true},
        CheckCase{"4.3.2024", "5.3.2024", false},
        // An ISO list date compares with a recorded date of the user's format.
        CheckCase{"2024-03-05", "5.3.2024", false}, CheckCase{"2024-03-06", "5.3.2024", true},
        // Nothing recorded: 19 June 1905.
        CheckCase{"20.6.1905", "", true}, CheckCase{"19.6.1905", "", false},
        CheckCase{"1.1.1900", "not a date", false},
        // No valid list date: today.
        CheckCase{"", "", true}, CheckCase{"", "1.6.2025", false},
        CheckCase{"garbage", "31.5.2025", true}, CheckCase{"31.2.2025", "1.1.2030", false}));

}  // namespace
