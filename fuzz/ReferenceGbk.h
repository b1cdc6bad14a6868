#pragma once

// Plain reference model of code page 936 as the system decodes it, for the
// fuzz targets; written independently of base/AnsiText.
//
// A lead byte (0x81..0xFE) takes the byte after it whatever that byte is
// (unless it is a zero byte or there is none): the two decode to one UTF-16
// unit, a real character only when the second byte is a valid trail byte
// (0x40..0xFE, not 0x7F) and "?" otherwise. So E9 2E decodes to one "?" and
// the dot is gone. Every other byte is one unit.

#include <cstddef>
#include <string_view>
#include <vector>

namespace reference {

inline bool IsLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
inline bool IsTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

struct Character {
    std::size_t begin;
    std::size_t length;
    bool valid;  // false: the system decodes it to "?"
};

inline std::vector<Character> SystemCharacters(std::string_view text) {
    std::vector<Character> characters;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (!IsLead(b)) {
            characters.push_back({i, 1, true});
            ++i;
        } else if (i + 1 < text.size() && text[i + 1] != '\0') {
            characters.push_back({i, 2, IsTrail(static_cast<unsigned char>(text[i + 1]))});
            i += 2;
        } else {
            characters.push_back({i, 1, false});
            ++i;
        }
    }
    return characters;
}

}  // namespace reference
