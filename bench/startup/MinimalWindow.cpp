// The yardsticks for Talvoren's start-up: the least a Win32 program does to show a small
// borderless window at the same place; built as MinimalBox, with Talvoren's manifest, it also
// shows the box that Talvoren shows at start where the system has no speech platform (under
// Wine, always): the same system box on a thread of its own, once the window is up.
#include <windows.h>

#ifdef WITH_START_UP_BOX
constexpr char kName[] = "MinimalBox";
#else
constexpr char kName[] = "MinimalWindow";
#endif

#ifdef WITH_START_UP_BOX
static DWORD WINAPI ShowStartUpBox(void*) {
    MessageBoxA(nullptr, "无法创建语音对象 (0x80004001)", kName, MB_OK | MB_ICONERROR);
    return 0;
}
#endif

static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hbrBackground = GetSysColorBrush(COLOR_MENUHILIGHT);
    wc.lpszClassName = kName;
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, kName, kName, WS_POPUP, 259, 102, 50, 49, nullptr,
                                nullptr, instance, nullptr);
    ShowWindow(hwnd, SW_SHOW);
#ifdef WITH_START_UP_BOX
    CloseHandle(CreateThread(nullptr, 0, ShowStartUpBox, nullptr, 0, nullptr));
#endif
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}
