#pragma once

// Plain reference model of GBK characters for the fuzz targets: a forward
// walk that marks where each character begins, written independently of
// base/AnsiText.

#include <string_view>
#include <vector>

namespace reference {

inline bool IsLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
inline bool IsTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// begins[i]: a character begins at byte i.
inline std::vector<bool> CharacterBegins(std::string_view text) {
  std::vector<bool> begins(text.size(), false);
  for (std::size_t i = 0; i < text.size();) {
    begins[i] = true;
    const bool pair = IsLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
                      IsTrail(static_cast<unsigned char>(text[i + 1]));
    i += pair ? 2 : 1;
  }
  return begins;
}

}  // namespace reference
