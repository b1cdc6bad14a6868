// The settings dialog and the About box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dialogs/Saveiniset.h"
#include "dialogs/Unit2.h"
#include "forms/Application.h"
#include "settings/Settings.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" as it is on disk, so the tests can compare the file byte for byte.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts each test without a settings file and gathers message box texts in `errors`. The handler
// answers IDOK at once, so an error never leaves a test waiting for a user.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        forms::App().Title = "Talvoren";
        forms::App().Initialize();
        fs::remove_all(SettingsFilePath());
        forms::SetMessageBoxHandler(
            [this](HWND, const std::string& text, const std::string&, UINT) {
                errors.push_back(text);
                return IDOK;
            });
    }
    void TearDown() override {
        // Also clears the folder that the unwritable-file test puts at this path.
        fs::remove_all(SettingsFilePath());
        // The handler holds `this`, so it must go before the fixture does.
        forms::SetMessageBoxHandler({});
    }
    std::vector<std::string> errors;
};

TEST_F(SettingsTest, ApplyWritesOneOrZeroAndOkWritesNothing) {
    TForm4 dialog;
    dialog.chk1.SetChecked(true);
    // Clicked with the box ticked but not applied: btn2 alone must leave no file behind.
    dialog.btn2.Click();
    EXPECT_FALSE(fs::exists(SettingsFilePath()));

    dialog.btn1.Click();
    EXPECT_TRUE(OnlyReadSetting);
    EXPECT_EQ(ReadAll(SettingsFilePath()), "[sys]\r\nonlyrRead=1\r\n");
    // The second apply must replace the stored value, not add another line.
    dialog.chk1.SetChecked(false);
    dialog.btn1.Click();
    EXPECT_FALSE(OnlyReadSetting);
    EXPECT_EQ(ReadAll(SettingsFilePath()), "[sys]\r\nonlyrRead=0\r\n");
    LoadSettings();
    EXPECT_FALSE(OnlyReadSetting);
}

TEST_F(SettingsTest, ShowMirrorsTheLoadedOption) {
    TForm4 dialog;
    // Set after the dialog was built, so the tick can come only from FormShow.
    OnlyReadSetting = true;
    dialog.FormShow();
    EXPECT_TRUE(dialog.chk1.Checked());
    EXPECT_FALSE(dialog.chk1.Visible());
    EXPECT_EQ(dialog.Caption(), "设置");
}

TEST_F(SettingsTest, AnUnwritableFileIsAnErrorNamingIt) {
    fs::create_directory(SettingsFilePath());  // a folder where the file should be
    TForm4 dialog;
    dialog.chk1.SetChecked(true);
    dialog.btn1.Click();
    // ASSERT ends the test here if nothing was reported, before errors[0] would index an empty
    // vector.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(SettingsFilePath()), std::string::npos) << errors[0];
    EXPECT_TRUE(OnlyReadSetting);  // memory changed before the write failed
}

class AboutBoxTest : public SettingsTest {
protected:
    // Runs `clickAt` while the box is shown modally; true when the box closed by itself.
    bool ClosesOnClickAt(TForm2& box, int x, int y) {
        bool closedByClick = false;
        // Posted first, because ShowModal returns only once the box is closed; the clicks run from
        // its message loop.
        forms::App().Post([&] {
            SendMessageA(box.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            SendMessageA(box.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
            // A modal result still at mrNone means no handler closed the box, so it is closed here
            // to let ShowModal return.
            closedByClick = box.ModalResultValue() != forms::mrNone;
            if (!closedByClick) box.Close();
        });
        box.ShowModal();
        return closedByClick;
    }
};

// Each point lies just inside its target: the credit label starts at (104, 152) and is clicked at
// (106, 154), while (5, 5) is clear of the labels.
TEST_F(AboutBoxTest, EveryClickClosesItButTheCreditLine) {
    Servers().UpdateHost = "127.0.0.1:1";  // nothing listens: the site link opens nothing
    TForm2 box;
    struct Case {
        const char* where;
        int x, y;
        bool closes;
    } cases[] = {{"title", 60, 60, true},
                 {"credit", 106, 154, false},
                 {"author", 170, 195, true},
                 {"background", 5, 5, true},
                 {"site", 82, 170, true}};
    // One box serves all the cases, so this also shows that it can be shown again after closing.
    for (const Case& c : cases) EXPECT_EQ(ClosesOnClickAt(box, c.x, c.y), c.closes) << c.where;
    EXPECT_EQ(box.Caption(), "关于 127.0.0.1:1");
    EXPECT_EQ(box.lbl2.Caption(), "http://127.0.0.1:1/");
    EXPECT_EQ(box.ClientRect().width, 296);
    EXPECT_EQ(box.ClientRect().height, 229);
}

}  // namespace
