#pragma once
// Controls without a window of their own: the form paints them, in the order they were
// created, and hands them the mouse presses that land on them.
#include <windows.h>

#include <string>

#include "forms/Control.h"

namespace forms {

// Shows an icon at its natural size, or a bitmap, from the top-left corner; nothing when empty.
// Where it shows nothing, what lies below shows through.
class Image : public GraphicControl {
public:
    void Create(Form& owner, const ControlArgs& args);
    // A shared icon (as LoadIcon gives), not destroyed here; null empties the image.
    void SetIcon(HICON icon);
    // A bitmap resource of the program by name; the image owns it.
    void LoadBitmapResource(const char* name);
    HICON Icon() const { return icon_; }
    bool Empty() const { return !icon_ && !bitmap_; }
    void Paint(HDC dc) override;

private:
    HICON icon_ = nullptr;
    BitmapHandle bitmap_;
};

// A text, on one or more lines, drawn over the form.
class Label : public GraphicControl {
public:
    // With `autoSize` the bounds follow the text; otherwise they are the given ones.
    void Create(Form& owner, const ControlArgs& args, bool autoSize);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    void Paint(HDC dc) override;

private:
    void FitToText();
    std::string caption_;
    FontHandle font_;
    std::optional<Color> color_;
    std::optional<Color> background_;
    bool autoSize_ = false;
};

}  // namespace forms
