// SanitizeTitle / TextFileTitle against a pass-by-pass model, with their
// invariants, and AvoidDeviceName's invariants, on arbitrary bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "capture/Naming.h"
#include "fuzz/ReferenceGbk.h"

namespace {

constexpr std::string_view kRemoved = "\\/:*?\"<>|";

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsSingleByteCharacter(const std::vector<bool>& begins, std::size_t i) {
  return begins[i] && (i + 1 == begins.size() || begins[i + 1]);
}

// Checks that title holds none of the nine as a character of its own and
// returns its number of characters (UTF-16 units).
std::size_t CheckCleanAndCount(std::string_view title) {
  const auto begins = reference::CharacterBegins(title);
  std::size_t units = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (!begins[i]) continue;
    ++units;
    Require(!IsSingleByteCharacter(begins, i) || kRemoved.find(title[i]) == std::string_view::npos);
  }
  return units;
}

// One removal pass after another in table order, in rounds until a round
// removes nothing; then the first `units` characters.
std::string ModelSanitize(std::string title, std::size_t units) {
  for (bool changed = true; changed;) {
    changed = false;
    for (char removed : kRemoved) {
      const auto begins = reference::CharacterBegins(title);
      std::string kept;
      for (std::size_t i = 0; i < title.size(); ++i) {
        const bool drop = IsSingleByteCharacter(begins, i) && title[i] == removed;
        changed = changed || drop;
        if (!drop) kept += title[i];
      }
      title = kept;
    }
  }
  const auto begins = reference::CharacterBegins(title);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (begins[i] && characters++ == units) return title.substr(0, i);
  }
  return title;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view title(reinterpret_cast<const char*>(data), size);

  const std::string sanitized = SanitizeTitle(title);
  Require(sanitized == ModelSanitize(std::string(title), 80));
  Require(CheckCleanAndCount(sanitized) <= 80);

  const std::string textTitle = TextFileTitle(title);
  Require(textTitle == ModelSanitize(std::string(title), 35));
  Require(CheckCleanAndCount(textTitle) <= 35);
  Require(sanitized.starts_with(textTitle));

  const std::string avoided = AvoidDeviceName(std::string(title));
  Require(!IsReservedDeviceName(avoided));
  Require(IsReservedDeviceName(title) ? avoided.size() == size + 1 : avoided == title);
  return 0;
}
