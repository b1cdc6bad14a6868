#pragma once
// Owned GDI and USER handles, colours and font descriptions.
#include <windows.h>

#include <memory>
#include <string>

namespace forms {

struct GdiObjectDeleter {
    void operator()(void* h) const {
        if (h) DeleteObject(static_cast<HGDIOBJ>(h));
    }
};
using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;
using BrushHandle = std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiObjectDeleter>;
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;

struct IconDeleter {
    void operator()(HICON h) const {
        if (h) DestroyIcon(h);
    }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// A colour is either a fixed RGB value or one of the system's colours, resolved when used
// so that a theme change is followed.
class Color {
public:
    static Color Rgb(BYTE r, BYTE g, BYTE b) { return Color(RGB(r, g, b), -1); }
    static Color System(int index) { return Color(0, index); }
    static Color Default() { return Color(0, -2); }
    bool IsDefault() const { return system_ == -2; }
    COLORREF Value() const { return system_ >= 0 ? GetSysColor(system_) : rgb_; }
    bool operator==(const Color&) const = default;

private:
    Color(COLORREF rgb, int system) : rgb_(rgb), system_(system) {}
    COLORREF rgb_;
    int system_;
};

// Named colours of the program's windows.
inline Color clMenuHighlight() { return Color::System(COLOR_MENUHILIGHT); }
inline Color clBtnFace() { return Color::System(COLOR_BTNFACE); }
inline Color clGradientActiveCaption() { return Color::System(COLOR_GRADIENTACTIVECAPTION); }
inline Color clWhite() { return Color::Rgb(255, 255, 255); }
inline Color clBlue() { return Color::Rgb(0, 0, 255); }
inline Color clTeal() { return Color::Rgb(0, 128, 128); }
inline Color clWindowText() { return Color::System(COLOR_WINDOWTEXT); }

struct FontSpec {
    std::string name = "MS Sans Serif";
    int height = 11;  // character height in pixels
    bool bold = false;
    Color color = clWindowText();
    BYTE charset = DEFAULT_CHARSET;
};

FontHandle CreateFontFrom(const FontSpec& spec);

}  // namespace forms
