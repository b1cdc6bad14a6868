// The BMP header built for a packed DIB and the layout read back from it, on arbitrary block
// bytes and sizes: every part the layout names lies inside the image, and the header follows
// its arithmetic.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/LittleEndian.h"
#include "dropole/DibHeader.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

std::uint32_t ReadU32(const dib::FileHeader& header, std::size_t at) {
    return le::Read32(&header[at]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> block(data, size);
    const auto header = dib::FileHeaderFor(block);
    Require(header.has_value() == (size >= dib::kInfoHeaderSize));
    if (!header) return 0;
    Require((*header)[0] == 'B' && (*header)[1] == 'M');
    Require(ReadU32(*header, 2) == size + dib::kFileHeaderSize);

    // The image as the drop builds it; a copy of exactly its size, so that any read past it shows.
    std::vector<std::uint8_t> image(header->begin(), header->end());
    image.insert(image.end(), block.begin(), block.end());
    const auto layout = dib::ReadLayout(image);
    if (!layout) return 0;
    Require(ReadU32(*header, 10) == layout->bitsOffset);
    Require(dib::kFileHeaderSize + layout->infoSize <= layout->bitsOffset);
    Require(layout->bitsOffset <= image.size() &&
            layout->bitsSize <= image.size() - layout->bitsOffset);
    Require(layout->width > 0 && layout->height != 0);
    volatile std::uint8_t sink = 0;
    for (std::size_t i = 0; i < layout->bitsSize; i += 61)
        sink = sink ^ image[layout->bitsOffset + i];
    if (layout->bitsSize > 0) sink = sink ^ image[layout->bitsOffset + layout->bitsSize - 1];
    return 0;
}
