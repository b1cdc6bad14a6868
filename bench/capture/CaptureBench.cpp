// How long one text drop holds the interface thread (from TextDropped until the worker is
// on its way), and drop-to-file time over the rewriting service next to the service's own
// time for the same text. Usage: CaptureBench.exe SERVICE_HOST [RUNS [KB...]]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "capture/CaptureState.h"
#include "dialogs/Saveiniset.h"
#include "forms/Application.h"
#include "web/htmltotxtTosrc.h"

namespace {

// <chrono> does not build with the GBK execution character set; the performance counter will do.
double NowMs() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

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

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Measure(size_t bytes, int runs, const std::string& host) {
    std::vector<double> editorOnly, held, dropToFile, service;
    for (int run = 0; run < runs; ++run) {
        std::string text = SampleText(bytes, run);
        double start = NowMs();
        Form1->RichEdit2.SetText(text);
        editorOnly.push_back(NowMs() - start);
        Form1->RichEdit2.SetText("");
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

        start = NowMs();
        ConvertText(text, host);
        service.push_back(NowMs() - start);
    }
    std::printf("%8zu bytes: interface thread held %8.2f ms (the editor's text alone %8.2f ms), drop to file"
                " %8.2f ms, service alone %8.2f ms (medians of %d)\n",
                bytes, Median(held), Median(editorOnly), Median(dropToFile), Median(service), runs);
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
    forms::SetMessageBoxHandler([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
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
    for (size_t bytes : sizes) Measure(bytes, runs, host);
    RemoveDirectoryA(SaveDirectory.c_str());
    ExitProcess(0);
}
