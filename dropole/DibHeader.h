#pragma once
// BMP file images for packed device-independent bitmaps (CF_DIB: an info header, its colour
// table and the pixels in one block). Platform-free: fields are read and built byte by byte,
// little-endian, so this builds and is tested without the system's headers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dib {

inline constexpr std::size_t kFileHeaderSize = 14;
inline constexpr std::size_t kInfoHeaderSize = 40;
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiBitfields = 3;

using FileHeader = std::array<std::uint8_t, kFileHeaderSize>;

// Bytes between the info header and the pixels: four per colour up to 8 bits per pixel, the
// three bit-field masks when the compression asks for them (its low two bits), else none.
std::uint32_t ColourTableSize(std::uint16_t bitCount, std::uint32_t compression);

// The BITMAPFILEHEADER that goes before a packed DIB. `block` is the whole memory block as the
// system sizes it (maybe more than the image): bfSize counts all of it plus the header. The
// info header is taken as 40 bytes whatever its size field says, and biClrUsed is ignored.
// None for a block shorter than an info header.
std::optional<FileHeader> FileHeaderFor(std::span<const std::uint8_t> block);

// Where the parts of a BMP file image lie. The info header is read as 40 bytes at offset 14,
// followed by its colour table; the pixels start at bfOffBits.
struct Layout {
    std::int32_t width;
    std::int32_t height;  // negative for a top-down image
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::size_t infoSize;    // info header plus colour table
    std::size_t bitsOffset;  // bfOffBits
    std::size_t bitsSize;    // rows of 4-byte aligned pixels
};

// The layout of a BMP file image, or none unless it is one this program loads: "BM", 1, 4, 8,
// 16, 24 or 32 bits per pixel, uncompressed (or bit fields at 16 and 32 bits), a width and a
// height, and a colour table and pixels that lie inside the image.
std::optional<Layout> ReadLayout(std::span<const std::uint8_t> image);

}  // namespace dib
