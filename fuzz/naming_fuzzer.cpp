// SanitizeTitle / TextFileTitle against a model, on arbitrary bytes: every
// name decodes in the system's code page to characters of their own (no "?"
// made of a stray lead byte and what follows it), holds none of the nine,
// and keeps within its length as the system counts it. Also
// AvoidDeviceName's invariants.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/Naming.h"
#include "fuzz/ReferenceGbk.h"

namespace {

constexpr std::string_view kRemoved = "\\/:*?\"<>|";

void Require(bool condition) {
    if (!condition) std::abort();
}

// Checks that the name is valid and clean as the system decodes it and
// returns its length in UTF-16 units.
std::size_t CheckValidCleanAndCount(std::string_view name) {
    const auto characters = reference::SystemCharacters(name);
    for (const auto& c : characters) {
        Require(c.valid);
        Require(c.length == 2 || kRemoved.find(name[c.begin]) == std::string_view::npos);
    }
    return characters.size();
}

// A lead byte without a valid trail byte goes; then the nine; then the first
// `units` characters.
std::string ModelSanitize(std::string_view title, std::size_t units) {
    std::string kept;
    for (std::size_t i = 0; i < title.size(); ++i) {
        const auto b = static_cast<unsigned char>(title[i]);
        if (reference::IsLead(b)) {
            if (i + 1 < title.size() &&
                reference::IsTrail(static_cast<unsigned char>(title[i + 1]))) {
                kept += title.substr(i, 2);
                ++i;
            }
        } else if (kRemoved.find(title[i]) == std::string_view::npos) {
            kept += title[i];
        }
    }
    const auto characters = reference::SystemCharacters(kept);
    return characters.size() <= units ? kept : kept.substr(0, characters[units].begin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view title(reinterpret_cast<const char*>(data), size);

    const std::string sanitized = SanitizeTitle(title);
    Require(CheckValidCleanAndCount(sanitized) <= 80);
    Require(sanitized == ModelSanitize(title, 80));

    const std::string textTitle = TextFileTitle(title);
    Require(CheckValidCleanAndCount(textTitle) <= 35);
    Require(textTitle == ModelSanitize(title, 35));
    Require(sanitized.starts_with(textTitle));

    const std::string avoided = AvoidDeviceName(std::string(title));
    Require(!IsReservedDeviceName(avoided));
    Require(IsReservedDeviceName(title) ? avoided.size() == size + 1 : avoided == title);
    return 0;
}
