/*
 * Keeps one handler per event, so assigning another replaces it, and firing runs it synchronously;
 * plain input and geometry values sit alongside.
 */
#pragma once
// Typed events of the forms layer: a handler is any callable; an unset event does nothing.
#include <functional>
#include <utility>

namespace forms {

template <class... Args>
class Event {
public:
    Event() = default;
    template <class F>
    Event& operator=(F&& handler) {
        handler_ = std::forward<F>(handler);
        return *this;
    }
    explicit operator bool() const { return static_cast<bool>(handler_); }
    void operator()(Args... args) const {
        // With `bool&` among the arguments the handler gets the caller's own variable, so its
        // write reaches whoever fired the event.
        if (handler_) handler_(std::forward<Args>(args)...);
    }

private:
    std::function<void(Args...)> handler_;
};

using NotifyEvent = Event<>;

enum class MouseButton { Left, Right, Middle };

struct ShiftState {
    bool shift = false, ctrl = false, alt = false;
    bool left = false, right = false, middle = false;
};

struct Point {
    int x = 0, y = 0;
};

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    bool Contains(Point p) const {
        // Right and bottom edges lie outside: left 10, width 5 takes x from 10 to 14.
        return p.x >= left && p.x < left + width && p.y >= top && p.y < top + height;
    }
};

}  // namespace forms
