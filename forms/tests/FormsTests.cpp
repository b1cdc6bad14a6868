// The forms layer's contracts that the program's windows rely on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/Graphic.h"
#include "forms/Menu.h"

namespace {

struct Box {
    std::string text, caption;
    UINT flags;
};

class TestForm : public forms::Form {
public:
    TestForm() {
        CreateForm({.bounds = {10, 10, 300, 200}, .caption = "test"});
        button.Create(*this, {.bounds = {10, 10, 80, 24}, .text = "go"});
        edit.Create(*this, {.bounds = {10, 40, 200, 60}}, {});
    }
    forms::Button button;
    forms::RichEdit edit;
};

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        forms::App().Title = "Talvoren";
        forms::App().Initialize();
        forms::SetMessageBoxHandler(
            [this](HWND, const std::string& text, const std::string& caption, UINT flags) {
                boxes.push_back({text, caption, flags});
                return IDOK;
            });
    }
    void TearDown() override { forms::SetMessageBoxHandler({}); }
    std::vector<Box> boxes;
};

TEST_F(FormsTest, AHandlerThatThrowsReachesTheErrorBoxAndTheProgramGoesOn) {
    TestForm form;
    int clicks = 0;
    form.button.OnClick = [&] {
        ++clicks;
        throw std::runtime_error("磁盘已满");
    };
    form.button.Click();
    form.button.Click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "磁盘已满");
    EXPECT_EQ(boxes[0].caption, "Talvoren");
    EXPECT_EQ(boxes[0].flags, UINT(MB_OK | MB_ICONERROR));
    EXPECT_EQ(clicks, 2);

    form.button.OnClick = [&] { ++clicks; };
    form.button.Click();
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(FormsTest, RichEditTextChangeFiresItsEventAtOnceOnThisThread) {
    TestForm form;
    std::vector<std::string> seen;
    form.edit.OnChange = [&] { seen.push_back(form.edit.Text()); };
    form.edit.SetText("标题\r\n正文");
    ASSERT_EQ(seen.size(), 1u);  // before SetText returned, and only once
    EXPECT_EQ(seen[0], "标题\r\n正文");
    form.edit.SetText("");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "");
}

TEST_F(FormsTest, WorkPostedFromWorkersRunsOnTheInterfaceThreadInOrder) {
    const DWORD uiThread = GetCurrentThreadId();
    std::vector<int> order;
    bool wrongThread = false;
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i)
            forms::App().Post([&, i] {
                order.push_back(i);
                wrongThread |= GetCurrentThreadId() != uiThread;
            });
    });
    worker.join();
    forms::App().ProcessMessages();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(order[i], i);
    EXPECT_FALSE(wrongThread);
}

TEST_F(FormsTest, PostedWorkThatThrowsDoesNotStopTheQueue) {
    std::vector<int> ran;
    forms::App().Post([&] { ran.push_back(1); });
    forms::App().Post([] { throw std::runtime_error("坏"); });
    forms::App().Post([&] { ran.push_back(3); });
    forms::App().ProcessMessages();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "坏");
}

TEST_F(FormsTest, ModalRunEndsWhenTheFormClosesAndRefusesAVisibleForm) {
    TestForm owner;
    owner.Show();
    TestForm dialog;
    bool ownerDisabledMeanwhile = false;
    forms::App().Post([&] {
        ownerDisabledMeanwhile = !IsWindowEnabled(owner.Handle());
        dialog.Close();
    });
    EXPECT_EQ(dialog.ShowModal(), forms::mrCancel);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
    EXPECT_FALSE(dialog.Visible());

    EXPECT_THROW(owner.ShowModal(), std::runtime_error);
}

TEST_F(FormsTest, AModalRunHandsActivationBackToTheWindowActiveBefore) {
    TestForm owner;
    owner.Show();
    SetActiveWindow(owner.Handle());
    ASSERT_EQ(GetActiveWindow(), owner.Handle());
    TestForm dialog;
    forms::App().Post([&] { dialog.Close(); });
    dialog.ShowModal();
    EXPECT_EQ(GetActiveWindow(), owner.Handle());
}

