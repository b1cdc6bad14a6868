/*
 * Fills a TDropBitmap with GDI objects of its own, from a clipboard bitmap handle or from a BMP
 * file image. Both loaders build the new bitmap in a local handle and set the members last, so a
 * load that throws leaves the earlier bitmap, palette and size as they were.
 */
#include "dropole/DropBitmap.h"

#include <cstring>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "dropole/DibHeader.h"

namespace {

PaletteHandle CopyPalette(HPALETTE palette) {
    // Without a buffer the call just returns the number of entries, which sizes the one below.
    const UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
    // LOGPALETTE ends in a one-entry array; room for all entries follows it.
    std::vector<std::uint8_t> buffer(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
    auto* logical = reinterpret_cast<LOGPALETTE*>(buffer.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = static_cast<WORD>(count);
    GetPaletteEntries(palette, 0, count, logical->palPalEntry);
    PaletteHandle copy(CreatePalette(logical));
    if (!copy) throw std::runtime_error("无法复制调色板");
    return copy;
}

}  // namespace

void TDropBitmap::LoadFromClipboardFormat(HBITMAP bitmap, HPALETTE palette) {
    BITMAP info{};
    if (!GetObjectA(bitmap, sizeof info, &info)) throw std::runtime_error("拖放的位图无效");
    // Zero width and height keep the source's size, and zero flags leave the original undeleted.
    forms::BitmapHandle copy(static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0)));
    if (!copy) throw std::runtime_error("无法复制位图");
    // CopyPalette may throw, so it runs before any member has changed.
    palette_ = palette ? CopyPalette(palette) : PaletteHandle();
    bitmap_ = std::move(copy);
    width_ = info.bmWidth;
    height_ = info.bmHeight;
}

void TDropBitmap::LoadFromBmpFile(std::span<const std::uint8_t> image) {
    const auto layout = dib::ReadLayout(image);
    if (!layout) throw std::runtime_error("位图数据无效");

    // A copy of the info header and colour table, aligned for the system, read as a plain
    // 40-byte header whose colour count is the full table.
    std::vector<DWORD> info((layout->infoSize + sizeof(DWORD) - 1) / sizeof(DWORD));
    // ReadLayout has checked that these bytes lie inside the image; the vector rounds up to whole
    // DWORDs.
    std::memcpy(info.data(), image.data() + dib::kFileHeaderSize, layout->infoSize);
    auto* header = reinterpret_cast<BITMAPINFO*>(info.data());
    header->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // Zero stands for the full table; a larger count from the source could send the system past
    // the end of `info`.
    header->bmiHeader.biClrUsed = 0;

    void* bits = nullptr;
    forms::BitmapHandle bitmap(
        CreateDIBSection(nullptr, header, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) throw std::runtime_error("无法创建位图");
    std::memcpy(bits, image.data() + layout->bitsOffset, layout->bitsSize);

    // A BMP image brings no separate palette, so one from an earlier load must not stay.
    palette_.reset();
    bitmap_ = std::move(bitmap);
    width_ = layout->width;
    height_ = std::abs(layout->height);
}
