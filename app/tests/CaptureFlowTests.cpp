// Captures as the main window runs them: titles, the overwrite question, append mode, links,
// rename and the editor save; the web calls are stood in for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "capture/tests/AnsiFiles.h"

#include "app/tests/MainWindowFixture.h"
#include "capture/CaptureState.h"
#include "capture/CaptureText.h"

namespace {

namespace fs = std::filesystem;

// The cases share one main window and global capture state, so SetUp puts back what an earlier
// case may have changed. The service, the page fetch and the message box are replaced by lambdas
// that read and fill the members below; a case sets those members, drops something, then checks
// files, window and balloon.
class CaptureFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartMainWindow(); }

    void SetUp() override {
        // The process id in the folder name keeps two test programs running at once out of each
        // other's files.
        dir_ = fs::temp_directory_path() /
               ("talvoren-capture-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SaveDirectory = dir_.string();
        CurrentTitle.clear();
        CurrentFilePath.clear();
        Form1->CheckBox1.SetChecked(false);
        Form1->CheckBox2.SetChecked(false);
        Form1->RichEdit2.SetText("");
        Form1->CollapseWindow();
        // The "R:" prefix shows in a saved file whether the service's reply or the text as dropped
        // was written. Each call is recorded before the possible throw, so a failed call counts as
        // sent too.
        Form1->Converter = [this](const std::string& text, const std::string&) {
            sent_.push_back(text);
            if (serviceDown_) throw std::runtime_error("无法连接改写服务");
            return "R:" + text;
        };
        Form1->Fetcher = [this](const std::string&, StopRule) { return page_; };
        // Questions are answered without a visible box. answer_ is read at the time of the
        // question, so a case can change it between two drops.
        forms::SetMessageBoxHandler(
            [this](HWND, const std::string& text, const std::string&, UINT) {
                questions_.push_back(text);
                return answer_;
            });
        ClearBalloon();
    }

    void TearDown() override {
        forms::SetMessageBoxHandler({});
        PumpFor(200);  // let workers of this case hand over before the folder goes
        fs::remove_all(dir_);
    }

    // An empty first character stands for "no balloon yet". A case that waits a second time must
    // clear it first, or WaitForBalloon returns at once on the old text.
    static void ClearBalloon() { TrayIconData.szInfo[0] = '\0'; }
    static std::string Balloon() { return TrayIconData.szInfo; }
    static bool WaitForBalloon() {
        return PumpUntil([] { return TrayIconData.szInfo[0] != '\0'; });
    }
    std::string PathOf(const std::string& name) const { return SaveDirectory + "\\" + name; }
    // Counts the direct entries of the folder, so a subfolder would count as well.
    size_t FileCount() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_;
    std::vector<std::string> sent_;
    std::vector<std::string> questions_;
    int answer_ = IDYES;
    bool serviceDown_ = false;
    std::string page_;
};

// The drop is trimmed at both ends, and its first line becomes the title. The editor keeps the
// line break, the service gets the lines joined as "标题正文", and the file ends with one added line
// break.
TEST_F(CaptureFlowTest, TextIsTitledAfterItsFirstLineAndTheReplySaved) {
    Form1->TextDropped("  标题\r\n正文 \r\n");
    EXPECT_EQ(CurrentTitle, "标题");
    EXPECT_EQ(Form1->edt1.Text(), "标题");
    EXPECT_EQ(CurrentFilePath, SaveDirectory + "\\标题.txt");
    EXPECT_EQ(Form1->RichEdit2.Text(), "标题\r\n正文");
    EXPECT_EQ(Form1->RichEdit1.Text(), "");
    EXPECT_FALSE(TextSaveRequest.Text) << "handed to the worker, not kept beside it";
    // The checks above hold as soon as TextDropped returns. Those below depend on the worker's
    // result, which comes in only while messages are pumped.
    ASSERT_TRUE(WaitForBalloon());
    EXPECT_EQ(sent_, std::vector<std::string>{"标题正文"});
    EXPECT_EQ(ReadAll(CurrentFilePath), "R:标题正文\r\n");
    EXPECT_EQ(Balloon(), TextSavedBalloon(CurrentFilePath));
    EXPECT_TRUE(IsCollapsed);
}

