// The worker halves of text and link captures, with the web calls stood in for.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "capture/tests/AnsiFiles.h"

#include "capture/CaptureText.h"
#include "capture/CaptureWorkers.h"

namespace {

namespace fs = std::filesystem;

TMsgRecord2 Request(const std::string& path, const std::string& text) {
    return {path, std::make_shared<const std::string>(text)};
}

// Gives each test an empty folder under the system's temporary directory and removes it with its
// contents afterwards.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        dir_ = fs::temp_directory_path() /
               ("talvoren-workers-" + std::to_string(GetCurrentProcessId()));
        // A folder left by a run that broke off would spoil the file counts, so it goes first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Dir() const { return dir_.string(); }
    // Files in the folder, so that a stray temporary shows.
    size_t FileCount() const {
        return static_cast<size_t>(std::distance(fs::recursive_directory_iterator(dir_), {}));
    }
    fs::path dir_;
};

TEST_F(WorkerTest, TextIsSentJoinedAndTheReplyWrittenAsCrLfLines) {
    std::string sent;
    TMsgRecord2 request = Request(Dir() + "\\标题.txt", "标题\r\n正文");
    CaptureOutcome outcome = TextSaveWorker(request, [&](const std::string& text) {
        sent = text;
        return std::string("a\rb\nc\r\nd");
    });
    EXPECT_EQ(sent, "标题正文");
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(outcome.path, request.Path);
    EXPECT_EQ(ReadAll(request.Path), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(outcome.balloonTitle, "提示");
    EXPECT_EQ(outcome.balloonText, TextSavedBalloon(request.Path));
    EXPECT_EQ(FileCount(), 1u);
}

TEST_F(WorkerTest, AnEmptyReplyGivesAnEmptyFileAndTheUsualBalloon) {
    TMsgRecord2 request = Request(Dir() + "\\empty.txt", "x\r\n");
    CaptureOutcome outcome =
        TextSaveWorker(request, [](const std::string&) { return std::string(); });
    EXPECT_TRUE(outcome.saved);
    // ReadAll gives an empty string for a file it cannot open too, so Exists has to show that the
    // file was written.
    EXPECT_TRUE(Exists(request.Path));
    EXPECT_EQ(ReadAll(request.Path).size(), 0u);
}

TEST_F(WorkerTest, AFailedServiceCallKeepsTheTextAsDroppedAndSaysWhy) {
    TMsgRecord2 request = Request(Dir() + "\\t.txt", "标题\n正文");
    CaptureOutcome outcome = TextSaveWorker(request, [](const std::string&) -> std::string {
        throw std::runtime_error("无法连接改写服务");
    });
    // A failed call still counts as saved: the dropped text is written in place of the reply, with
    // its lines kept apart and ended by CR LF instead of joined.
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(ReadAll(request.Path), "标题\r\n正文\r\n");
    EXPECT_EQ(outcome.balloonText, TextKeptBalloon(request.Path, "无法连接改写服务"));
    EXPECT_EQ(FileCount(), 1u);
}

// The balloon names the file once, so that the reason fits.
TEST_F(WorkerTest, AnUnwritablePathFailsWithoutATornOrStrayFile) {
    const std::string path = Dir() + "\\missing\\t.txt";
    // Both ways must end at the same failed write: with the service up it is the reply that cannot
    // be saved, with it down the dropped text.
    for (bool serviceUp : {true, false}) {
        CaptureOutcome outcome = TextSaveWorker(Request(path, "x\r\n"), [&](const std::string&) {
            if (!serviceUp) throw std::runtime_error("down");
            return std::string("r");
        });
        EXPECT_FALSE(outcome.saved);
        // FileCount counts folders as well, so zero also shows that the missing folder was not
        // created.
        EXPECT_EQ(FileCount(), 0u);
        const std::string& text = outcome.balloonText;
        EXPECT_EQ(text.find(path), text.rfind(path)) << text;
        // The balloon with an empty reason sets the base length; anything longer carries a reason.
        EXPECT_GT(text.size(), SaveFailedBalloon(path, "").size()) << "a reason is given";
    }
}

TEST_F(WorkerTest, AnExistingFileIsReplacedWhole) {
    std::string path = Dir() + "\\t.txt";
    // The old content is far longer than the new, so writing over it without cutting the file
    // would leave some of the 1000 bytes behind.
    WriteAll(path, std::string(1000, 'o'));
    TextSaveWorker(Request(path, "x"), [](const std::string&) { return std::string("new"); });
    EXPECT_EQ(ReadAll(path), "new\r\n");
}

// The page is read only until its title has ended: a link to a large download is named at once.
TEST_F(WorkerTest, LinkShortcutIsWrittenIntoACreatedDirectory) {
    std::string directory = Dir() + "\\a\\b";
    const std::string page = "<html><title>\xE6\x96\xB0\xE9\x97\xBB</title></html>";  // UTF-8
    StopRule stop = nullptr;
    CaptureOutcome outcome =
        LinkSaveWorker("http://example.test/n", directory, [&](const std::string&, StopRule given) {
            // The rule handed to the fetch is kept, to be tried on its own once the worker has
            // returned.
            stop = given;
            return FetchedPage(page);
        });
    ASSERT_TRUE(outcome.saved);
    // The page declares no character set, so its title is taken as UTF-8 by the look of its bytes
    // and recoded for the file name.
    EXPECT_EQ(outcome.name, "新闻");
    EXPECT_EQ(outcome.path, directory + "\\新闻.url");
    EXPECT_EQ(ReadAll(outcome.path), "[InternetShortcut]\r\nURL=http://example.test/n\r\n");
    ASSERT_NE(stop, nullptr);
    // An open title reads on. The end tag stops the fetch whatever its case and with a blank
    // before its bracket, even in a piece that lacks the start tag.
    EXPECT_FALSE(stop("<html><title>T"));
    EXPECT_TRUE(stop("T</TITLE >"));
    EXPECT_EQ(outcome.balloonText, LinkSavedBalloon("新闻"));
}

TEST_F(WorkerTest, AnUnwritableLinkFailsWithItsBalloon) {
    // The fetch gives an empty page, so the name comes from the address without its colon and
    // slashes. The test needs a machine without a drive Q.
    CaptureOutcome outcome =
        LinkSaveWorker("http://example.test/", "Q:\\no\\such\\drive",
                       [](const std::string&, StopRule) { return std::string(); });
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.path, "Q:\\no\\such\\drive\\httpexample.test.url");
    EXPECT_NE(outcome.balloonText.find("保存文件失败"), std::string::npos);
}

