/*
 * Turns short dates into whole day numbers, writes day numbers back as text, and compares two such
 * dates to decide whether a package is newer. When parsing, the pattern is first reduced to an
 * order and a separator; the text is then read with those, and as an ISO date if that fails. Both
 * readings end in DayNumber, which rejects dates that do not exist. Formatting walks the pattern
 * itself, run by run. Nothing is kept between calls, and the current year or day comes in as an
 * argument.
 */
#include "update/DateRules.h"

namespace {

// Days from 1 January 1970 back to day 0 of the scale, 30 December 1899.
constexpr int kUnixEpochDay = 25569;
// Two-digit years lie in the 100 years from this many years before the current one.
constexpr int kTwoDigitYearWindow = 50;
constexpr char kDefaultSeparator = '/';

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
int DaysFromCivil(int year, int month, int day) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the very end of the shifted year, where it needs no case of its own.
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    // March becomes month 0 and February month 11; (153 * m + 2) / 5 is then the number of days
    // before month m: 31 for April (m = 1), 61 for May (m = 2).
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 1 March of year 0 and 1
    // January 1970. That day gives era 4 and day 135080 of it: 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

CalendarDate CivilFromDays(int days) {
    days += 719468;
    // Integer division rounds toward zero, so negative values are moved down first: day -1 gives
    // -146097 / 146097 = era -1, not 0.
    const int era = (days >= 0 ? days : days - 146096) / 146097;
    const int dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters only on the era's last
    // day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Undoes the month formula of DaysFromCivil: day 30 gives 152 / 153 = 0 (March), day 31 gives
    // 157 / 153 = 1 (April).
    const int shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const int month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {yearOfEra + era * 400 + (month <= 2), month, day};
}

enum class DateOrder { kMonthDayYear, kDayMonthYear, kYearMonthDay };

struct ShortDateFormat {
    DateOrder order = DateOrder::kMonthDayYear;
    char separator = kDefaultSeparator;
};

// Changes only ASCII A to Z and ignores the C locale; bytes outside that range come back as they
// are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsLetter(char c) { return Lower(c) >= 'a' && Lower(c) <= 'z'; }
bool IsQuote(char c) { return c == '\'' || c == '"'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text in the quotes that open at pos, and the position after them.
struct Quoted {
    std::string_view text;
    std::size_t end = 0;
};

// pos must be at a quote. Only the same kind of quote closes the text, so the other kind may stand
// inside it; without a closing quote the text runs to the end of the pattern. "'de' M" read at 0
// gives "de" and end 4.
Quoted ReadQuoted(std::string_view pattern, std::size_t pos) {
    const std::size_t close = pattern.find(pattern[pos], pos + 1);
    if (close == std::string_view::npos) return {pattern.substr(pos + 1), pattern.size()};
    return {pattern.substr(pos + 1, close - pos - 1), close + 1};
}

// The order is that of the first of the letters d, M and y (any case), as in
// Delphi; month-day-year when there is none.
ShortDateFormat ReadPattern(std::string_view pattern) {
    ShortDateFormat format;
    bool orderFound = false;
    bool separatorFound = false;
    for (std::size_t pos = 0; pos < pattern.size();) {
        const char c = pattern[pos];
        if (IsQuote(c)) {
            // Skipping the quoted text keeps its letters and punctuation from setting the order or
            // the separator.
            pos = ReadQuoted(pattern, pos).end;
            continue;
        }
        if (!orderFound && (Lower(c) == 'd' || Lower(c) == 'm' || Lower(c) == 'y')) {
            format.order = Lower(c) == 'd'   ? DateOrder::kDayMonthYear
                           : Lower(c) == 'm' ? DateOrder::kMonthDayYear
                                             : DateOrder::kYearMonthDay;
            orderFound = true;
        } else if (!separatorFound && !IsLetter(c) && c != ' ') {
            // A blank never becomes the separator, because DateScanner skips blanks before it
            // compares a character.
            format.separator = c;
            separatorFound = true;
        }
        ++pos;
    }
    return format;
}

// Reads text the way Delphi's date scanner does: blanks are skipped before
// every number and separator, and a number ends at its first non-digit or as
// soon as its value reaches 1000.
class DateScanner {
public:
    struct Number {
        int value = 0;
        // Kept apart from the value so that ResolveYear can tell "24", which needs a century, from
        // "0024", which is the year 24.
        std::size_t digits = 0;
    };

    explicit DateScanner(std::string_view text) : text_(text) {}

    std::optional<Number> ScanNumber() {
        SkipBlanks();
        Number number;
        // The value is tested before a digit is added, so it cannot pass 9999: "20240305" gives
        // 2024 and leaves "0305" unread.
        while (pos_ < text_.size() && IsDigit(text_[pos_]) && number.value < 1000) {
            number.value = number.value * 10 + (text_[pos_++] - '0');
            ++number.digits;
        }
        if (number.digits == 0) return std::nullopt;
        return number;
    }

    // On a mismatch only blanks are consumed, so a caller can probe for an optional character and
    // carry on.
    bool ScanChar(char expected) {
        SkipBlanks();
        if (pos_ == text_.size() || text_[pos_] != expected) return false;
        ++pos_;
        return true;
    }

    bool AtEndAfterBlanks() {
        SkipBlanks();
        return pos_ == text_.size();
    }

private:
    void SkipBlanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

int ResolveYear(DateScanner::Number year, int currentYear) {
    if (year.digits > 2) return year.value;
    const int centuryBase = currentYear - kTwoDigitYearWindow;
    // Puts the year in the century of the window's start, then moves it up if it falls before the
    // window. With currentYear 2060 the window starts at 2010: "10" stays 2010, while "09" gives
    // 2009 and becomes 2109.
    const int resolved = year.value + centuryBase / 100 * 100;
    return resolved < centuryBase ? resolved + 100 : resolved;
}

std::optional<int> ParseWithFormat(std::string_view text, ShortDateFormat format, int currentYear) {
    DateScanner scanner(text);
    const auto first = scanner.ScanNumber();
    if (!first || !scanner.ScanChar(format.separator)) return std::nullopt;
    const auto second = scanner.ScanNumber();
    if (!second) return std::nullopt;
    CalendarDate date;
    // No second separator means that the text has no year, and currentYear fills in.
    if (scanner.ScanChar(format.separator)) {
        const auto third = scanner.ScanNumber();
        if (!third) return std::nullopt;
        switch (format.order) {
        case DateOrder::kMonthDayYear:
            date = {ResolveYear(*third, currentYear), first->value, second->value};
            break;
        case DateOrder::kDayMonthYear:
            date = {ResolveYear(*third, currentYear), second->value, first->value};
            break;
        case DateOrder::kYearMonthDay:
            date = {ResolveYear(*first, currentYear), second->value, third->value};
            break;
        }
    } else if (format.order == DateOrder::kDayMonthYear) {
        date = {currentYear, second->value, first->value};
    } else {
        date = {currentYear, first->value, second->value};
    }
    // The result is ignored because a separator after the third number is optional: "5/3/2024/"
    // reads like "5/3/2024".
    scanner.ScanChar(format.separator);
    if (!scanner.AtEndAfterBlanks()) return std::nullopt;
    // The scanner only bounds the size of the numbers; a month 13 or a day 40 is turned down here.
    return DayNumber(date.year, date.month, date.day);
}

// Digits at pos, between minDigits and maxDigits of them; advances pos.
std::optional<int> ReadFixedDigits(std::string_view text, std::size_t& pos, std::size_t minDigits,
                                   std::size_t maxDigits) {
    int value = 0;
    std::size_t count = 0;
    // A digit beyond maxDigits stays unread, so the caller's test for '-' or for the end rejects
    // "20240-1-2".
    while (pos < text.size() && IsDigit(text[pos]) && count < maxDigits) {
        value = value * 10 + (text[pos++] - '0');
        ++count;
    }
    if (count < minDigits) return std::nullopt;
    return value;
}

std::optional<int> ParseIsoDate(std::string_view text) {
    std::size_t pos = 0;
    const auto year = ReadFixedDigits(text, pos, 4, 4);
    // The end test must come before text[pos++], which would otherwise read past the view.
    if (!year || pos == text.size() || text[pos++] != '-') return std::nullopt;
    const auto month = ReadFixedDigits(text, pos, 1, 2);
    if (!month || pos == text.size() || text[pos++] != '-') return std::nullopt;
    const auto day = ReadFixedDigits(text, pos, 1, 2);
    if (!day || pos != text.size()) return std::nullopt;
    return DayNumber(*year, *month, *day);
}

void AppendNumber(std::string& text, int value, std::size_t minDigits) {
    const std::string digits = std::to_string(value);
    // Pads but never cuts: 5 with two digits gives "05", 2024 with two digits stays "2024".
    if (digits.size() < minDigits) text.append(minDigits - digits.size(), '0');
    text += digits;
}

std::size_t RunLength(std::string_view pattern, std::size_t pos) {
    std::size_t end = pos + 1;
    while (end < pattern.size() && Lower(pattern[end]) == Lower(pattern[pos])) ++end;
    return end - pos;
}

// One run of the same letter (any case) or other character.
void AppendField(std::string& text, std::string_view field, const CalendarDate& date) {
    const std::size_t run = field.size();
    switch (Lower(field.front())) {
    case 'd': AppendNumber(text, date.day, run == 1 ? 1 : 2); break;
    case 'm': AppendNumber(text, date.month, run == 1 ? 1 : 2); break;
    case 'y':
        if (run <= 2)
            AppendNumber(text, date.year % 100, 2);
        else
            AppendNumber(text, date.year, 4);
        break;
    case 'g': break;
    default: text.append(field);
    }
}

}  // namespace

std::optional<int> DayNumber(int year, int month, int day) {
    // The month must be checked before DaysInMonth uses it as a table index.
    if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
    return DaysFromCivil(year, month, day) + kUnixEpochDay;
}

CalendarDate DateOfDay(int dayNumber) { return CivilFromDays(dayNumber - kUnixEpochDay); }

std::optional<int> ParseShortDate(std::string_view text, std::string_view pattern,
                                  int currentYear) {
    if (const auto day = ParseWithFormat(text, ReadPattern(pattern), currentYear)) return day;
    return ParseIsoDate(text);
}

std::string FormatShortDate(int dayNumber, std::string_view pattern) {
    const CalendarDate date = DateOfDay(dayNumber);
    std::string text;
    for (std::size_t pos = 0; pos < pattern.size();) {
        if (IsQuote(pattern[pos])) {
            const Quoted quoted = ReadQuoted(pattern, pos);
            text.append(quoted.text);
            pos = quoted.end;
            continue;
        }
        const std::size_t run = RunLength(pattern, pos);
        AppendField(text, pattern.substr(pos, run), date);
        pos += run;
    }
    return text;
}

bool IsNewerThanInstalled(std::string_view listDate, std::string_view installedDate,
                          std::string_view pattern, int today) {
    const int currentYear = DateOfDay(today).year;
    const int listed = ParseShortDate(listDate, pattern, currentYear).value_or(today);
    const int installed =
        ParseShortDate(installedDate, pattern, currentYear).value_or(kNoInstalledDate);
    // The comparison is strict, so a package with the same date on both sides is not newer.
    return listed > installed;
}
