#pragma once
// A timer that fires on the interface thread.
#include <windows.h>

#include "forms/Events.h"

namespace forms {

class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    NotifyEvent OnTimer;

    // Starts (or restarts) ticking every `intervalMs`; needs the application window.
    void Start(UINT intervalMs);
    void Stop();
    bool Enabled() const { return running_; }
    UINT Interval() const { return interval_; }

    // Called by the application window for WM_TIMER.
    static void Dispatch(WPARAM id);

private:
    UINT interval_ = 1000;
    bool running_ = false;
};

}  // namespace forms
