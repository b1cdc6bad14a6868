// The BMP file header put before a dropped packed DIB, and the layout read back from the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/LittleEndian.h"
#include "dropole/DibHeader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Nothing checks `at`, so the block must already hold the bytes written: two here, four in Put32.
void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) { le::Write16(&bytes[at], value); }
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) { le::Write32(&bytes[at], value); }
std::uint32_t Get32(const dib::FileHeader& header, std::size_t at) {
    return le::Read32(&header[at]);
}

// A packed DIB block of `size` bytes whose info header says 2x2 pixels at `bits` per pixel.
Bytes PackedDib(std::uint16_t bits, std::uint32_t compression, std::size_t size) {
    // The zero fill leaves the fields not set below, such as biClrUsed at 32, at zero. `size` must
    // be at least 20, because the last write covers bytes 16 to 19.
    Bytes block(size, 0);
    Put32(block, 0, 40);
    Put32(block, 4, 2);
    Put32(block, 8, 2);
    Put16(block, 12, 1);
    Put16(block, 14, bits);
    Put32(block, 16, compression);
    return block;
}

TEST(DibHeader, FileHeaderCountsColourTableAndWholeBlock) {
    struct Case {
        std::uint16_t bits;
        std::uint32_t compression;
        std::size_t blockSize;
        std::uint32_t offBits;
    };
    // The expected offset is 14 + 40 + colour table. At 8 bits the table is 256 entries of 4
    // bytes, giving 1078; compression 3 at 16 or 32 bits puts three 4-byte masks there instead,
    // giving 66. The 1-bit block ends with its table (40 + 8), so a header is made even when no
    // pixels follow.
    const Case cases[] =
        {
            {1, 0, 48, 62},    {4, 0, 120, 118}, {8, 0, 1100, 1078}, {24, 0, 56, 54},
            {16, 0, 48, 54},   {32, 3, 68, 66},  {32, 0, 56, 54},    {16, 3, 60, 66},
            {24, 0, 4096, 54},  // a block larger than its image: bfSize still counts all of it
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, compression " << c.compression);
        const Bytes block = PackedDib(c.bits, c.compression, c.blockSize);
        const auto header = dib::FileHeaderFor(block);
        ASSERT_TRUE(header);
        EXPECT_EQ((*header)[0], 'B');
        EXPECT_EQ((*header)[1], 'M');
        EXPECT_EQ(Get32(*header, 2), c.blockSize + 14);
        EXPECT_EQ(Get32(*header, 6), 0u);  // both reserved words
        EXPECT_EQ(Get32(*header, 10), c.offBits);
    }
}

// The offset stays 14 + 40 + 256 * 4 = 1078. Honouring both fields set here would give 14 + 124 +
// 16 * 4 = 202.
TEST(DibHeader, HeaderIsTakenAsFortyBytesWhateverItsSizeFieldSays) {
    Bytes block = PackedDib(8, 0, 1100);
    Put32(block, 0, 124);  // a version-5 header
    Put32(block, 32, 16);  // biClrUsed: 16 colours
    const auto header = dib::FileHeaderFor(block);
    ASSERT_TRUE(header);
    EXPECT_EQ(Get32(*header, 10), 1078u);
}

TEST(DibHeader, BlockShorterThanAnInfoHeaderGetsNone) {
    EXPECT_FALSE(dib::FileHeaderFor(PackedDib(24, 0, 39)));
    EXPECT_FALSE(dib::FileHeaderFor(Bytes{}));
    // Forty bytes are enough although no pixels follow; missing pixels are for ReadLayout to
    // refuse.
    EXPECT_TRUE(dib::FileHeaderFor(PackedDib(24, 0, 40)));
}

// Needs a block of at least 40 bytes, since the header is dereferenced unchecked. The inner copy
// returns the position after the header, so the block starts at byte 14.
Bytes FileImage(const Bytes& block) {
    const auto header = dib::FileHeaderFor(block);
    Bytes image(header->size() + block.size());
    std::copy(block.begin(), block.end(), std::copy(header->begin(), header->end(), image.begin()));
    return image;
}

TEST(DibHeader, LayoutOfAnImageBuiltFromABlock) {
    // 2x2 at 24 bits: rows of 8 bytes (6 padded to 4).
    const auto layout = dib::ReadLayout(FileImage(PackedDib(24, 0, 40 + 16)));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->width, 2);
    EXPECT_EQ(layout->height, 2);
    EXPECT_EQ(layout->bitCount, 24);
    EXPECT_EQ(layout->infoSize, 40u);
    EXPECT_EQ(layout->bitsOffset, 54u);
    EXPECT_EQ(layout->bitsSize, 16u);

    // Two colours take 8 bytes, so infoSize is 40 + 8 and the pixels start at 14 + 48. Each
    // 2-pixel row is padded to 4 bytes.
    const auto paletted = dib::ReadLayout(FileImage(PackedDib(1, 0, 40 + 8 + 8)));
    ASSERT_TRUE(paletted);
    EXPECT_EQ(paletted->infoSize, 48u);
    EXPECT_EQ(paletted->bitsOffset, 62u);
    EXPECT_EQ(paletted->bitsSize, 8u);
}

TEST(DibHeader, LayoutRefusesWhatCannotBeLoadedSafely) {
    struct Case {
        const char* what;
        Bytes block;
    };
    // A negative height still means two rows, so 16 bytes are needed and 15 are there.
    Bytes topDownTooShort = PackedDib(24, 0, 40 + 15);
    Put32(topDownTooShort, 8, static_cast<std::uint32_t>(-2));
    Bytes noWidth = PackedDib(24, 0, 40 + 16);
    Put32(noWidth, 4, 0);
    Bytes hugeWidth = PackedDib(32, 0, 40 + 16);
    Put32(hugeWidth, 4, 0x7FFFFFFF);
    // Pixel sizes of exactly 4 GiB: a 32-bit count wraps them to nothing.
    Bytes fourGiBRow = PackedDib(32, 0, 40 + 16);
    Put32(fourGiBRow, 4, 0x40000000);
    Put32(fourGiBRow, 8, 1);
    Bytes twoGiBRows = PackedDib(24, 0, 40 + 16);
    // Two such rows make 0x100000008 bytes, which 32 bits would cut to 8, a size that fits the 16
    // bytes present.
    Put32(twoGiBRows, 4, 0x2AAAAAAB);  // rows of 0x80000004 bytes
    Put32(twoGiBRows, 8, 2);
    // The run-length, bit-field and 2-bit blocks have room for table or masks and pixels, so their
    // format alone must get them refused.
    const Case cases[] = {
        {"pixels cut short", PackedDib(24, 0, 40 + 15)},
        {"top-down pixels cut short", topDownTooShort},
        {"colour table cut short", PackedDib(8, 0, 40 + 100)},
        {"run-length compression", PackedDib(8, 1, 40 + 1024 + 8)},
        {"bit fields at 24 bits", PackedDib(24, 3, 40 + 12 + 16)},
        {"2 bits per pixel", PackedDib(2, 0, 40 + 16 + 8)},
        {"no width", noWidth},
        {"width beyond the block", hugeWidth},
        {"one row of 4 GiB", fourGiBRow},
        {"two rows of 2 GiB", twoGiBRows},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(dib::ReadLayout(FileImage(c.block))) << c.what;
    }
    // This block loads in the layout test above, so only the changed signature can cause the
    // refusal.
    Bytes notBm = FileImage(PackedDib(24, 0, 56));
    notBm[0] = 'X';
    EXPECT_FALSE(dib::ReadLayout(notBm));
}

}  // namespace
