#include "capture/Naming.h"

#include <algorithm>
#include <array>

#include "base/AnsiText.h"

namespace {

constexpr std::string_view kRemovedCharacters = "\\/:*?\"<>|";
constexpr std::size_t kTitleUnits = 80;
constexpr std::size_t kTextFileTitleUnits = 35;

constexpr std::array<bool, 256> kIsRemoved = [] {
    std::array<bool, 256> table{};
    for (char c : kRemovedCharacters) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool IsRemoved(char c) { return kIsRemoved[static_cast<unsigned char>(c)]; }

// One walk drops the nine where they stand as characters of their own, and
// lead bytes without a valid trail byte behind them: the system would decode
// such a byte and the byte after it as one "?". Every lead byte left pairs
// with the byte after it, so dropping never joins bytes into a new pair.
std::string RemoveForbiddenCharacters(std::string_view title) {
    std::string kept;
    kept.reserve(title.size());
    for (std::size_t read = 0; read < title.size();) {
        const std::size_t length = ansi::CharLength(title, read);
        const char first = title[read];
        if (length == 2 ||
            (!ansi::IsGbkLeadByte(static_cast<unsigned char>(first)) && !IsRemoved(first)))
            kept.append(title.substr(read, length));
        read += length;
    }
    return kept;
}

void KeepUnits(std::string& title, std::size_t units) {
    title.resize(ansi::CutToUnits(title, units).size());
}

// What Windows compares with its device names: the part before the first dot,
// without trailing blanks.
std::string_view DeviceStem(std::string_view title) {
    const std::string_view stem = title.substr(0, title.find('.'));
    const std::size_t last = stem.find_last_not_of(' ');
    return stem.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool IsNumberedPort(std::string_view stem) {
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string SanitizeTitle(std::string_view title) {
    std::string sanitized = RemoveForbiddenCharacters(title);
    KeepUnits(sanitized, kTitleUnits);
    return sanitized;
}

std::string TextFileTitle(std::string_view title) {
    std::string sanitized = SanitizeTitle(title);
    KeepUnits(sanitized, kTextFileTitleUnits);
    return sanitized;
}

bool IsReservedDeviceName(std::string_view title) {
    static constexpr std::array<std::string_view, 4> kDevices = {"con", "prn", "aux", "nul"};
    const std::string stem = LowerAscii(DeviceStem(title));
    return std::ranges::find(kDevices, stem) != kDevices.end() || IsNumberedPort(stem);
}

std::string AvoidDeviceName(std::string title) {
    if (IsReservedDeviceName(title)) title.insert(DeviceStem(title).size(), 1, '_');
    return title;
}
