// The main window's states, transitions, mouse rule, restore timer, menus and tray handling.
#include <gtest/gtest.h>

#include <tuple>

#include "app/SingleInstance.h"
#include "app/TrayRecord.h"
#include "app/tests/MainWindowFixture.h"
#include "capture/CaptureState.h"
#include "capture/SaveLocation.h"
#include "forms/FileDialogs.h"
#include "dialogs/Unit2.h"
#include "forms/Application.h"

namespace {

// The cases work on the one window that StartMainWindow makes and call its handlers directly. Each
// begins with the collapsed square; globals such as CurrentTitle are not reset here, so a case
// that changes them has to clean up itself.
class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartMainWindow(); }
    void SetUp() override {
        // A case's replacement loop refers to that case's local variables, so it must not be
        // called by a later one.
        Form1->MoveLoop = nullptr;
        Form1->CollapseWindow();
    }
    // Checks the size and the flag together, because the toggle goes by the flag and could
    // otherwise disagree with what is on screen.
    static bool Collapsed() { return Form1->Width() == 50 && Form1->Height() == 49 && IsCollapsed; }
    static void Press(forms::MouseButton button) { Form1->RichEdit1MouseDown(button, {}, 5, 5); }
};

TEST_F(MainWindowTest, FirstVisibleStateIsTheSquareAtItsPlace) {
    // SetUp has already collapsed the window, so the live one no longer tells how it started.
    // StartMainWindow recorded these values before any case ran.
    const WindowState& first = FirstVisibleState();
    EXPECT_TRUE(first.collapsed);
    EXPECT_EQ(first.width, 50);
    EXPECT_EQ(first.height, 49);
    EXPECT_EQ(first.left, 259);
    EXPECT_EQ(first.top, 102);
    EXPECT_TRUE(first.alphaBlend);
    EXPECT_TRUE(first.iconEmpty);
    EXPECT_EQ(first.edt2, "");
    LONG exStyle = GetWindowLongA(Form1->Handle(), GWL_EXSTYLE);
    // Only the topmost bit is tested on the main window, which may have other styles. The
    // application's window must have exactly the tool window style, which keeps it off the
    // taskbar.
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    EXPECT_EQ(GetWindowLongA(forms::App().Handle(), GWL_EXSTYLE), WS_EX_TOOLWINDOW);
}

// Seen at once: the square is up while the rest of the window is made behind it.
TEST_F(MainWindowTest, TheSquareIsSeenBeforeTheWindowIsShown) { EXPECT_TRUE(SeenWhenMade()); }

TEST_F(MainWindowTest, ToggleExpandsToTheTitleRowAndBack) {
    CurrentTitle = "新闻";
    Form1->Changechang();
    EXPECT_EQ(Form1->Width(), 273);
    // Expanding changes the width alone: the height is still the square's 49, which leaves room
    // for the title row only.
    EXPECT_EQ(Form1->Height(), 49);
    EXPECT_FALSE(IsCollapsed);
    EXPECT_EQ(Form1->edt1.Text(), "新闻");
    EXPECT_FALSE(Form1->AlphaBlend());
    EXPECT_FALSE(Form1->img3.Visible());
    EXPECT_FALSE(Form1->img1.Empty());
    // Text typed here gives the collapse something to clear; without it the empty check below
    // would pass anyway.
    Form1->edt2.SetText("typed");

    Form1->Changechang();
    EXPECT_TRUE(Collapsed());
    EXPECT_EQ(Form1->edt2.Text(), "");
    EXPECT_TRUE(Form1->img1.Empty());
    // The title is global and would otherwise show up in the title box of later cases.
    CurrentTitle.clear();
}

TEST_F(MainWindowTest, ExpandKeepsTheHeightTheWindowHad) {
    Form1->SetHeight(485);
    // Sets up a tall window that counts as collapsed. The toggle goes by this flag, so it expands,
    // and the height of 485 stays.
    IsCollapsed = true;
    Form1->Changechang();
    EXPECT_EQ(Form1->Width(), 273);
    EXPECT_EQ(Form1->Height(), 485);
}

TEST_F(MainWindowTest, APressWithoutAMoveIsAClickAndADragIsNot) {
    int loops = 0;
    // This loop stands in for the system's window move and leaves the window where it was, which
    // the press handler takes as a click.
    Form1->MoveLoop = [&] { ++loops; };
    Press(forms::MouseButton::Left);
    EXPECT_FALSE(IsCollapsed);
    Press(forms::MouseButton::Left);
    EXPECT_TRUE(IsCollapsed);

    // Now the loop moves the window by 30 and 20, as a drag would. The left edge goes from 259 to
    // 289, and the press no longer toggles.
    Form1->MoveLoop = [&] {
        ++loops;
        Form1->SetBounds({Form1->Left() + 30, Form1->Top() + 20, Form1->Width(), Form1->Height()});
    };
    Press(forms::MouseButton::Left);
    EXPECT_TRUE(IsCollapsed);
    EXPECT_EQ(Form1->Left(), 289);
    // Two clicks and one drag, all with the left button, ran the loop three times. The count must
    // stay at three after the right button.
    EXPECT_EQ(loops, 3);

    // The right button never drags, and still toggles.
    Press(forms::MouseButton::Right);
    EXPECT_FALSE(IsCollapsed);
    EXPECT_EQ(loops, 3);
    // The window is shared with the other cases, so it goes back to the place it started from.
    Form1->SetBounds({259, 102, Form1->Width(), Form1->Height()});
}

