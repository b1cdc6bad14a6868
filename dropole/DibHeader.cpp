/*
 * Turns a packed bitmap into a BMP file image and checks such an image before its pixels are used.
 * FileHeaderFor computes the header to put in front of a block; ReadLayout takes the joined image
 * and works out where its parts lie. Both size the colour table with ColourTableSize, so the pixel
 * offset that one writes passes the check of the other.
 */
#include "dropole/DibHeader.h"

#include "base/LittleEndian.h"

namespace dib {
namespace {

using le::Read16;
using le::Read32;

// Info-header fields, as offsets into the header.
constexpr std::size_t kWidthAt = 4;
constexpr std::size_t kHeightAt = 8;
constexpr std::size_t kBitCountAt = 14;
constexpr std::size_t kCompressionAt = 16;

bool Loadable(std::uint16_t bitCount, std::uint32_t compression) {
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 24: return compression == kBiRgb;
    case 16:
    case 32: return compression == kBiRgb || compression == kBiBitfields;
    default: return false;
    }
}

}  // namespace

std::uint32_t ColourTableSize(std::uint16_t bitCount, std::uint32_t compression) {
    // Four bytes for each of 2^bitCount colours: 8 bits give 4 << 8 = 1024 bytes.
    if (bitCount <= 8) return 4u << bitCount;
    return (compression & 3) != 0 ? 12 : 0;
}

std::optional<FileHeader> FileHeaderFor(std::span<const std::uint8_t> block) {
    if (block.size() < kInfoHeaderSize) return std::nullopt;
    const std::uint32_t table =
        ColourTableSize(Read16(&block[kBitCountAt]), Read32(&block[kCompressionAt]));
    FileHeader header{};
    header[0] = 'B';
    header[1] = 'M';
    le::Write32(&header[2], static_cast<std::uint32_t>(block.size() + kFileHeaderSize));
    // For 8 bits per pixel this is 14 + 40 + 1024 = 1078.
    le::Write32(&header[10], static_cast<std::uint32_t>(kFileHeaderSize + kInfoHeaderSize + table));
    return header;
}

std::optional<Layout> ReadLayout(std::span<const std::uint8_t> image) {
    if (image.size() < kFileHeaderSize + kInfoHeaderSize || image[0] != 'B' || image[1] != 'M')
        return std::nullopt;
    const auto info = image.subspan(kFileHeaderSize);
    Layout layout{};
    layout.width = static_cast<std::int32_t>(Read32(&info[kWidthAt]));
    layout.height = static_cast<std::int32_t>(Read32(&info[kHeightAt]));
    layout.bitCount = Read16(&info[kBitCountAt]);
    layout.compression = Read32(&info[kCompressionAt]);
    // INT32_MIN is refused because its magnitude does not fit an int, and the loader takes the
    // absolute height.
    if (!Loadable(layout.bitCount, layout.compression) || layout.width <= 0 || layout.height == 0 ||
        layout.height == INT32_MIN)
        return std::nullopt;

    layout.infoSize = kInfoHeaderSize + ColourTableSize(layout.bitCount, layout.compression);
    layout.bitsOffset = Read32(&image[10]);
    // Rounds a row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, 12 bytes. In 64 bits neither this nor the product with the rows can overflow.
    const std::uint64_t stride = (std::uint64_t(layout.width) * layout.bitCount + 31) / 32 * 4;
    const std::uint64_t rows = static_cast<std::uint64_t>(
        layout.height < 0 ? -std::int64_t(layout.height) : layout.height);
    const std::uint64_t bitsSize = stride * rows;
    // The offset is compared with the image size before the subtraction, which would otherwise
    // wrap round.
    if (kFileHeaderSize + layout.infoSize > layout.bitsOffset || layout.bitsOffset > image.size() ||
        bitsSize > image.size() - layout.bitsOffset)
        return std::nullopt;
    layout.bitsSize = static_cast<std::size_t>(bitsSize);
    return layout;
}

}  // namespace dib
