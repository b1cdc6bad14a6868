#pragma once
// The bitmap that a bitmap drop hands to its handler: an owned GDI bitmap with its size and,
// when the source offered one, its own copy of the palette.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

#include "forms/Gdi.h"

using PaletteHandle = std::unique_ptr<std::remove_pointer_t<HPALETTE>, forms::GdiObjectDeleter>;

class TDropBitmap {
public:
    HBITMAP Handle() const { return bitmap_.get(); }
    HPALETTE Palette() const { return palette_.get(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return !bitmap_; }

    // Takes copies of a GDI bitmap (CF_BITMAP) and of its palette (may be null): the caller's
    // handles stay the caller's. Throws when the bitmap cannot be read or copied.
    void LoadFromClipboardFormat(HBITMAP bitmap, HPALETTE palette);
    // Loads a complete BMP file image (see dib::ReadLayout for what loads); throws otherwise.
    void LoadFromBmpFile(std::span<const std::uint8_t> image);

private:
    forms::BitmapHandle bitmap_;
    PaletteHandle palette_;
    int width_ = 0;
    int height_ = 0;
};
