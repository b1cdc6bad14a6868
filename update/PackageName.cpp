#include "update/PackageName.h"

#include <algorithm>
#include <iterator>

#include "base/AnsiText.h"

namespace {

constexpr std::string_view kProgramFiles[] = {"setdate.ini",  "update.ini",       "tmp.ini",
                                              "banben.rt",    "$del$.bat",        "txttmp.tmp",
                                              "Quorvane.tmp", "Quorvane.tmp.sig", "Talvoren.exe"};

// The name Windows opens: trailing dots and blanks dropped, single-byte letters in lower case.
std::string ResolvedName(std::string_view name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    std::string resolved;
    for (std::size_t pos = 0; pos < name.size(); pos += ansi::CharLength(name, pos)) {
        const std::string_view character = name.substr(pos, ansi::CharLength(name, pos));
        const char c = character[0];
        if (character.size() == 1 && c >= 'A' && c <= 'Z') {
            resolved += static_cast<char>(c - 'A' + 'a');
        } else {
            resolved += character;
        }
    }
    return resolved;
}

bool IsPathCharacter(char c) { return c == '\\' || c == '/' || c == ':'; }

bool HoldsPathCharacter(std::string_view name) {
    for (std::size_t pos = 0; pos < name.size(); pos += ansi::CharLength(name, pos)) {
        if (ansi::CharLength(name, pos) == 1 && IsPathCharacter(name[pos])) return true;
    }
    return false;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && !HoldsPathCharacter(name);
}

std::string InstalledSectionName(std::string_view name) {
    std::string section(name);
    std::replace(section.begin(), section.end(), '.', '_');
    return section;
}

bool IsProgramFileName(std::string_view name, const std::vector<std::string>& runningNames) {
    const std::string resolved = ResolvedName(name);
    const auto same = [&resolved](std::string_view own) { return ResolvedName(own) == resolved; };
    return std::any_of(std::begin(kProgramFiles), std::end(kProgramFiles), same) ||
           std::any_of(runningNames.begin(), runningNames.end(), same);
}

std::string_view FileNamePart(std::string_view path) {
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < path.size(); pos += ansi::CharLength(path, pos)) {
        if (path[pos] == '\\' || path[pos] == '/') start = pos + 1;
    }
    return path.substr(start);
}
