#pragma once
// Little-endian fields of 2 and 4 bytes in file formats (zip records, BMP headers, drop blocks),
// read and written byte by byte: neither the host's byte order nor alignment matters.
#include <cstdint>

namespace le {

inline std::uint16_t Read16(const std::uint8_t* field) {
    return static_cast<std::uint16_t>(field[0] | field[1] << 8);
}

inline std::uint32_t Read32(const std::uint8_t* field) {
    return Read16(field) | static_cast<std::uint32_t>(Read16(field + 2)) << 16;
}

inline void Write16(std::uint8_t* field, std::uint16_t value) {
    field[0] = static_cast<std::uint8_t>(value & 0xFF);
    field[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void Write32(std::uint8_t* field, std::uint32_t value) {
    Write16(field, static_cast<std::uint16_t>(value & 0xFFFF));
    Write16(field + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace le
