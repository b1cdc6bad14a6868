#include "base/AnsiText.h"

namespace ansi {

namespace {

unsigned char ByteAt(std::string_view text, std::size_t pos) {
    return static_cast<unsigned char>(text[pos]);
}

// Whether pos begins a character, given that `known` (<= pos) begins one.
// Any byte outside the lead range ends a character, so only the run of
// lead-range bytes right before pos matters: its bytes pair up from its start
// (each of them is also a valid trail byte). An odd run leaves a lead byte
// right before pos, which takes pos as its second byte if it can.
bool BeginsCharacter(std::string_view text, std::size_t known, std::size_t pos) {
    std::size_t runStart = pos;
    while (runStart > known && IsGbkLeadByte(ByteAt(text, runStart - 1))) --runStart;
    const bool leadBeforePos = (pos - runStart) % 2 == 1;
    return !leadBeforePos || !IsTrailByte(ByteAt(text, pos));
}

}  // namespace

std::size_t CharLength(std::string_view text, std::size_t pos) {
    const bool pairs = IsGbkLeadByte(ByteAt(text, pos)) && pos + 1 < text.size() &&
                       IsTrailByte(ByteAt(text, pos + 1));
    return pairs ? 2 : 1;
}

std::size_t CountUnits(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos)) ++units;
    return units;
}

std::string_view CutToUnits(std::string_view text, std::size_t units) {
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < units && end < text.size(); ++taken) {
        end += CharLength(text, end);
    }
    return text.substr(0, end);
}

std::string_view CutToBytes(std::string_view text, std::size_t bytes) {
    return text.substr(0, bytes);
}

std::string_view Trim(std::string_view text) {
    const auto isBlank = [&](std::size_t pos) { return ByteAt(text, pos) <= 32; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(begin)) ++begin;
    while (end > begin && isBlank(end - 1)) --end;
    return text.substr(begin, end - begin);
}

std::size_t Find(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return std::string_view::npos;
    std::size_t known = 0;
    for (std::size_t hit = text.find(pattern); hit != std::string_view::npos;
         hit = text.find(pattern, hit + 1)) {
        if (BeginsCharacter(text, known, hit)) return hit;
        known = hit + 1;  // hit is a second byte, so the byte after it begins a character
    }
    return std::string_view::npos;
}

}  // namespace ansi
