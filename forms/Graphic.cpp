/*
 * Draws icons, bitmaps and texts straight into the DC that the owning form passes to Paint.
 * Setters change the content and call Invalidate; an automatically sized label also measures its
 * text again first. A label without its own font or colour takes the form's at drawing time.
 */
#include "forms/Graphic.h"

#include <algorithm>

#include "forms/Form.h"

namespace forms {

void Image::Create(Form& owner, const ControlArgs& args) { Attach(owner, args); }

void Image::SetIcon(HICON icon) {
    icon_ = icon;
    // An image holds either an icon or a bitmap; each setter drops the other, as Paint would
    // prefer the icon.
    bitmap_.reset();
    Invalidate();
}

void Image::LoadBitmapResource(const char* name) {
    // If loading fails the handle is null and the image is empty.
    bitmap_.reset(static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
    icon_ = nullptr;
    Invalidate();
}

void Image::Paint(HDC dc) {
    if (icon_) {
        DrawIconEx(dc, bounds_.left, bounds_.top, icon_, 0, 0, 0, nullptr, DI_NORMAL);
        return;
    }
    if (!bitmap_) return;
    BITMAP info{};
    GetObjectA(bitmap_.get(), sizeof info, &info);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap_.get());
    // Crops without scaling: a 64 by 64 bitmap in bounds of 40 by 100 is drawn 40 by 64.
    BitBlt(dc, bounds_.left, bounds_.top, std::min<int>(info.bmWidth, bounds_.width),
           std::min<int>(info.bmHeight, bounds_.height), source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

void Label::Create(Form& owner, const ControlArgs& args, bool autoSize) {
    caption_ = args.text;
    autoSize_ = autoSize;
    if (args.font) {
        font_ = CreateFontFrom(*args.font);
        color_ = args.font->color;
    }
    background_ = args.color;
    // FitToText measures with owner_ and the font, so both are set up before it runs.
    Attach(owner, args);
    if (autoSize_) FitToText();
}

void Label::SetCaption(const std::string& caption) {
    caption_ = caption;
    if (autoSize_) FitToText();
    Invalidate();
}

void Label::FitToText() {
    HDC dc = GetDC(owner_->Handle());
    HGDIOBJ old = SelectObject(dc, font_ ? font_.get() : owner_->FontHandleOf());
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT only measures. Without DT_WORDBREAK, only line breaks in the caption start new
    // lines.
    DrawTextA(dc, caption_.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(owner_->Handle(), dc);
    SetBounds({bounds_.left, bounds_.top, r.right, r.bottom});
}

void Label::Paint(HDC dc) {
    RECT r{bounds_.left, bounds_.top, bounds_.left + bounds_.width, bounds_.top + bounds_.height};
    if (background_) {
        BrushHandle brush(CreateSolidBrush(background_->Value()));
        FillRect(dc, &r, brush.get());
    }
    HGDIOBJ old = SelectObject(dc, font_ ? font_.get() : owner_->FontHandleOf());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color_ ? color_->Value() : owner_->Font().color.Value());
    DrawTextA(dc, caption_.c_str(), -1, &r, DT_NOPREFIX | DT_WORDBREAK);
    SelectObject(dc, old);
}

}  // namespace forms
