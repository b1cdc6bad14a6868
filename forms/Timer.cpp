/*
 * Drives callbacks from WM_TIMER on the application's window, with the object's address as the
 * timer's id.
 */
#include "forms/Timer.h"

#include <set>

#include "forms/Application.h"

namespace forms {

namespace {
// Live timers; a WM_TIMER for one that has gone is ignored.
std::set<Timer*>& LiveTimers() {
    static std::set<Timer*> timers;
    return timers;
}
}  // namespace

Timer::~Timer() { Stop(); }

void Timer::Start(UINT intervalMs) {
    App().Initialize();
    interval_ = intervalMs;
    // Starting again under the same id replaces the interval and adds no second timer.
    SetTimer(App().Handle(), reinterpret_cast<UINT_PTR>(this), intervalMs, nullptr);
    LiveTimers().insert(this);
    running_ = true;
}

void Timer::Stop() {
    if (!running_) return;
    KillTimer(App().Handle(), reinterpret_cast<UINT_PTR>(this));
    LiveTimers().erase(this);
    running_ = false;
}

void Timer::Dispatch(WPARAM id) {
    auto* timer = reinterpret_cast<Timer*>(id);
    // KillTimer doesn't remove a WM_TIMER already queued, so the address is looked up before it is
    // used as an object.
    if (!LiveTimers().contains(timer)) return;
    App().Guard([timer] { timer->OnTimer(); });
}

}  // namespace forms
