#pragma once
// The application object: title, activation, the message loop, the standard error box and
// a queue of work for the interface thread.
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "forms/Events.h"
#include "win/Worker.h"

namespace forms {

class Form;

class Application {
public:
    static Application& Instance();

    std::string Title;
    NotifyEvent OnDeactivate;  // the program as a whole lost activation
    NotifyEvent OnActivate;

    // Creates the hidden application window that owns every form. Idempotent.
    void Initialize();
    HINSTANCE ModuleHandle() const { return GetModuleHandleA(nullptr); }
    HWND Handle() const { return handle_; }
    // The program's main icon (resource "MAINICON"), shared, never destroyed.
    HICON Icon() const;

    // The first form shown by Run; closing it ends the loop.
    Form* MainForm() const { return mainForm_; }
    void SetMainForm(Form* form) { mainForm_ = form; }

    // Shows the main form and dispatches messages until Terminate.
    void Run(Form& mainForm);
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Dispatches one message, waiting for it; false once the loop has been told to quit.
    bool HandleMessage();
    // Dispatches whatever is pending, without waiting.
    void ProcessMessages();

    // The standard error box: the text, an error icon, the title as caption, OK.
    void ShowException(const std::string& text);
    // The same box on a thread of its own, owned by no window: the program's windows are made
    // and answer while it is open. `answered` then runs on the interface thread.
    void ShowExceptionAside(const std::string& text, std::function<void()> answered);
    // A form brought to the front while that box is open hands activation back to it, so that
    // the box keeps the keyboard.
    void BringAsideBoxForward() const;
    // Runs a handler so that nothing it throws crosses into the system; what it throws is
    // shown in the standard error box. Returns false when it threw.
    bool Guard(const std::function<void()>& handler);

    // Queues `work` to run on the interface thread, after everything queued before it.
    // Safe from any thread; work queued once the application window is gone is dropped.
    void Post(std::function<void()> work);
    // Runs queued work now (the interface thread calls this; tests may too).
    void RunPosted();

    // Forms report the program's activation changes here; the events fire once per change.
    void NotifyActivateApp(bool active);

private:
    Application() = default;
    static LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);

    HWND handle_ = nullptr;
    Form* mainForm_ = nullptr;
    bool terminated_ = false;
    bool active_ = false;
    std::mutex postedLock_;
    std::deque<std::function<void()>> posted_;
    std::unique_ptr<win::Workers> asideBoxes_;  // never stopped: a box waits for its answer
    std::atomic<DWORD> asideBoxThread_ = 0;     // while a box aside is open
};

inline Application& App() { return Application::Instance(); }

// Every message box of the program goes through here, so that tests can answer them.
using MessageBoxHandler =
    std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT flags)>;
int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags);
// Replaces the system's message box; an empty handler restores it.
void SetMessageBoxHandler(MessageBoxHandler handler);
// The first shown top-level window of a thread, or null.
HWND FirstShownWindowOf(DWORD thread);
// An information box with OK and the application title as caption.
void ShowMessage(const std::string& text);

}  // namespace forms
