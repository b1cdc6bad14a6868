// The program's start and end with a box open: what a user can do while the start-up box or a
// drop's question waits for an answer. The cases run in order: the first starts the windows,
// the last closes them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/SingleInstance.h"
#include "app/tests/MainWindowFixture.h"
#include "capture/CaptureState.h"
#include "capture/FileOutput.h"
#include "capture/tests/AnsiFiles.h"
#include "dropole/tests/ScriptedDataObject.h"
#include "win/ProgramDirectory.h"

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

// Faults in this program's own code. One inside a window procedure never reaches the program:
// Wine, as 64-bit Windows, unwinds the callback and goes on.
std::atomic<int> ownFaults = 0;

LONG WINAPI CountOwnFaults(EXCEPTION_POINTERS* info) {
    const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleA(nullptr));
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto* at = static_cast<const BYTE*>(info->ExceptionRecord->ExceptionAddress);
    if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && at >= base &&
        at < base + headers->OptionalHeader.SizeOfImage)
        ++ownFaults;
    return EXCEPTION_CONTINUE_SEARCH;
}

// Where the system has no speech platform the failure shows as soon as the square is up, on a
// thread of its own: the window is made, and can be used, while the box is open. The box takes
// activation from the window being made, whose handlers then run before its making ends. The
// settings file lies beside this test program alone (its own output folder).
TEST(Lifecycle, TheWindowIsMadeAndUsedWhileTheStartUpBoxIsOpen) {
    WriteAll(win::ProgramDirectory() + "setdate.ini", "[server]\r\nUpdateHost=127.0.0.1:9\r\n");
    PVOID faultWatch = AddVectoredExceptionHandler(1, CountOwnFaults);
    struct Seen {
        HWND owner = HWND(1);
        std::string caption;
        DWORD thread = 0;
    } box;  // written on the box's thread, read once it has answered
    std::atomic<bool> used = false;
    bool shown = false, collapsed = false, aboutClosed = false;
    StartMainWindow([&](HWND owner, const std::string&, const std::string& caption, UINT) {
        box = {owner, caption, GetCurrentThreadId()};
        // Shown at once, as the real box: the window being made brings it to the front.
        HWND shownBox =
            CreateWindowExA(0, "STATIC", caption.c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE, 400,
                            300, 240, 120, nullptr, nullptr, nullptr, nullptr);
        // What the user may do meanwhile: switch to another program, open the About box.
        forms::App().Post([&] {
            shown = Form1->Visible();
            forms::App().NotifyActivateApp(true);
            forms::App().NotifyActivateApp(false);
            collapsed = IsCollapsed;
            forms::App().Post([] { Form2->Close(); });
            Form1->N5Click();
            aboutClosed = !Form2->Visible();
            used = true;
        });
        for (int i = 0; i < 1000 && !used; ++i) Sleep(10);  // open until the window was used
        DestroyWindow(shownBox);
        return IDOK;
    });
    RemoveVectoredExceptionHandler(faultWatch);
    DeleteFileA((win::ProgramDirectory() + "setdate.ini").c_str());
    EXPECT_NE(Form1->RichEdit2.Text().find("http://127.0.0.1:9/"), std::string::npos)
        << "the greeting names the host of the settings file";
    if (box.thread == 0) GTEST_SKIP() << "this system has a speech platform: no start-up box";
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, "Talvoren");
    EXPECT_NE(box.thread, GetCurrentThreadId());
    EXPECT_TRUE(used) << "the window was not used while the box was open";
    EXPECT_TRUE(shown);
    EXPECT_TRUE(collapsed);
    EXPECT_TRUE(aboutClosed);
    EXPECT_FALSE(Form1->StartUpBoxOpen());
    EXPECT_EQ(Form1->ComboBox2.ItemIndex(), -1) << "neither list gets a selection";
    EXPECT_EQ(ownFaults, 0) << "a handler met the window before its making ended";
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

// A source's data read by the drop pumps messages (across processes COM waits so): "退出" from
// the tray menu can run while the walk waits for the data, outside any handler. The component
// must outlive the walk; the walk then raises nothing.
class ExitWhileReadDataObject : public ScriptedDataObject {
public:
    ExitWhileReadDataObject(TForm1& form, std::vector<Offer> offers)
        : ScriptedDataObject(std::move(offers)), form_(form) {}
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!exited) {
            exited = true;
            form_.N1Click();
            componentAfterExit = form_.DropComponent.get();
        }
        return ScriptedDataObject::GetData(format, medium);
    }
    bool exited = false;
    TMOleDragDrop* componentAfterExit = nullptr;

private:
    TForm1& form_;
};

TEST(Lifecycle, ExitChosenWhileADropReadsItsDataLeavesTheComponentToTheWalk) {
    TForm1& form = *Form1;
    TMOleDragDrop* component = form.DropComponent.get();
    ASSERT_NE(component, nullptr);
    ExitWhileReadDataObject data(form, {TextOffer("读取中\r\n正文")});
    TMOleDropTarget* target = component->DropTarget();
    target->AddRef();  // as the system holds it for the drop
    POINTL point{0, 0};
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(&data, MK_LBUTTON, point, &effect);
    target->Drop(&data, 0, point, &effect);
    EXPECT_TRUE(data.exited);
    EXPECT_EQ(data.componentAfterExit, component);
    EXPECT_EQ(target->HostComponent(), component);
    EXPECT_EQ(component->DropControl(), nullptr) << "no drop is taken once the end began";
    target->Release();
    EXPECT_TRUE(data.AllReleasedOnce());
    EXPECT_TRUE(forms::App().Terminated());
}

// Last: it stops the writes of this process for good, as the program's end does. A write stuck
// (on a lost network folder) is given up at the limit; the next start was let in before.
TEST(Lifecycle, TheEndWaitsForAWriteUnderWayAndLetsNoOtherStart) {
    const fs::path dir = CaseFolder("end");
    auto written = std::make_shared<std::atomic<int>>(0);
    std::thread([written, base = dir.string()] {
        for (int i = 0;; ++i) {
            WriteFileWhole(base + "\\" + std::to_string(i) + ".txt", std::string(256 * 1024, 'x'));
            ++*written;
        }
    }).detach();
    auto stuck = std::make_shared<std::atomic<bool>>(false);
    std::thread([stuck] {
        const FileWriteUnderWay never;
        *stuck = true;
        for (;;) Sleep(INFINITE);
    }).detach();
    while (*written < 20 || !*stuck) Sleep(1);
    ASSERT_TRUE(AcquireSingleInstance());
    ReleaseSingleInstance();
    EXPECT_TRUE(AcquireSingleInstance()) << "the next start is let in";
    ReleaseSingleInstance();
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(StopFileWrites(500));
    const ULONGLONG waited = GetTickCount64() - start;
    EXPECT_GE(waited, 450u);
    EXPECT_LT(waited, 3000u);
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
