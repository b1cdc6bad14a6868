/*
 * Reads and judges the text that controls an update: the serial and expiry in the head of the
 * list, a package's hash and size, the publisher keys and the address of a signature. The parsers
 * return nothing for text that does not fit, and JudgeList turns missing freshness into a refusal.
 * The outcome of the signature check, the highest serial and the time are passed in, so the code
 * here works on its arguments alone and keeps no state.
 */
#include "update/ListRules.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

constexpr std::string_view kSerialLine = ";serial=";
constexpr std::string_view kExpiresLine = ";expires=";
constexpr std::size_t kSha256Digits = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

template <typename Number>
std::optional<Number> ParseDecimal(std::string_view text) {
    Number value{};
    // Checked first because from_chars would accept a minus sign for signed types, and would stop
    // quietly at trailing text.
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value too large for Number ends here: 18446744073709551616 gives nothing as a 64-bit
    // serial.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "YYYY-MM-DDTHH:MM:SSZ"
std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
    // A 'd' stands for any digit; every other character must match exactly.
    constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != kShape.size()) return std::nullopt;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] == 'd' ? !IsDigit(text[i]) : text[i] != kShape[i]) return std::nullopt;
    }
    const auto field = [text](std::size_t at, std::size_t length) {
        // The dereference holds because the shape check has proved every field to be two or four
        // digits, which fit an int.
        return *ParseDecimal<int>(text.substr(at, length));
    };
    return UnixTime(field(0, 4), field(5, 2), field(8, 2), field(11, 2), field(14, 2),
                    field(17, 2));
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int year, int month, int day) {
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Years start in March here, so 1 March 2000 is day 0 of era 5: 5 * 146097 - 719468 = 11017.
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

int DaysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::int64_t> UnixTime(int year, int month, int day, int hour, int minute,
                                     int second) {
    // The month is tested before DaysInMonth uses it as an index. Second 60 is refused, so leap
    // seconds cannot be written.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    // The day count is 64 bits wide, which keeps the product with 86400 from overflowing an int.
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<std::uint64_t> ParseSerial(std::string_view text) {
    return ParseDecimal<std::uint64_t>(TrimBlanks(text));
}

std::optional<ListFreshness> ReadListFreshness(std::string_view list) {
    std::optional<std::uint64_t> serial;
    std::optional<std::int64_t> expires;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        const std::string_view line = TrimBlanks(list.substr(0, end));
        // A last line without a newline needs its own case: npos + 1 wraps to 0, nothing would be
        // removed and the loop would not end.
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (line.starts_with('[')) break;  // the head ends with the first section
        if (line.starts_with(kSerialLine)) {
            // When a line is repeated the last one counts, even if it cannot be read.
            serial = ParseSerial(line.substr(kSerialLine.size()));
        } else if (line.starts_with(kExpiresLine)) {
            expires = ParseUtcTime(line.substr(kExpiresLine.size()));
        }
    }
    if (!serial || !expires) return std::nullopt;
    return ListFreshness{*serial, *expires};
}

ListVerdict JudgeList(std::string_view list, bool signatureHolds,
                      std::optional<std::uint64_t> highestSerial, std::int64_t now) {
    // The signature comes first, so nothing in an unsigned list is even parsed.
    if (!signatureHolds) return ListVerdict::Unsigned;
    const std::optional<ListFreshness> freshness = ReadListFreshness(list);
    if (!freshness) return ListVerdict::NoFreshness;
    // The list is already expired in the very second that it names.
    if (now >= freshness->expires) return ListVerdict::Expired;
    // An equal serial passes, so the same list can be accepted again: with 7 as the highest, 7 is
    // accepted and 6 is Older. Without a recorded serial this test is skipped.
    if (highestSerial && freshness->serial < *highestSerial) return ListVerdict::Older;
    return ListVerdict::Accepted;
}

std::optional<PackageBinding> ReadPackageBinding(std::string_view sha256, std::string_view bytes) {
    sha256 = TrimBlanks(sha256);
    // The cast is needed because isxdigit is undefined for negative char values.
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    const std::optional<std::uint64_t> size = ParseDecimal<std::uint64_t>(TrimBlanks(bytes));
    if (sha256.size() != kSha256Digits || !std::all_of(sha256.begin(), sha256.end(), isHex) ||
        !size) {
        return std::nullopt;
    }
    PackageBinding binding{std::string(sha256), *size};
    // Lower case gives each hash one spelling, whatever case the list uses.
    std::transform(
        binding.sha256.begin(), binding.sha256.end(), binding.sha256.begin(),
        [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return binding;
}

std::vector<std::string> PublisherKeys(std::string_view setting) {
    std::vector<std::string> keys;
    while (true) {
        const std::size_t comma = setting.find(',');
        const std::string_view key = TrimBlanks(setting.substr(0, comma));
        // Empty entries are dropped: "a, ,b" gives "a" and "b", and an empty setting gives no
        // keys.
        if (!key.empty()) keys.emplace_back(key);
        if (comma == std::string_view::npos) return keys;
        setting.remove_prefix(comma + 1);
    }
}

std::string SignatureUrl(std::string_view url) {
    // npos is the largest value, so min finds whichever mark comes first, or npos when there is
    // neither. "list.ini?v=2" becomes "list.ini.sig?v=2".
    const std::size_t pathEnd = std::min(url.find('?'), url.find('#'));
    if (pathEnd == std::string_view::npos) return std::string(url) + ".sig";
    return std::string(url.substr(0, pathEnd)) + ".sig" + std::string(url.substr(pathEnd));
}
