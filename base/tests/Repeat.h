#pragma once

#include <string>
#include <string_view>

namespace fixtures {

// `piece` written `times` times in a row.
inline std::string Repeat(std::string_view piece, int times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

}  // namespace fixtures