TEST_F(MainWindowTest, KeyInTheIntakeBoxAndLeftClickOnTheTrayToggle) {
    WORD key = 'A';
    Form1->RichEdit1KeyDown(key, {});
    EXPECT_FALSE(IsCollapsed);
    // A tray message carries the mouse event in its last field, and a left press there toggles
    // like a click on the square.
    forms::Message left{kTrayCallbackMessage, 0, WM_LBUTTONDOWN};
    Form1->TrayMessage(left);
    EXPECT_TRUE(IsCollapsed);
    // Windows reports every pointer move over the tray icon. If those toggled too, the window
    // would flip whenever the mouse passed.
    forms::Message move{kTrayCallbackMessage, 0, WM_MOUSEMOVE};
    Form1->TrayMessage(move);
    EXPECT_TRUE(IsCollapsed);
}

TEST_F(MainWindowTest, LosingActivationCollapsesAlsoTheEditor) {
    Form1->Changechang();
    // Makes the window as tall as the opened editor, so the collapse has to undo the height as
    // well as the width.
    Form1->SetHeight(600);
    AppDeactivate();
    EXPECT_TRUE(Collapsed());
}

TEST_F(MainWindowTest, RestoreTimerShowsThePencilWithinTwoTicksAndNeverHidesIt) {
    // Expanding hides the pencil and collapsing does not bring it back, so the case starts from a
    // square without it.
    Form1->Changechang();
    Form1->Changechang();
    ASSERT_FALSE(Form1->img3.Visible());
    // Fixes the phase so that the result does not depend on earlier ticks. From false the first
    // tick shows nothing and the second shows the pencil.
    BlinkPhase = false;
    Form1->tmr1Timer();
    EXPECT_FALSE(Form1->img3.Visible());
    Form1->tmr1Timer();
    EXPECT_TRUE(Form1->img3.Visible());
    for (int tick = 0; tick < 3; ++tick) {
        Form1->tmr1Timer();
        EXPECT_TRUE(Form1->img3.Visible());
    }
    EXPECT_EQ(Form1->tmr1.Interval(), 1000u);
    EXPECT_TRUE(Form1->tmr1.Enabled());

    Form1->Changechang();  // expanded: the timer leaves everything alone
    // The phase is compared as well as the pencil, because a tick on the expanded window must not
    // advance it unseen.
    bool phase = BlinkPhase;
    Form1->tmr1Timer();
    EXPECT_FALSE(Form1->img3.Visible());
    EXPECT_EQ(BlinkPhase, phase);
}

TEST_F(MainWindowTest, IconNamesMatchWithoutRegardToCase) {
    struct Case {
        const char* name;
        // The order of the cases matters: "nosuch" comes after a name that loads, so an empty icon
        // there proves that an unknown name removes the previous one.
        bool shown;
    } cases[] = {
        {"myIco10", true}, {"MYICO10", true}, {"myico6", true}, {"nosuch", false}, {"", false}};
    for (const Case& c : cases) {
        Form1->gaiico(c.name);
        EXPECT_EQ(!Form1->img1.Empty(), c.shown) << c.name;
    }
}

TEST_F(MainWindowTest, MenusHoldTheirEntriesInOrder) {
    // The list is compared as a whole, so an added, missing or moved entry fails. A caption of "-"
    // makes a separator line.
    std::vector<std::pair<std::string, std::string>> expected = {{"N9", "打开保存目录"},
                                                                 {"N4", "-"},
                                                                 {"N7", "使用说明/更新"},
                                                                 {"N10", "-"},
                                                                 {"N11", "下载附加功能"},
                                                                 {"N15", "-"},
                                                                 {"N16", ""},
                                                                 {"N2", "-"},
                                                                 {"N3", "选择保存目录"},
                                                                 {"N6", "-"},
                                                                 {"N5", "关于"},
                                                                 {"N8", "-"},
                                                                 {"N1", "退出"}};
    std::vector<std::pair<std::string, std::string>> actual;
    for (auto* item : Form1->PopupMenu1.Items()) actual.emplace_back(item->Name, item->Caption);
    EXPECT_EQ(actual, expected);
    // N16 has neither a caption nor a handler, so choosing it does nothing.
    EXPECT_FALSE(Form1->N16.OnClick);

    std::vector<std::tuple<std::string, std::string, int>> editor;
    for (auto* item : Form1->PopupMenu2.Items())
        editor.emplace_back(item->Name, item->Caption, item->ShortCut);
    EXPECT_EQ(editor, (std::vector<std::tuple<std::string, std::string, int>>{
                          {"N12", "剪切", 16472}, {"N13", "复制", 16451}, {"N14", "粘贴", 16470}}));
    // Compares addresses: the icon and the editor must refer to the form's own menus, not to
    // copies with equal entries.
    EXPECT_EQ(Form1->img1.PopupMenuRef, &Form1->PopupMenu1);
    EXPECT_EQ(Form1->RichEdit2.PopupMenuRef, &Form1->PopupMenu2);
}

