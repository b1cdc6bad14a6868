// The program's start and end with a box open: what a user can do while the start-up box or a
// drop's question waits for an answer. The cases run in order: the first starts the windows,
// the last closes them.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/tests/MainWindowFixture.h"
#include "capture/CaptureState.h"
#include "capture/tests/AnsiFiles.h"
#include "dropole/tests/ScriptedDataObject.h"

namespace {

namespace fs = std::filesystem;

TEST(Lifecycle, EveryWindowExistsOnceTheStartUpBoxCanBeAnswered) {
    int boxes = 0;
    StartMainWindow([&](HWND, const std::string&, const std::string&, UINT) {
        ++boxes;
        EXPECT_TRUE(Form1 && Form2 && Form3);
        if (!(Form1 && Form2 && Form3)) return IDOK;
        // What the user may do meanwhile: switch to another program, open the About box.
        forms::App().NotifyActivateApp(true);
        forms::App().NotifyActivateApp(false);
        EXPECT_TRUE(IsCollapsed);
        forms::App().Post([] { Form2->Close(); });
        Form1->N5Click();
        EXPECT_FALSE(Form2->Visible());
        return IDOK;
    });
    if (boxes == 0) GTEST_SKIP() << "this system has a speech platform: no start-up box";
    EXPECT_TRUE(Form1->Visible());
}

// "退出" chosen from the tray menu while the overwrite question is open: the drop's walk goes on
// once the question is answered, and must find its component.
TEST(Lifecycle, ExitChosenWhileADropAsksItsQuestionEndsTheProgramAfterTheDrop) {
    TForm1& form = StartMainWindow();
    const fs::path dir = fs::temp_directory_path() / ("talvoren-exit-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    SaveDirectory = dir.string();
    WriteAll(SaveDirectory + "\\标题.txt", "old");
    form.Converter = [](const std::string& text, const std::string&) { return text; };
    forms::SetMessageBoxHandler([&](HWND, const std::string&, const std::string&, UINT) {
        form.N1Click();
        return IDYES;
    });
    ScriptedDataObject data({TextOffer("标题\r\n正文"), NamedOffer("UniformResourceLocator", "http://a.test/")});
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
    std::error_code ignored;  // the text's worker may still write there
    fs::remove_all(dir, ignored);
}

}  // namespace
