#pragma once
// Rules of the signed update list, platform-free. The list is an INI file of package sections;
// its freshness lines stand before the first section as comments, so that INI readers pass
// over them:
//   ;serial=N                      N: a decimal number that grows with every publication
//   ;expires=YYYY-MM-DDTHH:MM:SSZ  UTC; the list is refused from then on
// The list comes with a detached signature of its exact bytes. Each package section carries,
// besides the keys shown in the dialog, SHA256 (64 hex digits) and Bytes (the exact size).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ListFreshness {
    std::uint64_t serial = 0;
    std::int64_t expires = 0;  // seconds since 1970-01-01 UTC
};

// The freshness lines of the list's head, or nothing when either is missing or malformed.
std::optional<ListFreshness> ReadListFreshness(std::string_view list);

// A serial as written (decimal digits only, blanks around dropped); nothing otherwise.
std::optional<std::uint64_t> ParseSerial(std::string_view text);

enum class ListVerdict { Accepted, Unsigned, NoFreshness, Expired, Older };

// Whether the list may be used. `highestSerial`: the highest serial accepted before, if any;
// `now`: seconds since 1970-01-01 UTC. An equal serial is accepted (the same list fetched again).
ListVerdict JudgeList(std::string_view list, bool signatureHolds,
                      std::optional<std::uint64_t> highestSerial, std::int64_t now);

// What the list binds a package to.
struct PackageBinding {
    std::string sha256;  // 64 lower-case hex digits
    std::uint64_t bytes = 0;
};

// The binding from the texts of a section's SHA256 and Bytes keys; nothing when either is
// missing or malformed.
std::optional<PackageBinding> ReadPackageBinding(std::string_view sha256, std::string_view bytes);

// The keys of the PublisherCertificate setting: comma-separated, blanks around them dropped,
// empty parts left out.
std::vector<std::string> PublisherKeys(std::string_view setting);

// Where a file's detached signature lies: ".sig" added to the URL's path, before any query or
// fragment.
std::string SignatureUrl(std::string_view url);

// Seconds since 1970-01-01 UTC of a UTC calendar time; nothing for an invalid one.
std::optional<std::int64_t> UnixTime(int year, int month, int day, int hour, int minute,
                                     int second);