// Activation that another program gives up reaches the form with no window of this program
// as the one deactivated.
TEST_F(FormsTest, ActivateFiresAtFirstAndWhenActivationComesBackFromTheProgramsOwnWindow) {
    TestForm form, other;
    int activations = 0;
    form.OnActivate = [&] { ++activations; };
    form.Show();
    SetActiveWindow(form.Handle());
    EXPECT_EQ(activations, 1);
    other.Show();
    SetActiveWindow(other.Handle());
    SetActiveWindow(form.Handle());
    EXPECT_EQ(activations, 2);
    for (HWND fromAnotherProgram : {HWND{}, GetDesktopWindow()})
        SendMessageA(form.Handle(), WM_ACTIVATE, WA_CLICKACTIVE,
                     reinterpret_cast<LPARAM>(fromAnotherProgram));
    EXPECT_EQ(activations, 2);
}

TEST_F(FormsTest, ARevealedFormIsSeenAndTheNextShowRaisesOnShowAndActivatesIt) {
    TestForm other, form;
    other.Show();
    SetActiveWindow(other.Handle());
    int shows = 0;
    form.OnShow = [&] { ++shows; };
    form.Reveal();
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(shows, 0);
    EXPECT_EQ(GetActiveWindow(), other.Handle());
    form.Show();
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(GetActiveWindow(), form.Handle());
    form.Show();
    EXPECT_EQ(shows, 1);
}

// The real box, on its thread: a form brought to the front meanwhile, as the main window is
// while it is made, is activated (its handler runs) and hands activation back to the box, so
// that Enter answers it.
TEST_F(FormsTest, ABoxAsideKeepsActivationWhenAFormIsBroughtToTheFront) {
    forms::SetMessageBoxHandler({});
    bool answered = false;
    forms::App().ShowExceptionAside("没有语音", [&] { answered = true; });
    HWND box = nullptr;
    for (int i = 0; i < 500 && !box; ++i, Sleep(10)) {
        HWND found = FindWindowA(nullptr, "Talvoren");
        if (found && IsWindowVisible(found)) box = found;
    }
    ASSERT_NE(box, nullptr);
    const DWORD boxThread = GetWindowThreadProcessId(box, nullptr);
    EXPECT_NE(boxThread, GetCurrentThreadId());
    TestForm form;
    int activations = 0;
    form.OnActivate = [&] { ++activations; };
    form.Reveal();
    form.BringToFront();
    EXPECT_EQ(activations, 1);
    for (int i = 0; i < 100 && GetForegroundWindow() != box; ++i) Sleep(10);  // the box's thread
    EXPECT_EQ(GetForegroundWindow(), box);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 500 && !answered; ++i, Sleep(10)) forms::App().ProcessMessages();
    EXPECT_TRUE(answered);
    EXPECT_EQ(forms::FirstShownWindowOf(boxThread), nullptr);
}

TEST_F(FormsTest, MenuShortCutsRunTheirItem) {
    forms::MenuItem cut{.Name = "cut", .Caption = "剪切", .ShortCut = forms::scCtrl | 'X'};
    forms::MenuItem line{.Name = "line", .Caption = "-"};
    int cuts = 0;
    cut.OnClick = [&] { ++cuts; };
    forms::PopupMenu menu;
    menu.Add(cut);
    menu.Add(line);
    EXPECT_TRUE(menu.RunShortCut('X', {.ctrl = true}));
    EXPECT_FALSE(menu.RunShortCut('X', {}));
    EXPECT_FALSE(menu.RunShortCut('C', {.ctrl = true}));
    EXPECT_EQ(cuts, 1);
    EXPECT_EQ(forms::ShortCutToText(16472), "Ctrl+X");
}