struct NameCase {
    const char* what;
    std::string page;
    std::string url;
    std::string name;
};

TEST(LinkName, TitleRules) {
    const std::string url = "http://a.test/x?y=1";
    // The title with attributes is first cleaned to "A & B: C?A", its line breaks made blanks and
    // its references decoded; then the colon and the question mark go, which leaves "A & B CA". A
    // title that is blank, not ended or absent gives way to the address, which loses its colon,
    // slashes and question mark in the same way.
    const NameCase cases[] = {
        {"utf-8 title converted", "<title>\xE6\x96\xB0\xE9\x97\xBB</title>", url, "新闻"},
        {"gbk title kept byte for byte", "<title>新闻</title>", url, "新闻"},
        {"capitals", "<TITLE>News</TITLE>", url, "News"},
        {"attributes, lines, references, and what names may not hold",
         "<title lang=\"zh\">\r\n  A &amp; B:\n C?&#x41;</title>", url, "A & B CA"},
        {"a title of blanks", "<title> \r\n </title>", url, "httpa.testxy=1"},
        {"no end marker", "<title>News", url, "httpa.testxy=1"},
        {"unreachable page", "", url, "httpa.testxy=1"},
        {"device name", "<title>con</title>", url, "con_"},
        {"cut to 80", "<title>" + std::string(100, 'x') + "</title>", url, std::string(80, 'x')},
        {"50 stay whole", "<title>" + std::string(50, 'x') + "</title>", url, std::string(50, 'x')},
    };
    for (const NameCase& c : cases) EXPECT_EQ(LinkName(c.page, c.url), c.name) << c.what;
}

}  // namespace
