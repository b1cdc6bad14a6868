#pragma once
// Controls placed on a form. A windowed control owns a system window of its class and handles
// its own notifications; a graphic control is painted and hit-tested by its form.
#include <windows.h>

#include <optional>
#include <string>

#include "forms/Events.h"
#include "forms/Gdi.h"

namespace forms {

class Form;
class PopupMenu;

enum class Cursor { Default, Hand };

// Creation arguments; what is left out keeps its default.
struct ControlArgs {
    Rect bounds;
    std::string text;
    std::optional<FontSpec> font;  // the form's font when absent
    std::optional<Color> color;    // background; the control's own default when absent
    bool visible = true;
    bool tabStop = true;
    PopupMenu* popupMenu = nullptr;
    Cursor cursor = Cursor::Default;
};

class Control {
public:
    Control() = default;
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Form* Owner() const { return owner_; }
    const Rect& Bounds() const { return bounds_; }
    virtual void SetBounds(const Rect& bounds) { bounds_ = bounds; }
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible) { visible_ = visible; }

    PopupMenu* PopupMenuRef = nullptr;
    Event<MouseButton, ShiftState, int, int> OnMouseDown;
    NotifyEvent OnClick;
    // Fires before the context menu opens; a handler that sets `handled` keeps it shut.
    Event<Point, bool&> OnContextPopup;

    // Opens the context menu at a screen point, as a right click does.
    // Returns whether a menu opened or a handler took the click.
    bool ContextPopup(Point screen);

protected:
    Form* owner_ = nullptr;
    Rect bounds_;
    bool visible_ = true;
};

class WinControl : public Control {
public:
    ~WinControl() override;

    HWND Handle() const { return handle_; }
    std::string Text() const;
    virtual void SetText(const std::string& text);
    void SetBounds(const Rect& bounds) override;
    void SetVisible(bool visible) override;
    bool Enabled() const;
    void SetEnabled(bool enabled);
    void SetFocus();
    bool Focused() const;

    Event<WORD&, ShiftState> OnKeyDown;  // a handler may swallow the key by setting it to 0
    Event<char&> OnKeyPress;             // likewise for characters

    // Called by the form for messages that concern this control.
    virtual bool HandleCommand(WORD /*code*/) { return false; }
    virtual bool HandleNotify(NMHDR* /*header*/, LRESULT& /*result*/) { return false; }
    virtual void HandleScroll() {}
    // WM_CTLCOLOR*: fills in the brush and returns true when the control paints its own colours.
    bool HandleColor(HDC dc, HBRUSH& brush);

    // Finds the control object of a window created by this layer.
    static WinControl* FromHandle(HWND hwnd);

protected:
    void CreateHandle(Form& owner, const char* className, DWORD style, DWORD exStyle,
                      const ControlArgs& args);
    // Messages of the control's own window; return true when handled.
    virtual bool HandleOwnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void ApplyFont(const FontSpec& font);

    HWND handle_ = nullptr;
    FontHandle font_;
    std::optional<Color> textColor_;
    std::optional<Color> background_;
    BrushHandle backgroundBrush_;
    Cursor cursor_ = Cursor::Default;

private:
    static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    bool HandleInput(UINT msg, WPARAM wParam, LPARAM lParam);
};

class GraphicControl : public Control {
public:
    ~GraphicControl() override;
    void SetBounds(const Rect& bounds) override;
    void SetVisible(bool visible) override;
    virtual void Paint(HDC dc) = 0;

protected:
    void Attach(Form& owner, const ControlArgs& args);
    void Invalidate();
};

ShiftState CurrentShiftState();

}  // namespace forms