// No save directory stored and no desktop: the drive root, with the path's second backslash.
TEST_F(CaptureFlowTest, WithNoSaveDirectoryCapturesGoToTheDriveRoot) {
    // This case writes outside its own folder, so the process id goes into the title to keep the
    // file name from meeting an existing one.
    const std::string title = "talvoren-root-" + std::to_string(GetCurrentProcessId());
    page_ = "<title>" + title + "</title>";
    SaveDirectory.clear();
    Form1->TextDropped(title + "\r\nbody");
    EXPECT_EQ(SaveDirectory, "c:\\");
    // The directory already ends in a backslash and the path adds another. Windows treats the pair
    // as one, so the file is found under the single backslash below.
    EXPECT_EQ(CurrentFilePath, "c:\\\\" + title + ".txt");
    ASSERT_TRUE(WaitForBalloon());
    EXPECT_EQ(ReadAll("c:\\" + title + ".txt"), "R:" + title + "body\r\n");

    // The text drop filled the directory in, so it is emptied again to make the link drop choose
    // one for itself.
    SaveDirectory.clear();
    Form1->UrlDropped("http://a.test/");
    // The balloon of the text capture is still set and would end a wait for it at once, so the
    // wait is for the path to become a link's.
    ASSERT_TRUE(PumpUntil([] { return IsLinkPath(CurrentFilePath); }));
    EXPECT_EQ(CurrentFilePath, "c:\\\\" + title + ".url");
    EXPECT_EQ(ReadAll("c:\\" + title + ".url"), "[InternetShortcut]\r\nURL=http://a.test/\r\n");
    // TearDown removes only the case's folder, so the two files in the drive root are deleted
    // here.
    for (const char* extension : {".txt", ".url"})
        DeleteFileA(("c:\\" + title + extension).c_str());
}

// The first case has nothing left after trimming, so the editor stays empty too. In the second
// only the title ends up empty: the text still reaches the editor, but without a title no worker
// starts and no file appears.
TEST_F(CaptureFlowTest, DropsThatGiveNoTitleSaveNothing) {
    struct Case {
        const char* what;
        std::string text;
        std::string editor;
    } cases[] = {
        {"blanks and breaks only", " \r\n\t \r\n ", ""},
        {"first line of removed characters", "\\/:*?\"<>|\r\n正文", "\\/:*?\"<>|\r\n正文"}};
    for (const Case& c : cases) {
        Form1->TextDropped(c.text);
        EXPECT_EQ(Form1->RichEdit2.Text(), c.editor) << c.what;
        EXPECT_EQ(CurrentTitle, "") << c.what;
    }
    PumpFor(300);  // a worker, had one started, would have handed over by now
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(FileCount(), 0u);
}

TEST_F(CaptureFlowTest, LongFirstLinesAndDeviceNamesMakeSafeTitles) {
    std::string fifty;
    for (int i = 0; i < 50; ++i) fifty += "字";
    // Fifty characters of two bytes make 100 bytes, and the title is cut at 70.
    Form1->TextDropped(fifty + "\r\nbody");
    EXPECT_EQ(CurrentTitle, fifty.substr(0, 70));  // 35 double-byte characters
    ASSERT_TRUE(WaitForBalloon());

    ClearBalloon();
    // Windows reserves CON as a device name even with an extension, so "CON.txt" would not name an
    // ordinary file. The added underscore makes it one.
    Form1->TextDropped("CON\r\nbody");
    EXPECT_EQ(CurrentTitle, "CON_");
    ASSERT_TRUE(WaitForBalloon());
    EXPECT_TRUE(Exists(PathOf("CON_.txt")));
}

TEST_F(CaptureFlowTest, OverwriteQuestionAnsweredNoOpensTheEditorAndWritesNothing) {
    WriteAll(PathOf("标题.txt"), "old");
    answer_ = IDNO;
    Form1->TextDropped("标题\r\n正文");
    EXPECT_EQ(questions_, std::vector<std::string>{"是否覆盖存在同名文件？"});
    // 273 by 485 is the window opened to its editor, where the refused text remains at hand.
    EXPECT_EQ(Form1->Width(), 273);
    EXPECT_EQ(Form1->Height(), 485);
    EXPECT_EQ(CurrentTitle, "标题");
    EXPECT_EQ(Form1->RichEdit2.Text(), "标题\r\n正文");
    PumpFor(300);  // a worker, had one started, would have handed over by now
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(ReadAll(PathOf("标题.txt")), "old");

    // The first answer left the old file in place, so the same drop asks again, and this time the
    // file is replaced.
    answer_ = IDYES;
    Form1->TextDropped("标题\r\n正文");
    ASSERT_TRUE(WaitForBalloon());
    EXPECT_EQ(ReadAll(PathOf("标题.txt")), "R:标题正文\r\n");
}

