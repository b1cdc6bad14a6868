/*
 * Creates top-level windows, runs them modally and turns their messages into events. CreateForm
 * passes the object to WndProc in the creation data; from WM_NCCREATE on, the window's user data
 * holds that pointer, and messages go to Dispatch inside App().Guard. There a handler set with
 * OnMessage comes first, then the built-in cases, then RouteToControl for notifications from child
 * windows; what stays unhandled goes to DefWindowProcA. Graphic controls have no window, so
 * painting and mouse hits reach them through the list graphics_. CreateForm has to run before the
 * methods that use handle_.
 */
#include "forms/Form.h"

#include <windowsx.h>

#include <stdexcept>
#include <utility>

#include "forms/Application.h"

namespace forms {

namespace {

constexpr char kFormClass[] = "TalvorenForm";

void RegisterFormClass(WNDPROC proc) {
    static bool registered = false;
    if (registered) return;
    // The background brush stays null: Dispatch answers WM_ERASEBKGND itself and Paint fills the
    // client area.
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = kFormClass;
    RegisterClassA(&wc);
    registered = true;
}

RECT WindowRectOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// Re-enables the windows a modal run disabled, whatever way the run ends.
class DisabledWindows {
public:
    explicit DisabledWindows(HWND keep) : keep_(keep) {
        EnumThreadWindows(GetCurrentThreadId(), &DisabledWindows::Disable,
                          reinterpret_cast<LPARAM>(this));
    }
    ~DisabledWindows() {
        for (HWND hwnd : windows_) EnableWindow(hwnd, TRUE);
    }
    // A copy would enable the same windows again at the end of its own life.
    DisabledWindows(const DisabledWindows&) = delete;
    DisabledWindows& operator=(const DisabledWindows&) = delete;

private:
    static BOOL CALLBACK Disable(HWND hwnd, LPARAM self) {
        auto* me = reinterpret_cast<DisabledWindows*>(self);
        // Windows that are already disabled stay off the list, so a nested run keeps the outer
        // one's work: if the outer run disabled A, the inner run skips A and leaves it disabled
        // when it ends.
        if (hwnd != me->keep_ && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
            EnableWindow(hwnd, FALSE);
            me->windows_.push_back(hwnd);
        }
        return TRUE;
    }
    HWND keep_;
    std::vector<HWND> windows_;
};

}  // namespace

Form::~Form() {
    // The members still exist here, which matters because DestroyWindow sends its messages through
    // WndProc before it returns.
    if (handle_ && IsWindow(handle_)) DestroyWindow(handle_);
}

// Builds the window hidden; Show, Reveal or ShowModal makes it visible. Colour and font are set
// first because CreateWindowExA already sends messages to WndProc before it returns. Throws when
// the window can't be created.
void Form::CreateForm(const FormArgs& args) {
    App().Initialize();
    RegisterFormClass(&Form::WndProc);
    color_ = args.color;
    font_ = args.font;
    fontHandle_ = CreateFontFrom(font_);

    DWORD style = WS_CLIPCHILDREN;
    style |= args.border == BorderStyle::None ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    DWORD exStyle = args.stayOnTop ? WS_EX_TOPMOST : 0;
    RECT r{args.bounds.left, args.bounds.top, args.bounds.left + args.bounds.width,
           args.bounds.top + args.bounds.height};
    if (args.boundsAreClient) {
        // Grows the client size to the outer size, then moves the result back to the requested
        // corner. With a frame of 8 pixels and 31 at the top, a 300 by 200 client at (100, 100)
        // becomes (92, 69)-(408, 308), and after the shift (100, 100)-(416, 339).
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
        OffsetRect(&r, args.bounds.left - r.left, args.bounds.top - r.top);
    }
    handle_ = CreateWindowExA(exStyle, kFormClass, args.caption.c_str(), style, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, App().Handle(), nullptr,
                              GetModuleHandleA(nullptr), this);
    if (!handle_) throw std::runtime_error("无法创建窗口: " + args.caption);
    HICON icon = args.icon ? args.icon : App().Icon();
    SendMessageA(handle_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageA(handle_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

int Form::Left() const { return WindowRectOf(handle_).left; }
int Form::Top() const { return WindowRectOf(handle_).top; }
int Form::Width() const {
    RECT r = WindowRectOf(handle_);
    return r.right - r.left;
}
int Form::Height() const {
    RECT r = WindowRectOf(handle_);
    return r.bottom - r.top;
}

void Form::SetWidth(int width) { SetBounds({Left(), Top(), width, Height()}); }
void Form::SetHeight(int height) { SetBounds({Left(), Top(), Width(), height}); }

void Form::SetBounds(const Rect& outer) {
    SetWindowPos(handle_, nullptr, outer.left, outer.top, outer.width, outer.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect Form::ClientRect() const {
    RECT r{};
    GetClientRect(handle_, &r);
    return {0, 0, r.right, r.bottom};
}

std::string Form::Caption() const {
    // Longer captions are cut to 511 bytes, leaving room for the terminating null.
    char buffer[512] = {};
    GetWindowTextA(handle_, buffer, sizeof buffer);
    return buffer;
}

void Form::SetCaption(const std::string& caption) { SetWindowTextA(handle_, caption.c_str()); }

void Form::SetColor(Color color) {
    color_ = color;
    // No erase is requested, as Paint covers the whole client area with the new colour.
    InvalidateRect(handle_, nullptr, FALSE);
}

void Form::SetAlphaBlend(bool on) {
    alphaBlend_ = on;
    LONG exStyle = GetWindowLongA(handle_, GWL_EXSTYLE);
    if (on) {
        SetWindowLongA(handle_, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
        // A window that has just become layered isn't shown until its attributes are set; 255 is
        // full opacity.
        SetLayeredWindowAttributes(handle_, 0, 255, LWA_ALPHA);
    } else {
        SetWindowLongA(handle_, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);
        // The frame and the child windows need a fresh drawing too once the window is no longer
        // layered.
        RedrawWindow(handle_, nullptr, nullptr,
                     RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
    }
}

bool Form::Visible() const { return IsWindowVisible(handle_) != FALSE; }

void Form::Show() {
    // Reading the flag also clears it, so just one Show after Reveal takes the full path on a
    // visible window. Otherwise a visible window only comes forward, without OnShow.
    const bool revealed = std::exchange(revealed_, false);
    if (Visible() && !revealed) {
        BringToFront();
        return;
    }
    OnShow();
    ShowWindow(handle_, SW_SHOW);
    if (revealed) BringToFront();  // showing a visible window activates nothing
    UpdateWindow(handle_);
}

// A revealed form counts as visible, so ShowModal throws for it until it is hidden.
void Form::Reveal() {
    ShowWindow(handle_, SW_SHOWNA);
    UpdateWindow(handle_);
    revealed_ = true;
}

void Form::Hide() { ShowWindow(handle_, SW_HIDE); }

// Returns the result set during the run, mrCancel when the form was closed or hidden, or mrNone
// when the message loop ended first. The result is reset before Show, so an OnShow handler can set
// one and end the run before any message is handled.
int Form::ShowModal() {
    if (Visible() || modal_) throw std::runtime_error("无法将可见窗口设为模态窗口");
    modalResult_ = mrNone;
    const HWND activeBefore = GetActiveWindow();
    {
        // The inner block ends before activation is handed back, because the earlier window must
        // be enabled again by then.
        DisabledWindows others(handle_);
        modal_ = true;
        Show();
        while (modalResult_ == mrNone && !App().Terminated() && App().HandleMessage()) {
            if (!Visible()) modalResult_ = mrCancel;
        }
        modal_ = false;
    }
    // Hidden while its owner is still disabled, the dialog would hand activation to another
    // program.
    if (activeBefore && IsWindow(activeBefore)) SetActiveWindow(activeBefore);
    Hide();
    return modalResult_;
}

// In a modal run OnClose isn't raised; setting the result makes the loop in ShowModal stop.
// Otherwise OnClose may change the proposed action. Only None is told apart afterwards: Hide and
// Free both hide the window, and for the main form both lead to Terminate.
void Form::Close() {
    if (modal_) {
        modalResult_ = mrCancel;
        return;
    }
    bool isMain = App().MainForm() == this;
    CloseAction action = isMain ? CloseAction::Free : CloseAction::Hide;
    OnClose(action);
    if (action == CloseAction::None) return;
    Hide();
    if (isMain) App().Terminate();
}

void Form::BringToFront() {
    SetForegroundWindow(handle_);
    App().BringAsideBoxForward();
}

bool Form::ActivationIsTheProgramsOwn(HWND previous) {
    if (!activatedBefore_) {
        activatedBefore_ = true;
        return true;
    }
    // WM_ACTIVATE names the window losing activation; a null handle or one of another process
    // means the user came from outside the program.
    DWORD process = 0;
    return previous && GetWindowThreadProcessId(previous, &process) &&
           process == GetCurrentProcessId();
}

void Form::BeginSystemDrag() {
    if (MoveLoop) {
        MoveLoop();
        return;
    }
    // The system's move loop takes the mouse capture itself, so a capture still held from the
    // press is given up first.
    ReleaseCapture();
    SendMessageA(handle_, WM_SYSCOMMAND, 0xF012, 0);  // SC_MOVE with the caption hit code
}

// A second handler for the same number replaces the first.
void Form::OnMessage(UINT msg, std::function<void(Message&)> handler) {
    messageHandlers_[msg] = std::move(handler);
}

GraphicControl* Form::GraphicAt(Point client) const {
    // Searches against the paint order, so that of two overlapping controls the one drawn later,
    // and seen on top, is found.
    for (auto it = graphics_.rbegin(); it != graphics_.rend(); ++it)
        if ((*it)->Visible() && (*it)->Bounds().Contains(client)) return *it;
    return nullptr;
}

LRESULT CALLBACK Form::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Form* self;
    // WM_NCCREATE carries the pointer given to CreateWindowExA. Messages sent before it, such as
    // WM_GETMINMAXINFO, find no pointer yet and get default handling below.
    if (msg == WM_NCCREATE) {
        self = static_cast<Form*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        self->handle_ = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<Form*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    }
    if (!self) return DefWindowProcA(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    bool handled = false;
    App().Guard([&] { handled = self->Dispatch(msg, wParam, lParam, result); });
    // This is the window's last message. Clearing both links keeps the destructor from using a
    // dead handle.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        self->handle_ = nullptr;
    }
    return handled ? result : DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool Form::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // A registered handler replaces the built-in case and the default processing as well; for
    // WM_CLOSE, say, Close wouldn't run.
    if (auto it = messageHandlers_.find(msg); it != messageHandlers_.end()) {
        Message m{msg, wParam, lParam};
        it->second(m);
        result = m.Result;
        return true;
    }
    switch (msg) {
    case WM_ERASEBKGND:
        result = 1;  // painted whole in WM_PAINT, without flicker
        return true;
    case WM_PAINT: Paint(); return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // the second press of a quick pair is a press all the same
        MouseDown(MouseButton::Left, lParam);
        return true;
    case WM_RBUTTONDOWN: MouseDown(MouseButton::Right, lParam); return false;
    case WM_MBUTTONDOWN: MouseDown(MouseButton::Middle, lParam); return true;
    case WM_LBUTTONUP: MouseUp(lParam); return true;
    // DefWindowProcA makes this message out of WM_RBUTTONUP, so that one must stay unhandled for a
    // right click to get here.
    case WM_CONTEXTMENU: ContextMenu(lParam); return true;
    case WM_ACTIVATE:
        result = DefWindowProcA(handle_, msg, wParam, lParam);  // focus first, then the handler
        // The activation test comes second because it uses up the "first time" flag, which a
        // deactivation must not do.
        if (LOWORD(wParam) != WA_INACTIVE &&
            ActivationIsTheProgramsOwn(reinterpret_cast<HWND>(lParam)))
            OnActivate();
        return true;
    case WM_ACTIVATEAPP: App().NotifyActivateApp(wParam != FALSE); return false;
    case WM_CLOSE: Close(); return true;
    default: return RouteToControl(msg, wParam, lParam, result);
    }
}

// Child windows report to their parent, so the sender's handle is mapped back to its control.
// False leaves the message to DefWindowProcA.
bool Form::RouteToControl(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
    case WM_COMMAND:
        if (auto* control = WinControl::FromHandle(reinterpret_cast<HWND>(lParam)))
            return control->HandleCommand(HIWORD(wParam));
        return false;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (auto* control = WinControl::FromHandle(header->hwndFrom))
            return control->HandleNotify(header, result);
        return false;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (auto* control = WinControl::FromHandle(reinterpret_cast<HWND>(lParam))) {
            control->HandleScroll();
            return true;
        }
        return false;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX: {
        auto* control = WinControl::FromHandle(reinterpret_cast<HWND>(lParam));
        HBRUSH brush = nullptr;
        // On false the system's default brush is used.
        if (!control || !control->HandleColor(reinterpret_cast<HDC>(wParam), brush)) return false;
        result = reinterpret_cast<LRESULT>(brush);
        return true;
    }
    default: return false;
    }
}

void Form::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(handle_, &ps);
    RECT client{};
    GetClientRect(handle_, &client);
    HDC memory = CreateCompatibleDC(dc);
    // The bitmap is made from the window's DC: a new memory DC holds a monochrome bitmap, and one
    // compatible with it would lose the colours.
    HBITMAP canvas = CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(memory, canvas);
    BrushHandle back(CreateSolidBrush(color_.Value()));
    FillRect(memory, &client, back.get());
    HGDIOBJ oldFont = SelectObject(memory, fontHandle_.get());
    for (GraphicControl* graphic : graphics_)
        if (graphic->Visible()) graphic->Paint(memory);
    SelectObject(memory, oldFont);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // A bitmap can't be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(memory, oldBitmap);
    DeleteObject(canvas);
    DeleteDC(memory);
    EndPaint(handle_, &ps);
}

void Form::MouseDown(MouseButton button, LPARAM lParam) {
    Point p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ShiftState shift = CurrentShiftState();
    GraphicControl* graphic = GraphicAt(p);
    if (button == MouseButton::Left) {
        // Remembered before the handler runs, since a handler may process further messages. Only
        // the left button takes part in clicks.
        pressed_ = graphic;
        pressedOnForm_ = graphic == nullptr;
    }
    if (graphic)
        graphic->OnMouseDown(button, shift, p.x - graphic->Bounds().left,
                             p.y - graphic->Bounds().top);
    else
        OnMouseDown(button, shift, p.x, p.y);
}

void Form::MouseUp(LPARAM lParam) {
    Point p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    GraphicControl* graphic = GraphicAt(p);
    Control* pressed = pressed_;
    bool onForm = pressedOnForm_;
    // Cleared before the click is raised, so a handler that runs a message loop of its own starts
    // without an old press. A click needs press and release on the same control, or both on the
    // bare form.
    pressed_ = nullptr;
    pressedOnForm_ = false;
    if (pressed && graphic == pressed)
        pressed->OnClick();
    else if (onForm && !graphic)
        OnClick();
}

void Form::ContextMenu(LPARAM lParam) {
    Point screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Both coordinates are -1 when the menu was asked for from the keyboard; the cursor's position
    // stands in.
    if (screen.x == -1 && screen.y == -1) {
        POINT cursor;
        GetCursorPos(&cursor);
        screen = {cursor.x, cursor.y};
    }
    POINT client{screen.x, screen.y};
    // The hit test needs client coordinates, while ContextPopup gets the screen point.
    ScreenToClient(handle_, &client);
    if (GraphicControl* graphic = GraphicAt({client.x, client.y})) graphic->ContextPopup(screen);
}

}  // namespace forms
