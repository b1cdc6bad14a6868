#pragma once
// Inside the forms layer: the windows of this thread held disabled for a while.
#include <windows.h>

#include <vector>

namespace forms {

// Disables every shown window of this thread but `keep`, and enables them again whatever way
// the holder's scope ends.
class DisabledWindows {
public:
    explicit DisabledWindows(HWND keep) : keep_(keep) {
        EnumThreadWindows(GetCurrentThreadId(), &DisabledWindows::Disable,
                          reinterpret_cast<LPARAM>(this));
    }
    ~DisabledWindows() {
        for (HWND hwnd : windows_) EnableWindow(hwnd, TRUE);
    }
    DisabledWindows(const DisabledWindows&) = delete;
    DisabledWindows& operator=(const DisabledWindows&) = delete;

private:
    static BOOL CALLBACK Disable(HWND hwnd, LPARAM self) {
        auto* me = reinterpret_cast<DisabledWindows*>(self);
        if (hwnd != me->keep_ && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
            EnableWindow(hwnd, FALSE);
            me->windows_.push_back(hwnd);
        }
        return TRUE;
    }
    HWND keep_;
    std::vector<HWND> windows_;
};

}  // namespace forms