TEST_F(FormsTest, GraphicControlsGetTheMouseThatLandsOnThemAndTheFormTheRest) {
    TestForm form;
    forms::Label label;
    label.Create(form, {.bounds = {100, 100, 50, 20}, .text = "x"}, false);
    int labelClicks = 0, formClicks = 0;
    label.OnClick = [&] { ++labelClicks; };
    form.OnClick = [&] { ++formClicks; };
    auto click = [&](int x, int y) {
        SendMessageA(form.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageA(form.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    };
    click(110, 105);
    click(5, 150);
    label.SetVisible(false);
    click(110, 105);
    EXPECT_EQ(labelClicks, 1);
    EXPECT_EQ(formClicks, 2);

    // The second press of a quick pair arrives as a double click and is still a press.
    int presses = 0;
    form.OnMouseDown = [&](forms::MouseButton, forms::ShiftState, int, int) { ++presses; };
    SendMessageA(form.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 150));
    SendMessageA(form.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 150));
    EXPECT_EQ(presses, 2);
}

}  // namespace

namespace {

TEST_F(FormsTest, TabMovesTheFocusToTheNextControl) {
    TestForm form;
    forms::Edit second;
    second.Create(form, {.bounds = {100, 10, 80, 24}});
    form.Show();
    form.button.SetFocus();
    ASSERT_TRUE(form.button.Focused());
    PostMessageA(form.button.Handle(), WM_KEYDOWN, VK_TAB, 0);
    forms::App().ProcessMessages();
    EXPECT_TRUE(form.edit.Focused());  // the editor keeps the next Tab for itself
    PostMessageA(form.edit.Handle(), WM_KEYDOWN, VK_TAB, 0);
    forms::App().ProcessMessages();
    EXPECT_TRUE(form.edit.Focused());
}

}  // namespace

namespace {

TEST_F(FormsTest, RichEditHoldsALargeTextWhole) {
    TestForm form;
    std::string large;
    while (large.size() < 100 * 1024) large += "网页上的一行文字。\r\n";
    form.edit.SetText(large);
    EXPECT_EQ(form.edit.Text().size(), large.size());
}

}  // namespace

namespace {

// Dispatches for a while: a text goes into its window piece by piece.
void Settle() {
    for (int i = 0; i < 200; ++i) {
        forms::App().ProcessMessages();
        Sleep(1);
    }
}

// What the rich edit's own window holds.
std::string WindowText(const forms::RichEdit& edit) {
    const int length = 2 * GetWindowTextLengthA(edit.Handle()) + 1;  // counted in characters
    std::string text(static_cast<size_t>(length), '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(edit.Handle(), text.data(), length)));
    return text;
}

std::string LargeText(const std::string& line, size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += line;
    return text;
}

TEST_F(FormsTest, RichEditReadsTheSameBeforeAndAfterItsWindowShowsTheText) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"CR LF", "标题\r\n正文"},
        {"lone LF", "a\nb\n"},
        {"lone CR", "a\rb"},
        {"empty lines", "\r\n\r\na\r\n\r\n"},
        {"zero byte", std::string("前") + '\0' + "后"},
        {"many lines", LargeText("网页上的一行文字。\r\n", 100 * 1024)},
        // A first piece of 8 KB, then pieces of 32 KB: a line longer than that, and a CR LF where
        // a piece would end.
        {"one long line", LargeText("没有换行的文字", 40 * 1024)},
        {"CR LF at the first piece's end", std::string(8 * 1024 - 3, 'a') + "\r\nb"},
        {"CR LF at a piece's end", std::string(40 * 1024 - 3, 'a') + "\r\nb"},
    };
    TestForm form;
    form.Show();
    for (const auto& c : cases) {
        form.edit.SetText(c.text);
        const std::string before = form.edit.Text();
        Settle();
        EXPECT_TRUE(form.edit.Text() == before) << c.name;
        EXPECT_EQ(WindowText(form.edit).size(), before.size()) << c.name;
    }
}

