#include "forms/Application.h"

#include <exception>
#include <utility>

#include "forms/Form.h"
#include "forms/Timer.h"

namespace forms {

namespace {

constexpr UINT kRunPosted = WM_APP + 1;
constexpr UINT kAsideBoxAnswered = WM_APP + 2;
constexpr char kWindowClass[] = "TalvorenApplication";

// Tab and Shift+Tab move the focus between a form's controls, as in any dialog; a control that
// wants the key for itself (a multi-line editor) keeps it.
bool MoveFocusByTab(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB) return false;
    if (GetKeyState(VK_CONTROL) & 0x8000) return false;
    if (SendMessageA(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg)) &
        (DLGC_WANTTAB | DLGC_WANTALLKEYS))
        return false;
    HWND form = GetAncestor(msg.hwnd, GA_ROOT);
    if (!form || form == msg.hwnd) return false;
    bool backwards = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (HWND next = GetNextDlgTabItem(form, msg.hwnd, backwards ? TRUE : FALSE)) SetFocus(next);
    return true;
}

void Deliver(MSG& msg) {
    if (MoveFocusByTab(msg)) return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

BOOL CALLBACK TakeIfShown(HWND window, LPARAM found) {
    if (!IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

MessageBoxHandler& CurrentMessageBoxHandler() {
    static MessageBoxHandler handler;
    return handler;
}

int ShowMessageBoxWith(const MessageBoxHandler& handler, HWND owner, const std::string& text,
                       const std::string& caption, UINT flags) {
    if (handler) return handler(owner, text, caption, flags);
    return MessageBoxA(owner, text.c_str(), caption.c_str(), flags);
}

}  // namespace

// Never torn down: the box shown aside posts from its own thread whenever it is answered, also
// while the process ends (after a failed start, WinMain returns with the box open).
Application& Application::Instance() {
    static Application& app = *new Application;
    return app;
}

void Application::Initialize() {
    if (handle_) return;
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Application::WndProc;
    wc.hInstance = ModuleHandle();
    wc.lpszClassName = kWindowClass;
    wc.hIcon = Icon();
    RegisterClassA(&wc);
    // A hidden top-level owner: forms owned by it get no taskbar button of their own.
    handle_ = CreateWindowExA(0, kWindowClass, Title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, ModuleHandle(), nullptr);
    asideBoxes_ = std::make_unique<win::Workers>(handle_, kAsideBoxAnswered);
}

HICON Application::Icon() const {
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
    return icon ? icon : LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
}

void Application::Run(Form& mainForm) {
    Initialize();
    if (!mainForm_) mainForm_ = &mainForm;
    Guard([&] { mainForm.Show(); });
    while (!terminated_ && HandleMessage()) {
    }
}

// The loops stop once the running handler has returned; a message box that the handler still
// shows stays up, as it would not with a quit message waiting in the queue.
void Application::Terminate() {
    terminated_ = true;
    if (handle_) PostMessageA(handle_, WM_NULL, 0, 0);  // wakes a loop that waits for messages
}

bool Application::HandleMessage() {
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
        terminated_ = true;
        return false;
    }
    Deliver(msg);
    return true;
}

void Application::ProcessMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            terminated_ = true;
            PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the main loop
            return;
        }
        Deliver(msg);
    }
}

void Application::ShowException(const std::string& text) {
    HWND owner = GetActiveWindow();
    ShowMessageBox(owner, text, Title, MB_OK | MB_ICONERROR);
}

void Application::ShowExceptionAside(const std::string& text, std::function<void()> answered) {
    Initialize();
    // The handler as it is now: the box's thread must not meet a later replacement.
    asideBoxes_->Start(
        "error box",
        [this, handler = CurrentMessageBoxHandler(), text, title = Title](std::stop_token) {
            asideBoxThread_ = GetCurrentThreadId();
            ShowMessageBoxWith(handler, nullptr, text, title, MB_OK | MB_ICONERROR);
            asideBoxThread_ = 0;
        },
        std::move(answered));
}

void Application::BringAsideBoxForward() const {
    if (const DWORD thread = asideBoxThread_) {
        if (HWND box = FirstShownWindowOf(thread)) SetForegroundWindow(box);
    }
}

bool Application::Guard(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("未知错误");
    }
    return false;
}

void Application::Post(std::function<void()> work) {
    {
        std::lock_guard lock(postedLock_);
        posted_.push_back(std::move(work));
    }
    if (handle_) PostMessageA(handle_, kRunPosted, 0, 0);
}

void Application::RunPosted() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(postedLock_);
            if (posted_.empty()) return;
            work = std::move(posted_.front());
            posted_.pop_front();
        }
        Guard(work);
    }
}

void Application::NotifyActivateApp(bool active) {
    if (active == active_) return;
    active_ = active;
    Guard([&] {
        if (active)
            OnActivate();
        else
            OnDeactivate();
    });
}

LRESULT CALLBACK Application::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case kRunPosted: Instance().RunPosted(); return 0;
    case kAsideBoxAnswered: Instance().Guard([&] { win::Workers::Deliver(lParam); }); return 0;
    case WM_TIMER: Timer::Dispatch(wParam); return 0;
    case WM_ACTIVATEAPP: Instance().NotifyActivateApp(wParam != FALSE); return 0;
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) {
    return ShowMessageBoxWith(CurrentMessageBoxHandler(), owner, text, caption, flags);
}

HWND FirstShownWindowOf(DWORD thread) {
    HWND found = nullptr;
    EnumThreadWindows(thread, &TakeIfShown, reinterpret_cast<LPARAM>(&found));
    return found;
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    CurrentMessageBoxHandler() = std::move(handler);
}

void ShowMessage(const std::string& text) {
    ShowMessageBox(GetActiveWindow(), text, App().Title, MB_OK);
}

}  // namespace forms
