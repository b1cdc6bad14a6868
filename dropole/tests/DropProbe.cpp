// A window registered for drops through the component, for checks of real system drags.
// Prints one line per event as it arrives: "text HEX", "url HEX", "html HEX", "files HEX..."
// (the bytes in hex). A drag source's DoDragDrop returns only after the probe's Drop has, so
// once the source has ended every line is out; the caller then ends the probe. On its own it
// prints "timeout" and ends (exit 2) after the timeout.
//
// Usage: DropProbe.exe [--title NAME] [--at X,Y] [--size W,H] [--timeout S] [--moved]
//   --moved  registers a first window, then moves the registration to the probe's window.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/Hex.h"
#include "dropole/MOleDragDrop.h"
#include "dropole/tests/TestWindow.h"

namespace {

struct Options {
    std::string title = "DropProbe";
    int x = 400, y = 300, width = 160, height = 120;
    UINT timeoutSeconds = 30;
    bool moved = false;
};

Options ParseCommandLine(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--title" && hasValue)
            options.title = argv[++i];
        else if (arg == "--at" && hasValue)
            std::sscanf(argv[++i], "%d,%d", &options.x, &options.y);
        else if (arg == "--size" && hasValue)
            std::sscanf(argv[++i], "%d,%d", &options.width, &options.height);
        else if (arg == "--timeout" && hasValue)
            options.timeoutSeconds = std::stoul(argv[++i]);
        else if (arg == "--moved")
            options.moved = true;
    }
    return options;
}

void Report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        std::printf("timeout\n");
        std::fflush(stdout);
        PostQuitMessage(2);
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND CreateProbeWindow(const std::string& title, int x, int y, int width, int height) {
    return testwindow::Create({"TalvorenDropProbe", WindowProc, COLOR_WINDOW}, title, x, y, width,
                              height, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseCommandLine(argc, argv);
    HWND probeWindow =
        CreateProbeWindow(options.title, options.x, options.y, options.width, options.height);
    HWND firstWindow =
        options.moved ? CreateProbeWindow(options.title + "-first", 0, 0, 10, 10) : nullptr;

    TMOleDragDrop drop;
    drop.OnTextDrop = [](TMOleDropTarget*, const std::string& text) {
        Report("text " + hex::Lower(text));
    };
    drop.OnURLDrop = [](TMOleDropTarget*, const std::string& text) {
        Report("url " + hex::Lower(text));
    };
    drop.OnHTMLDrop = [](TMOleDropTarget*, const std::string& text) {
        Report("html " + hex::Lower(text));
    };
    drop.OnFileDrop = [](TMOleDropTarget*, const std::vector<std::string>& files) {
        std::string line = "files";
        for (const std::string& file : files) line += " " + hex::Lower(file);
        Report(line);
    };
    if (firstWindow) drop.SetDropControl(firstWindow);
    drop.SetDropControl(probeWindow);
    ShowWindow(probeWindow, SW_SHOWNOACTIVATE);
    SetTimer(probeWindow, 1, options.timeoutSeconds * 1000, nullptr);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    drop.SetDropControl(nullptr);
    DestroyWindow(probeWindow);
    if (firstWindow) DestroyWindow(firstWindow);
    return static_cast<int>(message.wParam);
}
