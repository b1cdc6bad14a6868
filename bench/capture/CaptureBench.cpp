// How long one text drop holds the interface thread (from TextDropped until the worker is
// on its way), and drop-to-file time over the rewriting service next to the service's own
// time for the same text; the process's peak working set through the drops next to its idle
// one and the goal of four times the text on top of it. Then, after every drop, the editor
// opened on a capture of up to 1 MB: when its whole text is shown and the longest the
// interface was held meanwhile, next to a bare rich edit of the editor's size filled back to
// back in the same pieces.
// Usage: CaptureBench.exe SERVICE_HOST [RUNS [KB...]]
#include <windows.h>
#include <psapi.h>
#include <richedit.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/Unit1.h"
#include "bench/WinClock.h"
#include "capture/CaptureState.h"
#include "forms/Application.h"
#include "settings/Settings.h"
#include "web/htmltotxtTosrc.h"

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A text of about `bytes` bytes: a unique first line, then Chinese lines.
std::string SampleText(size_t bytes, int run) {
    std::string text = "bench" + std::to_string(bytes) + "-" + std::to_string(run) + "\r\n";
    text.reserve(bytes + 64);  // grown by doubling, it would hold two buffers at once
    while (text.size() < bytes) text += "網頁上的文字被拖到小方塊上，改寫後保存。\r\n";
    return text;
}

double WorkingSetMb(bool peak) {
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(peak ? counters.PeakWorkingSetSize : counters.WorkingSetSize) /
           (1 << 20);
}

int WindowChars(HWND window) { return GetWindowTextLengthA(window); }

// Dispatches the messages waiting, one at a time; returns the longest one took in ms. Input
// that arrives meanwhile waits at most that long: a timer message comes only when nothing
// else waits.
double DispatchWaiting() {
    double longest = 0;
    for (;;) {
        const double before = NowMs();
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return longest;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        longest = std::max(longest, NowMs() - before);
    }
}

// Opens the editor on the current capture and dispatches until its window stops growing.
// Returns {whole text shown after, longest single dispatch} in ms.
std::pair<double, double> OpenEditor() {
    const double start = NowMs();
    double longest = 0;
    Form1->SetHeight(600);
    int lastChars = -1, still = 0;
    while (still < 5) {
        longest = std::max(longest, DispatchWaiting());
        const int chars = WindowChars(Form1->RichEdit2.Handle());
        still = chars == lastChars ? still + 1 : 0;
        lastChars = chars;
        Sleep(10);
    }
    const double whole = NowMs() - start - 50;  // less the quiet rounds that tell the end
    Form1->CollapseWindow();
    forms::App().ProcessMessages();
    return {whole, longest};
}

// Beyond this the editor's own storage under Wine runs to gigabytes and its fill to minutes.
constexpr size_t kEditorLimit = 1024 * 1024;

// The reference: a fresh, visible rich edit of the editor's size given the text in pieces of
// 32 KB back to back, each put at the end and the window updated after it.
double BareRichEditMs(const std::string& text) {
    HWND edit = CreateWindowExA(WS_EX_CLIENTEDGE, "RichEdit20A", "",
                                WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL,
                                0, 48, 273, 400, Form1->Handle(), nullptr, nullptr, nullptr);
    SendMessageA(edit, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
    const double start = NowMs();
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.size(), at + 32 * 1024);
        const size_t lineEnd = text.rfind('\n', end - 1);
        if (end < text.size() && lineEnd != std::string::npos && lineEnd >= at) end = lineEnd + 1;
        const std::string piece = text.substr(at, end - at);
        SendMessageA(edit, EM_SETSEL, -1, -1);
        SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
        UpdateWindow(edit);
        at = end;
    }
    const double ms = NowMs() - start;
    DestroyWindow(edit);
    return ms;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Drops a text that, like a drop's own, is gone once the drop handler returns; waits for its
// file. Returns {interface held, drop to file} in ms.
std::pair<double, double> DropAndWait(size_t bytes, int run) {
    double start = NowMs();
    Form1->TextDropped(SampleText(bytes, run));
    const double held = NowMs() - start;
    const std::string path = CurrentFilePath;
    while (!Exists(path)) {
        forms::App().ProcessMessages();
        Sleep(1);
    }
    const double toFile = NowMs() - start;
    DeleteFileA(path.c_str());
    return {held, toFile};
}

// The working set only grows in peak: sizes come smallest first.
void MeasureDrops(size_t bytes, int runs, const std::string& host, double idleMb) {
    std::vector<double> held, dropToFile, service;
    for (int run = 0; run < runs; ++run) {
        const auto [interfaceMs, toFileMs] = DropAndWait(bytes, run);
        held.push_back(interfaceMs);
        dropToFile.push_back(toFileMs);
    }
    const double peakMb = WorkingSetMb(true);  // before the reference's own copies
    for (int run = 0; run < runs; ++run) {
        const std::string text = SampleText(bytes, run);
        const double start = NowMs();
        ConvertText(text, host);
        service.push_back(NowMs() - start);
    }
    const double mb = static_cast<double>(bytes) / (1 << 20);
    std::printf(
        "%8zu bytes: interface thread held %8.2f ms, drop to file %8.2f ms (service alone "
        "%8.2f ms); peak working set through the drops %.1f MB (idle %.1f MB + 4 x the "
        "text: %.1f MB) (medians of %d)\n",
        bytes, Median(held), Median(dropToFile), Median(service), peakMb, idleMb, idleMb + 4 * mb,
        runs);
}

void MeasureEditor(size_t bytes, int runs) {
    std::vector<double> whole, longest, bare;
    for (int run = 0; run < runs; ++run) {
        bare.push_back(BareRichEditMs(SampleText(bytes, run)));
        DropAndWait(bytes, run);
        const auto [wholeMs, longestMs] = OpenEditor();
        whole.push_back(wholeMs);
        longest.push_back(longestMs);
    }
    std::printf(
        "%8zu bytes: editor opened: whole text after %8.2f ms, interface held at most "
        "%6.2f ms at a time (a bare rich edit filled in the same pieces back to back: "
        "%8.2f ms) (medians of %d)\n",
        bytes, Median(whole), Median(longest), Median(bare), runs);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: CaptureBench SERVICE_HOST [RUNS]\n");
        return 2;
    }
    const std::string host = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    forms::App().Title = "Talvoren";
    forms::App().Initialize();
    forms::SetMessageBoxHandler(
        [](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
    Form1 = new TForm1;
    forms::App().SetMainForm(Form1);
    Form1->Show();
    // The window's first paints, as the program's loop dispatches them before any drop can come:
    // a box still waiting for its first paint takes a text dropped meanwhile, laid out whole.
    for (const double shown = NowMs(); NowMs() - shown < 300; Sleep(10)) DispatchWaiting();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    SaveDirectory = std::string(temp) + "talvoren-bench";
    CreateDirectoryA(SaveDirectory.c_str(), nullptr);
    Servers().RewritingServiceHost = host;
    std::vector<size_t> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(static_cast<size_t>(std::atoll(argv[i])) * 1024);
    if (sizes.empty()) sizes = {10 * 1024, 1024 * 1024, 10 * 1024 * 1024};
    std::sort(sizes.begin(), sizes.end());
    const double idleMb = WorkingSetMb(false);
    std::printf("idle working set %.1f MB\n", idleMb);
    for (size_t bytes : sizes) MeasureDrops(bytes, runs, host, idleMb);
    for (size_t bytes : sizes)
        if (bytes <= kEditorLimit) MeasureEditor(bytes, runs);
    RemoveDirectoryA(SaveDirectory.c_str());
    ExitProcess(0);
}
