/*
 * Checks how an update list is accepted or turned down, and how the values tied to it are read:
 * the serial and expiry in its head, a package's hash and size, the publisher keys and the address
 * of a signature. List texts are assembled from a head and one section, then judged against a
 * fixed time, so no clock or network is involved. Malformed values must come back empty or as a
 * verdict of their own, never as a usable default.
 */
#include "update/ListRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// 2026-12-15T08:00:00Z
constexpr std::int64_t kNow = 1797321600;

// Starts with a section header, so whatever is placed before it forms the head and whatever
// follows belongs to the section.
const std::string kSections = "[a.zip]\r\nName=a.zip\r\nURL=http://h/a.zip\r\n";

// Values are inserted unchecked, which lets the cases below build malformed heads too.
std::string Head(const std::string& serial, const std::string& expires) {
    return ";serial=" + serial + "\r\n;expires=" + expires + "\r\n";
}

// The 2000 case is one second past midnight on 1 March and comes out a day short if 29 February
// 2000 is missed. Hour 24 is refused, not rolled into the next day.
TEST(UnixTimeTest, CountsSecondsSinceTheEpochInUtc) {
    EXPECT_EQ(UnixTime(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(UnixTime(2026, 12, 15, 8, 0, 0), kNow);
    EXPECT_EQ(UnixTime(2000, 3, 1, 0, 0, 1), 951868801);  // after a leap day of a 400th year
    EXPECT_EQ(UnixTime(2023, 2, 29, 0, 0, 0), std::nullopt);
    EXPECT_EQ(UnixTime(2024, 13, 1, 0, 0, 0), std::nullopt);
    EXPECT_EQ(UnixTime(2024, 1, 1, 24, 0, 0), std::nullopt);
}

// Each refused row departs from an acceptable list in one respect, so its verdict has a single
// cause. A serial equal to the highest seen passes, which lets the same list be read again. The
// expiry second itself already counts as expired. An empty highest means no list was accepted
// before.
TEST(ListVerdictTest, SignatureSerialAndExpiryDecide) {
    const std::string good = Head("500", "2026-12-16T00:00:00Z") + kSections;
    const struct {
        const char* name;
        std::string list;
        bool signatureHolds;
        std::optional<std::uint64_t> highest;
        ListVerdict verdict;
    } cases[] = {
        {"good, first list", good, true, std::nullopt, ListVerdict::Accepted},
        {"good, higher serial", good, true, 499, ListVerdict::Accepted},
        {"equal serial", good, true, 500, ListVerdict::Accepted},
        {"lower serial", good, true, 501, ListVerdict::Older},
        {"signature does not hold", good, false, std::nullopt, ListVerdict::Unsigned},
        {"expired a second ago", Head("500", "2026-12-15T07:59:59Z") + kSections, true,
         std::nullopt, ListVerdict::Expired},
        {"expires this very second", Head("500", "2026-12-15T08:00:00Z") + kSections, true,
         std::nullopt, ListVerdict::Expired},
        {"no serial", ";expires=2026-12-16T00:00:00Z\r\n" + kSections, true, std::nullopt,
         ListVerdict::NoFreshness},
        {"no expiry", ";serial=500\r\n" + kSections, true, std::nullopt, ListVerdict::NoFreshness},
        {"serial not a number", Head("5x", "2026-12-16T00:00:00Z") + kSections, true, std::nullopt,
         ListVerdict::NoFreshness},
        {"serial beyond 64 bits", Head("18446744073709551616", "2026-12-16T00:00:00Z") + kSections,
         true, std::nullopt, ListVerdict::NoFreshness},
        {"expiry without zone", Head("500", "2026-12-16T00:00:00") + kSections, true, std::nullopt,
         ListVerdict::NoFreshness},
        {"expiry on no real day", Head("500", "2026-02-30T00:00:00Z") + kSections, true,
         std::nullopt, ListVerdict::NoFreshness},
        // Lines inside a section belong to it, not to the head.
        {"freshness after a section", kSections + Head("500", "2026-12-16T00:00:00Z"), true,
         std::nullopt, ListVerdict::NoFreshness},
        {"LF lines and blanks", ";serial=500 \n;expires=2026-12-16T00:00:00Z\n" + kSections, true,
         500, ListVerdict::Accepted},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JudgeList(c.list, c.signatureHolds, c.highest, kNow), c.verdict) << c.name;
    }
}

// The serial is the largest 64-bit value; one more is refused in the table above.
TEST(ListFreshnessTest, ReadsTheHeadsValues) {
    const auto freshness = ReadListFreshness(Head("18446744073709551615", "2027-01-14T12:30:05Z"));
    ASSERT_TRUE(freshness);
    EXPECT_EQ(freshness->serial, 18446744073709551615u);
    EXPECT_EQ(freshness->expires, *UnixTime(2027, 1, 14, 12, 30, 5));
}

// Upper-case hex comes back in lower case, so hashes compare as plain strings. A size of 0 is
// valid and distinct from a missing one.
TEST(PackageBindingTest, NeedsAFullHashAndADecimalSize) {
    const std::string hash(64, 'A');
    const auto binding = ReadPackageBinding(hash, "1234");
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->sha256, std::string(64, 'a'));
    EXPECT_EQ(binding->bytes, 1234u);
    EXPECT_EQ(ReadPackageBinding(hash, "0")->bytes, 0u);
    const struct {
        const char* name;
        std::string sha256, bytes;
    } refused[] = {
        {"no hash", "", "12"},
        {"short hash", std::string(63, 'a'), "12"},
        {"long hash", std::string(65, 'a'), "12"},
        {"not hex", std::string(63, 'a') + "g", "12"},
        {"no size", hash, ""},
        {"negative size", hash, "-1"},
        {"size with unit", hash, "12K"},
        {"size beyond 64 bits", hash, "18446744073709551616"},
    };
    // The row ending in g has the full 64 characters, so only the digit check can refuse it.
    for (const auto& r : refused) EXPECT_FALSE(ReadPackageBinding(r.sha256, r.bytes)) << r.name;
}

// Blank pieces must vanish, or a stray comma would yield an empty key.
TEST(PublisherKeysTest, SplitsAtCommasAndDropsBlanks) {
    using Keys = std::vector<std::string>;
    EXPECT_EQ(PublisherKeys(""), Keys{});
    EXPECT_EQ(PublisherKeys("04ab"), Keys{"04ab"});
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(PublisherKeys(" 04ab , 04cd,,04ef "), (Keys{"04ab", "04cd", "04ef"}));
    EXPECT_EQ(PublisherKeys(" , "), Keys{});
}

// The suffix goes before the first ? or #, whichever comes first, so query and fragment stay
// unchanged. A ? inside the fragment, as in #y?z, has no effect.
TEST(SignatureUrlTest, AddsTheSuffixToThePathOnly) {
    EXPECT_EQ(SignatureUrl("http://h/a.zip"), "http://h/a.zip.sig");
    EXPECT_EQ(SignatureUrl("http://h/get?file=a.zip"), "http://h/get.sig?file=a.zip");
    EXPECT_EQ(SignatureUrl("http://h/a.zip#part"), "http://h/a.zip.sig#part");
    EXPECT_EQ(SignatureUrl("http://h/a.zip?x=1#y?z"), "http://h/a.zip.sig?x=1#y?z");
}

}  // namespace