// Two boxes given one text hold one copy; the window, once it has the text, answers for itself.
TEST_F(FormsTest, RichEditHoldsASharedTextWithoutACopyUntilItsWindowTakesIt) {
    TestForm form;
    forms::RichEdit other;
    other.Create(form, {.bounds = {400, 10, 50, 50}}, {});  // beyond the form: never seen
    const auto text = std::make_shared<const std::string>("标题\n正文");
    form.edit.SetText(text);
    other.SetText(text);
    EXPECT_EQ(form.edit.SharedText(), text);
    EXPECT_EQ(other.SharedText(), text);
    EXPECT_EQ(form.edit.Text(), "标题\r\n正文");

    form.Show();
    Settle();
    EXPECT_EQ(*form.edit.SharedText(), "标题\r\n正文");
    EXPECT_EQ(other.SharedText(), text);  // still unseen
    EXPECT_EQ(*text, "标题\n正文");

    // A shared text is cut at its first zero byte like any other, and left as it is.
    const auto zero = std::make_shared<const std::string>(std::string("前\0后", 5));
    other.SetText(zero);
    EXPECT_EQ(*other.SharedText(), "前");
    EXPECT_EQ(zero->size(), 5u);
}

TEST_F(FormsTest, RichEditShowsAProgramTextOnlyOnceItIsSeen) {
    TestForm form;
    const std::string large = LargeText("网页上的一行文字。\r\n", 200 * 1024);
    form.edit.SetText(large);
    Settle();
    EXPECT_EQ(WindowText(form.edit), "");  // never seen: no layout
    EXPECT_EQ(form.edit.Text().size(), large.size());

    form.Show();
    Settle();
    EXPECT_EQ(WindowText(form.edit).size(), large.size());
    EXPECT_FALSE(GetWindowLongA(form.edit.Handle(), GWL_STYLE) & ES_READONLY);

    // A window that holds a large text takes the next one too, and still tells its changes.
    int changes = 0;
    form.edit.OnChange = [&] { ++changes; };
    form.edit.SetText("短");
    Settle();
    EXPECT_EQ(WindowText(form.edit), "短");
    EXPECT_EQ(changes, 1);
    SendMessageA(form.edit.Handle(), EM_SETSEL, 0, -1);
    SendMessageA(form.edit.Handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("改"));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(form.edit.Text(), "改");
}

}  // namespace

namespace {

// Dispatches until the window has taken some of the box's text; returns how much. One message
// at a time: on a busy machine each slice outlasts the timer that queues the next, and a loop
// that empties the queue would run the whole fill.
size_t TakeSome(const forms::RichEdit& edit) {
    MSG msg;
    for (int i = 0; i < 2000 && WindowText(edit).empty(); ++i) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            Sleep(1);
        }
    }
    return WindowText(edit).size();
}

// A box taking a large text in pieces stops when it can no longer be seen, as the editor does
// when the window folds back to the square, and goes on once it can: a hidden box never lays out
// the rest. It reads whole all along.
TEST_F(FormsTest, RichEditTakesNoMorePiecesOnceItCanNoLongerBeSeen) {
    const std::string large = LargeText("网页上的一行文字。\r\n", 2 * 1024 * 1024);
    const struct {
        const char* name;
        std::function<void(TestForm&)> unseen, seen;
    } cases[] = {
        {"folded away", [](TestForm& form) { form.SetHeight(30); },
         [](TestForm& form) { form.SetHeight(200); }},
        {"hidden", [](TestForm& form) { form.Hide(); }, [](TestForm& form) { form.Show(); }},
    };
    for (const auto& c : cases) {
        TestForm form;
        form.Show();
        Settle();
        form.edit.SetText(large);
        const size_t taken = TakeSome(form.edit);
        ASSERT_GT(taken, 0u) << c.name;
        c.unseen(form);
        // The paint and the slice under way: a timer of 10 ms, then a slice of at most 50 ms.
        for (const ULONGLONG folded = GetTickCount64(); GetTickCount64() - folded < 200; Sleep(1))
            forms::App().ProcessMessages();
        const size_t unseen = WindowText(form.edit).size();
        Settle();
        EXPECT_EQ(WindowText(form.edit).size(), unseen) << c.name;
        EXPECT_LT(unseen, large.size()) << c.name;
        EXPECT_EQ(form.edit.Text().size(), large.size()) << c.name;

        c.seen(form);
        for (int i = 0; i < 100 && WindowText(form.edit).size() < large.size(); ++i) Settle();
        EXPECT_EQ(WindowText(form.edit).size(), large.size()) << c.name;
    }
}

}  // namespace

