#pragma once
// The windows of the drag test programs: small bordered popups above all other windows.
#include <windows.h>

#include <string>

namespace testwindow {

struct WindowClass {
    const char* name;
    WNDPROC windowProc;
    int backgroundColour;  // a system colour index, COLOR_...
};

// A window of the class, registered on first use; `style` is added to WS_POPUP | WS_BORDER.
inline HWND Create(const WindowClass& windowClass, const std::string& title, int x, int y,
                   int width, int height, DWORD style) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA registered{};
    if (!GetClassInfoA(instance, windowClass.name, &registered)) {
        registered.lpfnWndProc = windowClass.windowProc;
        registered.hInstance = instance;
        registered.hCursor = LoadCursor(nullptr, IDC_ARROW);
        registered.hbrBackground = GetSysColorBrush(windowClass.backgroundColour);
        registered.lpszClassName = windowClass.name;
        RegisterClassA(&registered);
    }
    return CreateWindowExA(WS_EX_TOPMOST, windowClass.name, title.c_str(),
                           WS_POPUP | WS_BORDER | style, x, y, width, height, nullptr, nullptr,
                           instance, nullptr);
}

}  // namespace testwindow