// The question's loop runs whatever arrives meanwhile: here a link worker's result, which
// makes the shortcut the current capture before the answer comes.
TEST_F(CaptureFlowTest, ALinkSavedWhileTheOverwriteQuestionIsOpenKeepsTheTextInItsOwnFile) {
    WriteAll(PathOf("标题.txt"), "old");
    page_ = "<title>新闻</title>";
    // Replaces the fixture's handler with one that drops a link and pumps until the shortcut is
    // current. When it returns IDYES, CurrentFilePath names the .url, so the text must go to the
    // path settled before the question.
    forms::SetMessageBoxHandler([this](HWND, const std::string& text, const std::string&, UINT) {
        questions_.push_back(text);
        Form1->UrlDropped("http://a.test/n");
        PumpUntil([] { return IsLinkPath(CurrentFilePath); });
        return IDYES;
    });
    Form1->TextDropped("标题\r\n正文");
    EXPECT_EQ(questions_, std::vector<std::string>{"是否覆盖存在同名文件？"});
    // The link shows a balloon of its own, which could end a wait too early. The change of the old
    // content is the sure sign that the text was written.
    ASSERT_TRUE(PumpUntil([this] { return ReadAll(PathOf("标题.txt")) != "old"; }));
    EXPECT_EQ(ReadAll(PathOf("标题.txt")), "R:标题正文\r\n");
    EXPECT_EQ(ReadAll(PathOf("新闻.url")), "[InternetShortcut]\r\nURL=http://a.test/n\r\n");
}

TEST_F(CaptureFlowTest, AFolderOfTheTitlesNameIsNoFileToOverwrite) {
    // The name is taken, but by a folder: no overwrite question is asked, and the write itself
    // then fails and is reported.
    ASSERT_TRUE(CreateDirectoryA(PathOf("标题.txt").c_str(), nullptr));
    Form1->TextDropped("标题\r\n正文");
    EXPECT_TRUE(questions_.empty());
    ASSERT_TRUE(WaitForBalloon());
    // rfind with position 0 tests the start of the text only, so whatever follows the message is
    // left open.
    EXPECT_EQ(Balloon().rfind("保存文件失败", 0), 0u) << Balloon();
}

TEST_F(CaptureFlowTest, AppendModeReplacesTheCurrentFileWithTheGatheredText) {
    Form1->TextDropped("第一\r\n行");
    ASSERT_TRUE(WaitForBalloon());
    ClearBalloon();
    Form1->CheckBox1.SetChecked(true);
    Form1->TextDropped("第二");
    // No wait is needed, since appending is finished when TextDropped returns. The new text joins
    // the old with no separator: "第一\r\n行" and "第二" give "行第二" on the last line, with one line
    // break at the end.
    EXPECT_EQ(ReadAll(PathOf("第一.txt")), "第一\r\n行第二\r\n");
    EXPECT_EQ(Balloon(), TextAppendedBalloon("第一"));
    EXPECT_EQ(sent_.size(), 1u);  // appended text is not rewritten

    Form1->HtmlDropped("Version:0.9\r\n<b>x</b>");
    // Dropped HTML becomes the whole content of the current file, while the editor keeps the text
    // gathered so far.
    EXPECT_EQ(ReadAll(PathOf("第一.txt")), "Version:0.9\r\n<b>x</b>\r\n");
    EXPECT_EQ(Form1->RichEdit2.Text(), "第一\r\n行第二");
}

TEST_F(CaptureFlowTest, AppendModeAfterALinkStartsANewTextFile) {
    page_ = "<title>新闻</title>";
    Form1->UrlDropped("http://a.test/n");
    ASSERT_TRUE(WaitForBalloon());
    EXPECT_EQ(CurrentTitle, "新闻");
    EXPECT_EQ(CurrentFilePath, SaveDirectory + "\\新闻.url");
    EXPECT_EQ(Form1->edt1.Text(), "新闻");
    EXPECT_EQ(ReadAll(PathOf("新闻.url")), "[InternetShortcut]\r\nURL=http://a.test/n\r\n");

    ClearBalloon();
    Form1->CheckBox1.SetChecked(true);
    Form1->TextDropped("另一篇\r\n正文");
    ASSERT_TRUE(WaitForBalloon());
    // The current file is a shortcut, which cannot take appended text, so the drop runs as a new
    // capture. The "R:" shows that it went through the service, unlike appended text.
    EXPECT_EQ(ReadAll(PathOf("另一篇.txt")), "R:另一篇正文\r\n");
}

