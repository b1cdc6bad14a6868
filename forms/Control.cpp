/*
 * Turns system child windows and windowless drawn areas into controls whose events the program can
 * handle. A window-backed control is created under its form, then subclassed, so that each message
 * passes through its handlers first and goes on to the system's own procedure unless one of them
 * reports it handled. Errors thrown on that path end in the application's guard, not in the
 * system's calling code. A graphic control has no window: it enters itself in the form's list and
 * shows changes by invalidating its rectangle of the form.
 */
#include "forms/Control.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <algorithm>
#include <stdexcept>

#include "forms/Application.h"
#include "forms/Form.h"
#include "forms/Menu.h"

namespace forms {

namespace {
constexpr UINT_PTR kSubclassId = 1;
constexpr char kControlProperty[] = "TalvorenControl";

MouseButton ButtonOf(UINT msg) {
    switch (msg) {
    case WM_RBUTTONDOWN: return MouseButton::Right;
    case WM_MBUTTONDOWN: return MouseButton::Middle;
    default: return MouseButton::Left;
    }
}

Point ScreenPointOf(LPARAM lParam) {
    Point p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (p.x == -1 && p.y == -1) {  // from the keyboard: open at the cursor
        POINT cursor;
        GetCursorPos(&cursor);
        p = {cursor.x, cursor.y};
    }
    return p;
}
}  // namespace

// GetKeyState answers as of the last message taken from the queue, so the state matches the input
// being handled, not the keys held at this instant.
ShiftState CurrentShiftState() {
    auto down = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
    return {down(VK_SHIFT),   down(VK_CONTROL), down(VK_MENU),
            down(VK_LBUTTON), down(VK_RBUTTON), down(VK_MBUTTON)};
}

// The event comes first and can replace the menu by setting `handled`. False, with neither handler
// nor menu, lets the message go on to default processing.
bool Control::ContextPopup(Point screen) {
    bool handled = false;
    OnContextPopup(screen, handled);
    if (handled) return true;
    if (!PopupMenuRef) return false;
    PopupMenuRef->Popup(screen.x, screen.y);
    return true;
}

// --- WinControl -----------------------------------------------------------------------

WinControl::~WinControl() {
    // handle_ is already null if the system destroyed the window first. The subclass goes before
    // DestroyWindow, so that the messages it sends no longer reach an object being destroyed.
    if (handle_ && IsWindow(handle_)) {
        RemoveWindowSubclass(handle_, &WinControl::SubclassProc, kSubclassId);
        RemovePropA(handle_, kControlProperty);
        DestroyWindow(handle_);
    }
}

void WinControl::CreateHandle(Form& owner, const char* className, DWORD style, DWORD exStyle,
                              const ControlArgs& args) {
    owner_ = &owner;
    bounds_ = args.bounds;
    visible_ = args.visible;
    PopupMenuRef = args.popupMenu;
    cursor_ = args.cursor;
    style |= WS_CHILD | WS_CLIPSIBLINGS;
    if (args.visible) style |= WS_VISIBLE;
    if (args.tabStop) style |= WS_TABSTOP;
    handle_ = CreateWindowExA(exStyle, className, args.text.c_str(), style, bounds_.left,
                              bounds_.top, bounds_.width, bounds_.height, owner.Handle(), nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    if (!handle_) throw std::runtime_error(std::string("无法创建控件: ") + className);
    // Messages sent during CreateWindowExA come before this and raise no events.
    SetWindowSubclass(handle_, &WinControl::SubclassProc, kSubclassId,
                      reinterpret_cast<DWORD_PTR>(this));
    SetPropA(handle_, kControlProperty, this);
    // Must be set before ApplyFont, which reads textColor_ to decide whether the theme stays on.
    if (args.font) textColor_ = args.font->color;
    background_ = args.color;
    ApplyFont(args.font ? *args.font : owner.Font());
}

void WinControl::ApplyFont(const FontSpec& font) {
    font_ = CreateFontFrom(font);
    // WM_SETFONT hands over no ownership, so font_ must live as long as the control draws with it.
    SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
    // A themed button ignores the colours it is given; these controls keep their own look.
    if (textColor_ && *textColor_ != clWindowText()) SetWindowTheme(handle_, L"", L"");
}

WinControl* WinControl::FromHandle(HWND hwnd) {
    return hwnd ? static_cast<WinControl*>(GetPropA(hwnd, kControlProperty)) : nullptr;
}

std::string WinControl::Text() const {
    int length = GetWindowTextLengthA(handle_);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int copied = GetWindowTextA(handle_, text.data(), length + 1);
    // Drops the room for the terminating zero: for a length of 5, 6 bytes are reserved and 5 kept.
    // A failed or empty read gives an empty string.
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text;
}

void WinControl::SetText(const std::string& text) { SetWindowTextA(handle_, text.c_str()); }

void WinControl::SetBounds(const Rect& bounds) {
    bounds_ = bounds;
    MoveWindow(handle_, bounds.left, bounds.top, bounds.width, bounds.height, TRUE);
}

void WinControl::SetVisible(bool visible) {
    visible_ = visible;
    ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}

bool WinControl::Enabled() const { return IsWindowEnabled(handle_) != FALSE; }
void WinControl::SetEnabled(bool enabled) { EnableWindow(handle_, enabled ? TRUE : FALSE); }
void WinControl::SetFocus() { ::SetFocus(handle_); }
bool WinControl::Focused() const { return GetFocus() == handle_; }

// False leaves the system's colours alone. The brush handed out still belongs to this control, so
// the caller must not delete it.
bool WinControl::HandleColor(HDC dc, HBRUSH& brush) {
    if (!textColor_ && !background_) return false;
    if (textColor_) SetTextColor(dc, textColor_->Value());
    Color back = background_ ? *background_ : owner_->BackColor();
    SetBkColor(dc, back.Value());
    if (!backgroundBrush_) backgroundBrush_.reset(CreateSolidBrush(back.Value()));
    brush = backgroundBrush_.get();
    return true;
}

bool WinControl::HandleInput(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        OnMouseDown(ButtonOf(msg), CurrentShiftState(), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        // Unhandled on purpose: the window still needs the click for its own work, such as taking
        // the focus or being pressed.
        return false;
    case WM_KEYDOWN: {
        WORD key = static_cast<WORD>(wParam);
        ShiftState shift = CurrentShiftState();
        OnKeyDown(key, shift);
        if (key && PopupMenuRef && PopupMenuRef->RunShortCut(key, shift)) key = 0;
        // Only zero swallows the key; any other change is ignored, since the original wParam
        // travels on. The character may still arrive, because the message loop translates a key
        // before dispatching it.
        return key == 0;
    }
    default: return false;
    }
}

bool WinControl::HandleOwnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
    case WM_CHAR: {
        char c = static_cast<char>(wParam);
        OnKeyPress(c);
        if (c == static_cast<char>(wParam)) return false;
        // A replaced character goes straight to the window's own procedure, so a comma turned into
        // a point is entered as a point; zero enters nothing. Without the unsigned cast, a byte
        // such as 0xE9 would be sign-extended into a huge wParam.
        if (c != 0) result = DefSubclassProc(handle_, msg, static_cast<unsigned char>(c), lParam);
        return true;
    }
    case WM_CONTEXTMENU: return ContextPopup(ScreenPointOf(lParam));
    case WM_SETCURSOR:
        if (cursor_ != Cursor::Hand) return false;
        SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND)));
        result = TRUE;
        return true;
    default: return HandleInput(msg, wParam, lParam);
    }
}

