// How long one text drop holds the interface thread (from TextDropped until the worker is
// on its way), and drop-to-file time over the rewriting service next to the service's own
// time for the same text; then the editor opened on the capture: when its whole text is shown
// and the longest the interface was held meanwhile, next to the rich edit given the same text
// at once; and the process's peak working set next to its idle one.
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
#include "dialogs/Saveiniset.h"
#include "forms/Application.h"
#include "web/htmltotxtTosrc.h"

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A text of about `bytes` bytes: a unique first line, then Chinese lines.
std::string SampleText(size_t bytes, int run) {
    std::string text = "bench" + std::to_string(bytes) + "-" + std::to_string(run) + "\r\n";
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

// Opens the editor on the current capture and dispatches until its window stops growing.
// Returns {whole text shown after, longest single dispatch} in ms.
std::pair<double, double> OpenEditor() {
    const double start = NowMs();
    double longest = 0;
    Form1->SetHeight(600);
    int lastChars = -1, still = 0;
    while (still < 5) {
        const double before = NowMs();
        forms::App().ProcessMessages();
        longest = std::max(longest, NowMs() - before);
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

// Beyond this a rich edit given the whole text at once takes minutes under Wine.
constexpr size_t kDirectLimit = 300 * 1024;

// The reference: a fresh, visible rich edit of the editor's size given the text at once.
double DirectRichEditMs(const std::string& text) {
    HWND edit = CreateWindowExA(WS_EX_CLIENTEDGE, "RichEdit20A", "",
                                WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL,
                                0, 0, 273, 400, Form1->Handle(), nullptr, nullptr, nullptr);
    SendMessageA(edit, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
    const double start = NowMs();
    SetWindowTextA(edit, text.c_str());
    UpdateWindow(edit);
    const double ms = NowMs() - start;
    DestroyWindow(edit);
    return ms;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Measure(size_t bytes, int runs, const std::string& host) {
    std::vector<double> editorOnly, held, dropToFile, service, editorWhole, editorLongest;
    double dropPeak = 0;
    for (int run = 0; run < runs; ++run) {
        std::string text = SampleText(bytes, run);
        double start = NowMs();
        if (bytes <= kDirectLimit) editorOnly.push_back(DirectRichEditMs(text));
        start = NowMs();
        Form1->TextDropped(text);
        held.push_back(NowMs() - start);
        std::string path = CurrentFilePath;
        while (!Exists(path)) {
            forms::App().ProcessMessages();
            Sleep(1);
        }
        dropToFile.push_back(NowMs() - start);
        DeleteFileA(path.c_str());
        dropPeak = WorkingSetMb(true);  // the editor, opened next, lays the text out
        const auto [whole, longest] = OpenEditor();
        editorWhole.push_back(whole);
        editorLongest.push_back(longest);

        start = NowMs();
        ConvertText(text, host);
        service.push_back(NowMs() - start);
    }
    std::printf(
        "%8zu bytes: interface thread held %8.2f ms, drop to file %8.2f ms (service alone %8.2f "
        "ms);"
        " editor opened: whole text after %8.2f ms, interface held at most %6.2f ms at a time"
        " (a rich edit given it at once: %s ms); peak working set %.1f MB through the drop, %.1f "
        "MB with"
        " the editor (medians of %d)\n",
        bytes, Median(held), Median(dropToFile), Median(service), Median(editorWhole),
        Median(editorLongest),
        editorOnly.empty() ? "minutes" : std::to_string(Median(editorOnly)).c_str(), dropPeak,
        WorkingSetMb(true), runs);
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
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    SaveDirectory = std::string(temp) + "talvoren-bench";
    CreateDirectoryA(SaveDirectory.c_str(), nullptr);
    Servers().RewritingServiceHost = host;
    std::vector<size_t> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(static_cast<size_t>(std::atoll(argv[i])) * 1024);
    if (sizes.empty()) sizes = {10 * 1024, 1024 * 1024};
    std::printf("idle working set %.1f MB\n", WorkingSetMb(false));
    for (size_t bytes : sizes) Measure(bytes, runs, host);
    RemoveDirectoryA(SaveDirectory.c_str());
    ExitProcess(0);
}