TEST_F(MainWindowTest, EditorMenuWorksOnTheEditorsSelection) {
    Form1->RichEdit2.SetText("剪贴板");
    // The selection is counted in characters, not bytes, so 3 covers the whole text although each
    // character takes two bytes in the ANSI string.
    SendMessageA(Form1->RichEdit2.Handle(), EM_SETSEL, 0, 3);  // the three characters
    Form1->N13.OnClick();
    // The editor is emptied between copying and pasting, so the text found afterwards can only
    // have come from the clipboard.
    Form1->RichEdit2.SetText("");
    Form1->N14.OnClick();
    EXPECT_EQ(Form1->RichEdit2.Text(), "剪贴板");
}

// Where the system has put the child windows, in the form's client area.
TEST_F(MainWindowTest, ControlsSitWhereTheWindowNeedsThem) {
    // Right and bottom are the first pixels outside, as usual for a RECT: Button1 from 232 to 273
    // is 41 wide. The window is collapsed here, yet the children keep these places beyond its
    // visible part.
    struct Case {
        forms::WinControl* control;
        RECT expected;  // left, top, right, bottom
    } cases[] = {{&Form1->edt1, {50, -1, 236, 20}},      {&Form1->Button1, {232, 0, 273, 20}},
                 {&Form1->Button2, {232, 19, 273, 39}},  {&Form1->CheckBox2, {56, 24, 121, 41}},
                 {&Form1->RichEdit2, {0, 48, 273, 448}}, {&Form1->Button3, {176, 448, 273, 473}},
                 {&Form1->btn6, {8, 568, 105, 593}}};
    for (const Case& c : cases) {
        RECT real{};
        GetWindowRect(c.control->Handle(), &real);
        // GetWindowRect answers in screen coordinates. Mapping both corners into the form makes
        // the result independent of where the window stands.
        MapWindowPoints(nullptr, Form1->Handle(), reinterpret_cast<POINT*>(&real), 2);
        // RECT has no comparison of its own, so the four edges are compared as tuples.
        EXPECT_EQ(std::tie(real.left, real.top, real.right, real.bottom),
                  std::tie(c.expected.left, c.expected.top, c.expected.right, c.expected.bottom))
            << c.control->Text();
    }
    // The icon is drawn, not a window: it takes the mouse over its 33 x 33 pixels.
    EXPECT_EQ(Form1->GraphicAt({8, 8}), &Form1->img1);
    // The icon begins at 8, so its last pixel is 8 + 33 - 1 = 40. The points at 41 and 7 below lie
    // just outside it.
    EXPECT_EQ(Form1->GraphicAt({40, 40}), &Form1->img1);
    EXPECT_NE(Form1->GraphicAt({41, 20}), &Form1->img1);
    EXPECT_NE(Form1->GraphicAt({20, 7}), &Form1->img1);
    EXPECT_EQ(Form1->Button1.Text(), "改名");
    EXPECT_EQ(Form1->CheckBox2.Text(), "只朗读");
    EXPECT_EQ(Form1->trckbr1.Position(), 10);
    EXPECT_EQ(Form1->trckbr2.Max(), 100);
}

TEST(SingleInstance, TheSecondHolderOfTheMutexIsRefused) {
    // The first call takes the mutex and keeps it, so the second is refused even though it comes
    // from the same process.
    EXPECT_TRUE(AcquireSingleInstance());
    EXPECT_FALSE(AcquireSingleInstance());
}

}  // namespace

namespace {

TEST_F(MainWindowTest, ChoosingTheSaveDirectoryStoresItAndACancelStoresTheOneInUse) {
    std::optional<std::string> answer = "C:\\captures";
    std::string title;
    // The handler captures the answer by reference, so resetting it later turns the next browse
    // into a cancel without a new handler.
    forms::SetFolderBrowserHandler([&](const forms::FolderBrowserRequest& request) {
        title = request.title;
        return answer;
    });
    Form1->N3Click();
    EXPECT_EQ(title, "请选择保存目录：");
    EXPECT_EQ(SaveDirectory, "C:\\captures");
    // Reads the stored value back, which shows that the choice was saved and not only put to use.
    EXPECT_EQ(LoadSaveDirectory(), "C:\\captures");

    // Differs from the stored "C:\\captures", so the check after the cancel can tell whether the
    // directory in use was really written.
    SaveDirectory = "C:\\users\\me\\Desktop";
    answer.reset();
    Form1->N3Click();
    EXPECT_EQ(SaveDirectory, "C:\\users\\me\\Desktop");
    EXPECT_EQ(LoadSaveDirectory(), "C:\\users\\me\\Desktop");
    forms::SetFolderBrowserHandler({});
    // Clears the key under both roots, so no directory stored by this case is picked up by a later
    // start.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        RegDeleteTreeA(root, "Software\\Microsoft\\Windows\\CurrentVersion\\rizerad");
}

}  // namespace
