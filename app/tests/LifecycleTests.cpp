// The program's start and end with a box open: what a user can do while the start-up box or a
// drop's question waits for an answer. The cases run in order: the first starts the windows,
// the last closes them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/tests/MainWindowFixture.h"
#include "capture/CaptureState.h"
#include "capture/FileOutput.h"
#include "capture/tests/AnsiFiles.h"
#include "dropole/tests/ScriptedDataObject.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for a case's files, removed by the last case once no write is under way:
// removed while a worker still writes there, std::filesystem::remove_all was seen to spin for
// good under Wine.
fs::path CaseFolder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() /
                         ("talvoren-" + name + "-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    return dir;
}

BOOL CALLBACK AddIfShown(HWND window, LPARAM list) {
    if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// The shown windows of this thread.
std::vector<HWND> ShownWindows() {
    std::vector<HWND> shown;
    EnumThreadWindows(GetCurrentThreadId(), &AddIfShown, reinterpret_cast<LPARAM>(&shown));
    return shown;
}

// Where the system has no speech platform the failure shows as soon as the square is up, before
// the rest of the window is made: the square alone is seen and takes no input meanwhile. The
// window then opens as it does with speech. The settings file lies beside this test program
// alone (its own output folder).
TEST(Lifecycle, TheStartUpBoxComesWithTheSquareAloneAndTheWindowOpensAfterIt) {
    WriteAll(forms::ProgramDirectory() + "setdate.ini", "[server]\r\nUpdateHost=127.0.0.1:9\r\n");
    int boxes = 0;
    StartMainWindow([&](HWND, const std::string&, const std::string& caption, UINT) {
        ++boxes;
        EXPECT_EQ(caption, "Talvoren");
        EXPECT_EQ(Form1, nullptr) << "the box waited for the rest of the window";
        const std::vector<HWND> shown = ShownWindows();
        EXPECT_EQ(shown.size(), 1u) << "the square alone";
        for (HWND window : shown) EXPECT_FALSE(IsWindowEnabled(window));
        // What the user may do meanwhile: switch to another program and back.
        forms::App().NotifyActivateApp(true);
        forms::App().NotifyActivateApp(false);
        return IDOK;
    });
    DeleteFileA((forms::ProgramDirectory() + "setdate.ini").c_str());
    EXPECT_NE(Form1->RichEdit2.Text().find("http://127.0.0.1:9/"), std::string::npos)
        << "the greeting names the host of the settings file";
    if (boxes == 0) GTEST_SKIP() << "this system has a speech platform: no start-up box";
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(Form1->Visible());
    EXPECT_TRUE(IsWindowEnabled(Form1->Handle()));
    EXPECT_TRUE(IsCollapsed);
    EXPECT_EQ(Form1->ComboBox1.ItemIndex(), -1) << "neither list gets a selection";
    EXPECT_EQ(Form1->ComboBox2.ItemIndex(), -1);
}

// "退出" chosen from the tray menu while the overwrite question is open: the drop's walk goes on
// once the question is answered, and must find its component.
TEST(Lifecycle, ExitChosenWhileADropAsksItsQuestionEndsTheProgramAfterTheDrop) {
    TForm1& form = StartMainWindow();
    SaveDirectory = CaseFolder("exit").string();
    WriteAll(SaveDirectory + "\\标题.txt", "old");
    form.Converter = [](const std::string& text, const std::string&) { return text; };
    forms::SetMessageBoxHandler([&](HWND, const std::string&, const std::string&, UINT) {
        form.N1Click();
        return IDYES;
    });
    ScriptedDataObject data(
        {TextOffer("标题\r\n正文"), NamedOffer("UniformResourceLocator", "http://a.test/")});
    TMOleDropTarget* target = form.DropComponent->DropTarget();
    target->AddRef();  // as the system holds it for the drop
    POINTL point{0, 0};
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(&data, MK_LBUTTON, point, &effect);
    target->Drop(&data, 0, point, &effect);
    target->Release();
    forms::SetMessageBoxHandler({});

    EXPECT_TRUE(forms::App().Terminated());
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(LinkSaveUrl, "");  // the link after the text is not captured once closing began
}

// Last: it stops the writes of this process for good, as the program's end does.
TEST(Lifecycle, TheEndWaitsForAWriteUnderWayAndLetsNoOtherStart) {
    const fs::path dir = CaseFolder("end");
    auto written = std::make_shared<std::atomic<int>>(0);
    std::thread([written, base = dir.string()] {
        for (int i = 0;; ++i) {
            WriteFileWhole(base + "\\" + std::to_string(i) + ".txt", std::string(256 * 1024, 'x'));
            ++*written;
        }
    }).detach();
    while (*written < 20) Sleep(1);
    StopFileWrites();
    auto files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        return names;
    };
    const auto atTheEnd = files();
    for (const std::string& name : atTheEnd) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    Sleep(300);
    EXPECT_EQ(files().size(), atTheEnd.size()) << "a write started after the end";
    for (const char* name : {"exit", "end"}) fs::remove_all(CaseFolder(name));
}

}  // namespace