LRESULT CALLBACK WinControl::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR id, DWORD_PTR ref) {
    auto* self = reinterpret_cast<WinControl*>(ref);
    LRESULT result = 0;
    bool handled = false;
    // If a handler throws, `handled` stays false and the message gets its default processing.
    App().Guard([&] { handled = self->HandleOwnMessage(msg, wParam, lParam, result); });
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, &WinControl::SubclassProc, id);
        RemovePropA(hwnd, kControlProperty);
        // WM_NCDESTROY is the last message of a window; clearing the handle keeps the destructor
        // from touching it again.
        self->handle_ = nullptr;
    }
    return handled ? result : DefSubclassProc(hwnd, msg, wParam, lParam);
}

// --- GraphicControl ---------------------------------------------------------------------

GraphicControl::~GraphicControl() {
    // Null if never attached; otherwise the form must still be alive here. Both its list and
    // pressed_ hold bare pointers, which would dangle if left.
    if (!owner_) return;
    auto& list = owner_->graphics_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (owner_->pressed_ == this) owner_->pressed_ = nullptr;
}

void GraphicControl::Attach(Form& owner, const ControlArgs& args) {
    owner_ = &owner;
    bounds_ = args.bounds;
    visible_ = args.visible;
    PopupMenuRef = args.popupMenu;
    owner.graphics_.push_back(this);
    Invalidate();
}

void GraphicControl::SetBounds(const Rect& bounds) {
    // Both places need repainting: moving a control 20 wide from left 10 to 50 invalidates 10 to
    // 30, then 50 to 70.
    Invalidate();
    bounds_ = bounds;
    Invalidate();
}

void GraphicControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    Invalidate();
}

void GraphicControl::Invalidate() {
    // The handle check matters: InvalidateRect with a null window would repaint every window on
    // the screen.
    if (!owner_ || !owner_->Handle()) return;
    RECT r{bounds_.left, bounds_.top, bounds_.left + bounds_.width, bounds_.top + bounds_.height};
    InvalidateRect(owner_->Handle(), &r, FALSE);
}

}  // namespace forms
