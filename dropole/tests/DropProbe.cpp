// A window registered for drops through the component, for checks of real system drags.
// Prints one line per event as it arrives: "text HEX", "url HEX", "html HEX", "files HEX..."
// (the bytes in hex). A drag source's DoDragDrop returns only after the probe's Drop has, so
// once the source has ended every line is out; the caller then ends the probe. On its own it
// prints "timeout" and ends (exit 2) after the timeout.
//
// Usage: DropProbe.exe [--title NAME] [--at X,Y] [--size W,H] [--timeout S] [--moved] [--formats]
//   --moved    registers a first window, then moves the registration to the probe's window.
//   --formats  before the events, prints every offered format as it comes on the drop:
//              "format NAME tymed=N HEX" (a memory block's bytes; NAME is CF_n for a
//              standard format), which is how a source's real list is recorded.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/Hex.h"
#include "dropole/MOleDragDrop.h"
#include "dropole/tests/TestWindow.h"

namespace {

struct Options {
    std::string title = "DropProbe";
    int x = 400, y = 300, width = 160, height = 120;
    UINT timeoutSeconds = 30;
    bool moved = false;
    bool formats = false;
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
        else if (arg == "--formats")
            options.formats = true;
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

std::string FormatName(UINT format) {
    char name[256];
    const int length = GetClipboardFormatNameA(format, name, sizeof name);
    return length > 0 ? std::string(name, length) : "CF_" + std::to_string(format);
}

// Every offered format with its bytes, in the source's order.
void ReportFormats(IDataObject* data) {
    IEnumFORMATETC* formats = nullptr;
    if (FAILED(data->EnumFormatEtc(DATADIR_GET, &formats)) || !formats) return;
    FORMATETC entry{};
    ULONG fetched = 0;
    while (formats->Next(1, &entry, &fetched) == S_OK && fetched > 0) {
        std::string line =
            "format " + FormatName(entry.cfFormat) + " tymed=" + std::to_string(entry.tymed) + " ";
        STGMEDIUM medium{};
        if (SUCCEEDED(data->GetData(&entry, &medium))) {
            if (medium.tymed == TYMED_HGLOBAL) {
                const auto* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal));
                if (bytes) line += hex::Lower(std::string_view(bytes, GlobalSize(medium.hGlobal)));
                GlobalUnlock(medium.hGlobal);
            }
            ReleaseStgMedium(&medium);
        }
        Report(line);
        CoTaskMemFree(entry.ptd);
    }
    formats->Release();
}

// Lists the formats on a drop, then lets the component's target act; lives on main's stack.
class ListingTarget final : public IDropTarget {
public:
    explicit ListingTarget(IDropTarget* inner) : inner_(inner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        const bool known = iid == IID_IUnknown || iid == IID_IDropTarget;
        *object = known ? this : nullptr;
        return known ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL pt,
                                        DWORD* effect) override {
        return inner_->DragEnter(data, keys, pt, effect);
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL pt, DWORD* effect) override {
        return inner_->DragOver(keys, pt, effect);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return inner_->DragLeave(); }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL pt,
                                   DWORD* effect) override {
        ReportFormats(data);
        return inner_->Drop(data, keys, pt, effect);
    }

private:
    IDropTarget* inner_;
};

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
    // With --formats the window is registered with a target that lists the formats and then
    // hands every call to the component's (a raw drop event would replace its walk).
    ListingTarget listing(drop.DropTarget());
    if (firstWindow) drop.SetDropControl(firstWindow);
    if (options.formats)
        RegisterDragDrop(probeWindow, &listing);
    else
        drop.SetDropControl(probeWindow);
    ShowWindow(probeWindow, SW_SHOWNOACTIVATE);
    SetTimer(probeWindow, 1, options.timeoutSeconds * 1000, nullptr);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    drop.SetDropControl(nullptr);
    if (options.formats) RevokeDragDrop(probeWindow);
    DestroyWindow(probeWindow);
    if (firstWindow) DestroyWindow(firstWindow);
    return static_cast<int>(message.wParam);
}
