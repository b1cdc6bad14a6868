#include "update/PackageName.h"

#include <algorithm>

#include "base/AnsiText.h"

namespace {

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
