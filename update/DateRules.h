#pragma once

#include <optional>
#include <string>
#include <string_view>

// Dates of the update list and of "update.ini" as whole day numbers on
// Delphi's date scale: day 0 is 30 December 1899, 19 June 1905 is day 1997.
//
// A short date pattern is the user's short date format as Windows gives it
// (LOCALE_SSHORTDATE), such as "yyyy/M/d", "d.M.yyyy" or "M/d/yyyy": d, M and
// y (any case) stand for day, month and year, and the first of them gives the
// order (month-day-year when none is there); the first character outside
// quotes that is no letter and no blank is the date separator ('/' when there
// is none).

// The date InstalledDate counts as when "update.ini" gives none: 19 June 1905.
constexpr int kNoInstalledDate = 1997;

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// The day number of a date from 1 January 1 to 31 December 9999 in the
// Gregorian calendar, or nothing for a date that does not exist.
std::optional<int> DayNumber(int year, int month, int day);

// The date of a day number; the inverse of DayNumber.
CalendarDate DateOfDay(int dayNumber);

// The date in text, read as Delphi's StrToDate reads it with the pattern's
// order of day, month and year and its separator: numbers separated by the
// separator, blanks allowed around them, a separator after the last number
// allowed. Two numbers are day and month of currentYear. A year of one or two
// digits lies in the 100 years from currentYear - 50 ("74" is 2074 and "75"
// is 1975 in 2025). When the text does not fit the pattern, ISO 8601 is
// tried: four year digits, month and day of one or two digits, separated by
// '-' ("2024-03-05", "2024-3-5"), nothing else around them. Nothing when
// neither reads a date that exists.
std::optional<int> ParseShortDate(std::string_view text, std::string_view pattern, int currentYear);

// The day in the pattern, as Delphi's FormatDateTime writes it: d and M give
// the number, dd and MM two digits (longer runs, names of days and months,
// which short formats do not use, also two digits); y and yy give the year's
// last two digits, longer runs all four. Text in quotes (single or double) is
// written without them, g (the era) is left out, any other character as is.
std::string FormatShortDate(int dayNumber, std::string_view pattern);

// The update check's rule for one package: listed when its date in the list
// is later than the date "update.ini" records for it. An empty or invalid
// list date counts as today, an empty or invalid installed date as
// kNoInstalledDate. Both texts are read with ParseShortDate in the year of today.
bool IsNewerThanInstalled(std::string_view listDate, std::string_view installedDate,
                          std::string_view pattern, int today);
