#include "capture/PageTitle.h"

#include <bit>
#include <cstdint>

#include "base/AnsiText.h"

namespace {

// 1-based position of the first match of marker that lies before any zero
// byte, 0 when there is none. The first match in the whole source decides:
// any match before a zero byte would be at least as early. Looking for the
// zero byte only up to the match keeps a title near the top of a big page cheap.
std::ptrdiff_t PositionOf(std::string_view source, std::string_view marker) {
  const std::size_t offset = ansi::Find(source, marker);
  if (offset == std::string_view::npos) return 0;
  if (source.substr(0, offset + marker.size()).find('\0') != std::string_view::npos) return 0;
  return static_cast<std::ptrdiff_t>(offset) + 1;
}

// `count` bytes from the 1-based position `start`, clipped to the text.
std::string CopyClipped(std::string_view text, std::ptrdiff_t start, std::ptrdiff_t count) {
  const auto size = static_cast<std::ptrdiff_t>(text.size());
  const std::ptrdiff_t first = start < 1 ? 1 : start;
  if (first > size || count <= 0) return {};
  const std::ptrdiff_t length = count < size - first + 1 ? count : size - first + 1;
  return std::string(text.substr(static_cast<std::size_t>(first - 1),
                                 static_cast<std::size_t>(length)));
}

}  // namespace

std::string ExtractBetween(std::string_view source, std::string_view startMarker,
                           std::string_view endMarker) {
  const std::ptrdiff_t start =
      PositionOf(source, startMarker) + static_cast<std::ptrdiff_t>(startMarker.size());
  const std::ptrdiff_t end = PositionOf(source, endMarker);
  return CopyClipped(source, start, end - start);
}

bool LooksLikeUtf8(const char* bytes, std::size_t count) {
  int pending = 0;
  bool plain = true;
  for (std::size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte >= 0x80) plain = false;
    if (pending > 0) {
      if ((byte & 0xC0) != 0x80) return false;
      --pending;
    } else if (byte >= 0x80) {
      const int leadingOnes = std::countl_one(byte);
      if (leadingOnes == 1) return false;  // a continuation byte where a lead byte belongs
      pending = leadingOnes - 1;
    }
  }
  return pending == 0 && !plain;
}