namespace {

// A key as the user presses it, Ctrl held or not.
void PressKey(HWND window, WORD key, bool ctrl = false) {
    BYTE saved[256], state[256];
    GetKeyboardState(saved);
    GetKeyboardState(state);
    state[VK_CONTROL] = ctrl ? 0x80 : 0;
    SetKeyboardState(state);
    SendMessageA(window, WM_KEYDOWN, key, 1);
    SendMessageA(window, WM_KEYUP, key, 0xC0000001);
    SetKeyboardState(saved);
}

void Type(HWND window, const std::string& text) {
    for (char c : text) SendMessageA(window, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void PutOnClipboard(const std::string& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
    GlobalUnlock(memory);
    SetClipboardData(CF_TEXT, memory);
    CloseClipboard();
}

void SettleWhole(const forms::RichEdit& edit, size_t bytes) {
    for (int i = 0; i < 100 && WindowText(edit).size() < bytes; ++i) Settle();
}

// Edits as the user makes them while a text goes into the window: every reader gets what the
// window shows, then and once it is whole. A user who acts before the window has taken anything
// of a small text has it whole at once and the edit lands; in a large text under way the window
// is read-only until whole, and the edit is refused.
TEST_F(FormsTest, RichEditEditsDuringAFillReachEveryReaderExactlyAsTheWindowHoldsThem) {
    const std::string small = "第一行\r\n第二行\r\n";
    const std::string large = LargeText("网页上的一行文字。\r\n", 2 * 1024 * 1024);
    const struct {
        const char* name;
        std::function<void(TestForm&)> act;
        std::function<std::string(const std::string&)> edited;  // the text once the edit lands
    } cases[] = {
        {"type at start",
         [](TestForm& f) {
             PressKey(f.edit.Handle(), VK_HOME, true);
             Type(f.edit.Handle(), "XY");
         },
         [](const std::string& t) { return "XY" + t; }},
        {"type at end",
         [](TestForm& f) {
             PressKey(f.edit.Handle(), VK_END, true);
             Type(f.edit.Handle(), "NOTE");
         },
         [](const std::string& t) { return t + "NOTE"; }},
        {"delete all",
         [](TestForm& f) {
             PressKey(f.edit.Handle(), 'A', true);
             PressKey(f.edit.Handle(), VK_DELETE);
         },
         [](const std::string&) { return std::string(); }},
        {"paste at start",
         [](TestForm& f) {
             PutOnClipboard("贴");
             PressKey(f.edit.Handle(), VK_HOME, true);
             PressKey(f.edit.Handle(), 'V', true);
         },
         [](const std::string& t) { return "贴" + t; }},
        {"paste by the program's command",
         [](TestForm& f) {
             PutOnClipboard("令");
             PressKey(f.edit.Handle(), VK_HOME, true);
             f.edit.PasteFromClipboard();
         },
         [](const std::string& t) { return "令" + t; }},
        {"undo the typing",
         [](TestForm& f) {
             Type(f.edit.Handle(), "Z");
             PressKey(f.edit.Handle(), 'Z', true);
         },
         [](const std::string& t) { return t; }},
        {"fold, type, unfold",
         [](TestForm& f) {
             f.SetHeight(30);
             forms::App().ProcessMessages();
             PressKey(f.edit.Handle(), VK_HOME, true);
             Type(f.edit.Handle(), "QQ");
             f.SetHeight(200);
         },
         [](const std::string& t) { return "QQ" + t; }},
    };
    for (const auto& c : cases) {
        for (const bool isLarge : {false, true}) {
            const std::string& text = isLarge ? large : small;
            const std::string name = std::string(c.name) + (isLarge ? ", large" : ", small");
            TestForm form;
            form.Show();
            Settle();
            form.edit.SetFocus();
            form.edit.SetText(text);
            if (isLarge) {
                ASSERT_GT(TakeSome(form.edit), 0u) << name;
                EXPECT_TRUE(GetWindowLongA(form.edit.Handle(), GWL_STYLE) & ES_READONLY) << name;
                EXPECT_TRUE(form.edit.Loading()) << name;
            }
            c.act(form);
            const std::string read = form.edit.Text();
            const std::string window = WindowText(form.edit);
            EXPECT_TRUE(read.compare(0, window.size(), window) == 0) << name;
            EXPECT_TRUE(read == (isLarge ? text : c.edited(text))) << name;
            SettleWhole(form.edit, read.size());
            EXPECT_TRUE(WindowText(form.edit) == read) << name;
            EXPECT_TRUE(form.edit.Text() == read) << name;
            EXPECT_FALSE(form.edit.Loading()) << name;
        }
    }
}

// The form shown with its box taking a large text, some of it in the window; returns how much.
size_t StartFilling(TestForm& form, const std::string& text) {
    form.Show();
    Settle();
    form.edit.SetText(text);
    return TakeSome(form.edit);
}

// The clipboard commands answer at once during a large fill: copy takes what the window shows,
// cut and paste are refused like typing; none puts the rest in.
TEST_F(FormsTest, RichEditClipboardCommandsAnswerAtOnceDuringAFill) {
    const std::string large = LargeText("网页上的一行文字。\r\n", 4 * 1024 * 1024);
    TestForm form;
    const size_t before = StartFilling(form, large);
    PutOnClipboard("贴");
    PressKey(form.edit.Handle(), 'A', true);
    form.edit.CopyToClipboard();
    form.edit.CutToClipboard();
    form.edit.PasteFromClipboard();
    const std::string shown = WindowText(form.edit);
    EXPECT_LT(shown.size(), large.size() / 2);
    EXPECT_GE(shown.size(), before);
    EXPECT_TRUE(large.compare(0, shown.size(), shown) == 0);
    EXPECT_TRUE(form.edit.Text() == large);
}

LRESULT FirstVisibleLine(const forms::RichEdit& edit) {
    return SendMessageA(edit.Handle(), EM_GETFIRSTVISIBLELINE, 0, 0);
}

// A reader who scrolls while a large text goes in stays where they scrolled, piece after piece
// and once the text is whole.
TEST_F(FormsTest, RichEditKeepsTheViewWhereTheUserScrolledDuringAFill) {
    const std::string large = LargeText("网页上的一行文字。\r\n", 2 * 1024 * 1024);
    TestForm form;
    StartFilling(form, large);
    for (int i = 0; i < 3; ++i) SendMessageA(form.edit.Handle(), WM_VSCROLL, SB_PAGEDOWN, 0);
    const LRESULT scrolled = FirstVisibleLine(form.edit);
    ASSERT_GT(scrolled, 0);
    const size_t before = WindowText(form.edit).size();
    for (int i = 0; i < 100 && WindowText(form.edit).size() == before; ++i) Settle();
    ASSERT_GT(WindowText(form.edit).size(), before);
    EXPECT_EQ(FirstVisibleLine(form.edit), scrolled);
    SettleWhole(form.edit, large.size());
    EXPECT_FALSE(form.edit.Loading());
    EXPECT_EQ(FirstVisibleLine(form.edit), scrolled);
}

}  // namespace

namespace {

// Gone only with the process: run when the application tears down what was posted to it.
struct TornDown {
    ~TornDown() { _exit(9); }
};

// The box shown aside (a failed start's) answers on its own thread and posts to the application
// whenever the user answers it, also while the process ends: the application is never torn
// down under it.
TEST_F(FormsTest, TheApplicationOutlivesTheProgramsEndForTheAsideBoxThread) {
    EXPECT_EXIT(
        {
            auto kept = std::make_shared<TornDown>();
            forms::App().Post([kept] {});
            kept.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