TEST_F(CaptureFlowTest, AFailedServiceCallKeepsTheTextAsDroppedAndSaysSo) {
    serviceDown_ = true;
    Form1->TextDropped("标题\r\n正文");
    ASSERT_TRUE(WaitForBalloon());
    // The text is kept with its inner line break, which the service would have been sent without.
    // The exception's message ends up in the balloon.
    EXPECT_EQ(ReadAll(PathOf("标题.txt")), "标题\r\n正文\r\n");
    EXPECT_EQ(Balloon(), TextKeptBalloon(PathOf("标题.txt"), "无法连接改写服务"));
    EXPECT_EQ(Form1->RichEdit2.Text(), "标题\r\n正文");

    // Appending goes on from the kept text.
    ClearBalloon();
    Form1->CheckBox1.SetChecked(true);
    Form1->TextDropped("第二段");
    EXPECT_EQ(ReadAll(PathOf("标题.txt")), "标题\r\n正文第二段\r\n");
    EXPECT_EQ(Balloon(), TextAppendedBalloon("标题"));
}

TEST_F(CaptureFlowTest, RenameKeepsTheExtensionAndRefusesBadOrTakenNames) {
    page_ = "<title>新闻</title>";
    Form1->UrlDropped("http://a.test/n");
    ASSERT_TRUE(WaitForBalloon());
    // The second round renames the file the first one made, so the path and the title must both
    // have followed the first rename.
    for (const char* name : {"新闻二", "新闻三"}) {
        Form1->Changechang();
        Form1->edt1.SetText(name);
        char enter = '\r';
        Form1->edt1KeyPress(enter);
        EXPECT_EQ(CurrentTitle, name);
        EXPECT_TRUE(Exists(PathOf(std::string(name) + ".url")));
        EXPECT_EQ(Balloon(), RenamedBalloon(name, ".url"));
        EXPECT_TRUE(IsCollapsed);
    }

    WriteAll(PathOf("taken.url"), "other");
    // "what?" holds a character that file names may not have, and "taken" already exists with the
    // same extension. Either way the title and both files stay as they were.
    for (const char* bad : {"what?", "taken"}) {
        Form1->Changechang();
        Form1->edt1.SetText(bad);
        Form1->Button1Click();
        EXPECT_EQ(Balloon(), "修改保存文件名失败") << bad;
        EXPECT_FALSE(IsCollapsed) << bad;
        EXPECT_FALSE(Form1->img1.Empty()) << bad;  // the red cross
        EXPECT_EQ(CurrentTitle, "新闻三") << bad;
        // A refused rename leaves the window expanded. It is collapsed here so that the next
        // Changechang expands it again.
        Form1->CollapseWindow();
    }
    EXPECT_EQ(ReadAll(PathOf("taken.url")), "other");
    EXPECT_TRUE(Exists(PathOf("新闻三.url")));
}

TEST_F(CaptureFlowTest, EditorSaveCutsTheTypedTitleAndWritesTheEditorText) {
    std::string forty(40, 'e');
    Form1->Changechang();
    Form1->Button2Click();
    EXPECT_EQ(Form1->Height(), 600);
    Form1->RichEdit2.SetText("第一行\r\n第二行");
    Form1->edt1.SetText(forty);
    Form1->Button3Click();
    // The typed title is cut to 35 characters: 40 letters go in and 35 remain.
    std::string saved = PathOf(std::string(35, 'e') + ".txt");
    // The editor's text is written as it stands, without the service, and is on disk when
    // Button3Click returns.
    EXPECT_EQ(ReadAll(saved), "第一行\r\n第二行\r\n");
    EXPECT_EQ(CurrentFilePath, saved);
    EXPECT_EQ(Balloon(), EditorSavedBalloon(std::string(35, 'e')));
    EXPECT_TRUE(IsCollapsed);

    ClearBalloon();
    // Nothing is left of this title once the characters barred from file names are removed, so no
    // balloon shows and the file count stays at one.
    Form1->edt1.SetText("***");
    Form1->Button3Click();
    EXPECT_EQ(Balloon(), "");
    EXPECT_EQ(FileCount(), 1u);
}

}  // namespace
