#include "capture/Naming.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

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

// Drops every occurrence of c that is a character of its own; true when any was.
bool RemoveCharacter(std::string& text, char c) {
  if (text.find(c) == std::string::npos) return false;
  std::size_t write = 0;
  for (std::size_t read = 0; read < text.size();) {
    const std::size_t length = ansi::CharLength(text, read);
    if (length == 2 || text[read] != c) {
      for (std::size_t i = 0; i < length; ++i) text[write++] = text[read + i];
    }
    read += length;
  }
  const bool removed = write < text.size();
  text.resize(write);
  return removed;
}

// One round removes the nine in order. Removing a character can join a lone
// lead byte to the byte after it and so shift the pairs behind it, turning a
// \ or | that was a second byte into a character of its own; more rounds
// remove those too.
void RemoveInRounds(std::string& title) {
  bool removed = true;
  while (removed) {
    removed = false;
    for (char c : kRemovedCharacters) removed = RemoveCharacter(title, c) || removed;
  }
}

// The nine removed in a single walk, which gives the same as the rounds as
// long as no removed character follows a lone lead byte; nothing otherwise.
std::optional<std::string> RemoveInOneWalk(std::string_view title) {
  std::string kept(title.size(), '\0');
  std::size_t write = 0;
  bool lastKeptIsLoneLead = false;
  for (std::size_t read = 0; read < title.size();) {
    const std::size_t length = ansi::CharLength(title, read);
    if (length == 1 && IsRemoved(title[read])) {
      if (lastKeptIsLoneLead) return std::nullopt;
    } else {
      title.copy(&kept[write], length, read);
      write += length;
      lastKeptIsLoneLead = length == 1 && ansi::IsLeadByte(static_cast<unsigned char>(title[read]));
    }
    read += length;
  }
  kept.resize(write);
  return kept;
}

std::string RemoveForbiddenCharacters(std::string_view title) {
  if (auto kept = RemoveInOneWalk(title)) return std::move(*kept);
  std::string text(title);
  RemoveInRounds(text);
  return text;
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
