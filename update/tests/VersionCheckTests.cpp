// The version document's walk, the announcement, and the whole check against the scripted
// server.
#include "update/VersionCheck.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "settings/Settings.h"
#include "update/tests/UpdateTestServer.h"

namespace {

// Differs from every expected version in the table below, so finding it afterwards proves the walk
// never assigned the variable; 0 could not serve, because a document may carry 0.
constexpr double kUntouched = 0.5;

// The value and the failure are checked apart from each other, since a walk can store a good
// version and then throw on a later element, which gives 0.03 together with a failure.
struct DocumentCase {
    const char* name;
    std::string bytes;
    char separator;
    double expected;  // kUntouched when the walk leaves the value alone
    bool fails;
};

// Children land directly under the document element, the level at which the walk looks for banben.
// The declaration names no encoding; rows about encodings or document types spell out their own
// text.
std::string Document(const std::string& children) {
    return "<?xml version=\"1.0\"?><version>" + children + "</version>";
}

// A u8 literal is an array of char8_t in C++20 and does not convert to std::string by itself. The
// cast keeps the UTF-8 bytes as they are, up to the terminating null.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// ASCII text as UTF-16LE with its byte-order mark.
std::string Utf16(std::string_view ascii) {
    // FF FE marks little-endian order, so the low byte of each unit comes first.
    std::string bytes = "\xFF\xFE";
    // The braces build a two-character string, so the zero high byte is kept: 'v' becomes 76 00.
    // This is right for ASCII only.
    for (const char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
}

TEST(ReadServerVersion, WalksTheDirectChildrenOfTheDocumentElement) {
    // The rows pin three outcomes: a version stored, the variable left alone without an error (no
    // direct child of exactly that name), and an exception (a banben that is no plain number, text
    // that is not XML, or any document type).
    const DocumentCase cases[] = {
        {"equal to our own", Document("<banben>0.01</banben>"), '.', 0.01, false},
        {"newer", Document("<banben>0.02</banben>"), '.', 0.02, false},
        {"no banben", Document("<other>0.02</other>"), '.', kUntouched, false},
        {"grandchild", Document("<group><banben>0.02</banben></group>"), '.', kUntouched, false},
        {"capital B", Document("<Banben>0.02</Banben>"), '.', kUntouched, false},
        {"prefixed", "<version xmlns:x=\"urn:talvoren\"><x:banben>0.02</x:banben></version>", '.',
         kUntouched, false},
        {"attribute only", "<version banben=\"0.02\"/>", '.', kUntouched, false},
        {"empty", Document("<banben/>"), '.', kUntouched, true},
        {"comma where the separator is a point", Document("<banben>0,02</banben>"), '.', kUntouched,
         true},
        {"comma where the separator is a comma", Document("<banben>0,02</banben>"), ',', 0.02,
         false},
        {"the last one counts", Document("<banben>0.03</banben><banben>0.02</banben>"), '.', 0.02,
         false},
        {"zero", Document("<banben>0</banben>"), '.', 0, false},
        {"negative", Document("<banben>-1</banben>"), '.', -1, false},
        {"CDATA", Document("<banben><![CDATA[0.02]]></banben>"), '.', 0.02, false},
        {"an element inside", Document("<banben><v>0.02</v></banben>"), '.', kUntouched, true},
        {"two nodes inside", Document("<banben>0.02<!--note--></banben>"), '.', kUntouched, true},
        {"an unusable one after a good one stops the walk",
         Document("<banben>0.03</banben><banben>x</banben><banben>0.04</banben>"), '.', 0.03, true},
        {"UTF-8 with Chinese elsewhere",
         Utf8(u8"<?xml version=\"1.0\" encoding=\"UTF-8\"?><版本><说明>新版本</说明>"
              u8"<banben>0.02</banben></版本>"),
         '.', 0.02, false},
        // The ordinary literal is GBK bytes: the build's execution character set.
        {"GBK with Chinese elsewhere",
         "<?xml version=\"1.0\" encoding=\"GBK\"?><版本><说明>新版本</说明>"
         "<banben>0.02</banben></版本>",
         '.', 0.02, false},
        {"not XML", "banben=0.02", '.', kUntouched, true},
        // No document type: no entity of its own, none fetched, none expanded.
        {"an internal entity",
         "<?xml version=\"1.0\"?><!DOCTYPE version [<!ENTITY v \"0.02\">]>"
         "<version><banben>&v;</banben></version>",
         '.', kUntouched, true},
        {"a document type alone", "<!DOCTYPE version><version><banben>0.02</banben></version>", '.',
         kUntouched, true},
        {"entities that multiply",
         "<!DOCTYPE v [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><v><x>&c;</x><banben>0.02</banben></v>",
         '.', kUntouched, true},
        {"a share named by a system entity",
         "<!DOCTYPE v [<!ENTITY s SYSTEM \"\\\\127.0.0.1\\share\\v.xml\">]>"
         "<v><banben>&s;</banben></v>",
         '.', kUntouched, true},
        {"UTF-16 with a document type",
         Utf16("<!DOCTYPE v [<!ENTITY e \"0.02\">]><v><banben>&e;</banben></v>"), '.', kUntouched,
         true},
        {"UTF-16 without one", Utf16("<v><banben>0.02</banben></v>"), '.', 0.02, false},
        {"no document element", "<?xml version=\"1.0\"?>", '.', kUntouched, true},
    };
    for (const DocumentCase& c : cases) {
        // Set afresh for each row, so a value stored by one document cannot pass for the result of
        // the next.
        double version = kUntouched;
        bool failed = false;
        try {
            // The version goes out through a reference rather than a return value, so what was
            // stored before an exception can still be seen after it.
            ReadServerVersion(c.bytes, c.separator, version);
        } catch (const std::exception&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.fails) << c.name;
        // Compared exactly, without a tolerance: parsing "0.02" must give the same double as the
        // literal 0.02.
        EXPECT_EQ(version, c.expected) << c.name;
    }
}

TEST(AnnouncementText, IsTheNinePiecesInGbk) {
    const std::string text = AnnouncementText(0.02, CurrentVersion, '.');
    EXPECT_EQ(text,
              "有新版本了 要更新吗?\n\r新版本号为0.02\n\r正在使用的版本号为0.01\n\r"
              "如果要更新请在使用说明里 下载最新版本,会有更多惊喜,更多的新体验");
    // The comparison above relies on how the compiler encodes the literal; these two spelled-out
    // bytes pin GBK on their own.
    EXPECT_EQ(text.substr(0, 2), "\xD3\xD0");  // 有 in GBK
    // The separator passed in replaces the point, so 1.5 reads 1,5, while a whole number such as 2
    // gets neither separator nor zeros.
    EXPECT_EQ(AnnouncementText(2, 1.5, ','),
              "有新版本了 要更新吗?\n\r新版本号为2\n\r正在使用的版本号为1,5\n\r"
              "如果要更新请在使用说明里 下载最新版本,会有更多惊喜,更多的新体验");
    EXPECT_EQ(std::string(kAnnouncementTitle), "提     示");
}

// The least form that can be shown as the update dialog. It does not close itself; the fixture
// does that through OnShow.
class StandInDialog : public forms::Form {
public:
    StandInDialog() { CreateForm({.bounds = {10, 10, 200, 100}, .caption = "dialog"}); }
};

class CheckForNewVersionTest : public ::testing::Test {
protected:
    // ServerVersion and the update host outlive a single test, so both are set here, and the
    // server drops the answers and the request log of the test before.
    void SetUp() override {
        forms::App().Initialize();
        Servers().UpdateHost = testserver::Host();
        testserver::Reset();
        ServerVersion = 0;
        // The close is posted instead of called, so it runs from the message loop after the form
        // has finished showing. Without it a modal run would wait for a user.
        dialog.OnShow = [this] {
            ++modalRuns;
            forms::App().Post([this] { dialog.Close(); });
        };
    }

    static std::string Versioned(const std::string& version) {
        return Document("<banben>" + version + "</banben>");
    }

    // One check against the document; true when it announced and opened the dialog.
    bool Announces(const testserver::Answer& answer) {
        testserver::Put("/drelmont/setxml.asp", answer);
        // Counted as a difference, because one test may call this several times and the totals
        // keep growing.
        const int before = modalRuns;
        const std::size_t balloonsBefore = balloons.size();
        AnnounceNewerVersion(ReadVersionDocument(VersionDocumentUrl(), ServerVersion), Balloons(),
                             dialog);
        // Balloon and dialog belong together: a check gives one of each or neither.
        EXPECT_EQ(balloons.size() - balloonsBefore, static_cast<std::size_t>(modalRuns - before));
        EXPECT_FALSE(dialog.Visible());
        return modalRuns > before;
    }

    // The sender captures the fixture, so it must not be used after the test ends.
    BalloonSender Balloons() {
        return [this](const std::string& title, const std::string& text) {
            balloons.push_back({title, text});
        };
    }

    // Swaps the character at index 1, so the number needs exactly one digit before the point:
    // "0.02" becomes "0,02" where the user's separator is a comma. The check reads versions by
    // that setting, so fixed points would fail on such a machine.
    static std::string UserDecimal(const std::string& digits) {
        char separator[8] = {};
        GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator);
        std::string text = digits;
        text[1] = separator[0];
        return text;
    }

    struct Balloon {
        std::string title, text;
    };
    StandInDialog dialog;
    int modalRuns = 0;
    std::vector<Balloon> balloons;
};

TEST_F(CheckForNewVersionTest, ANewerVersionIsAnnouncedAndTheDialogShownModally) {
    ASSERT_TRUE(Announces({Versioned(UserDecimal("0.02"))}));
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].title, "提     示");
    char separator[8] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator);
    EXPECT_EQ(balloons[0].text, AnnouncementText(0.02, 0.01, separator[0]));
    EXPECT_EQ(ServerVersion, 0.02);
    EXPECT_NE(testserver::RequestLog().find("GET /drelmont/setxml.asp HTTP/1.1"),
              std::string::npos);
}

TEST_F(CheckForNewVersionTest, EverythingElseIsSilent) {
    struct Case {
        const char* name;
        testserver::Answer answer;
    } cases[] = {
        {"our own version", {Versioned(UserDecimal("0.01"))}},
        {"zero", {Versioned("0")}},
        {"below zero", {Versioned("-1")}},
        {"no banben", {Document("<other>0.02</other>")}},
        {"not XML", {"<html><p>0.02"}},
        {"an error status", {Versioned(UserDecimal("0.02")), 404}},
        {"a redirect", {"", 302, testserver::Url("/drelmont/other.asp")}},
    };
    // The redirect's target holds a newer version, so following the redirect would announce it and
    // fail the test. The 404 row carries a newer version for the same reason.
    testserver::Put("/drelmont/other.asp", {Versioned(UserDecimal("0.02"))});
    for (const Case& c : cases) {
        // A version read earlier is kept and compared again, so each case starts from zero.
        ServerVersion = 0;
        EXPECT_FALSE(Announces(c.answer)) << c.name;
    }
    EXPECT_TRUE(balloons.empty());
}

// A document beyond 64 KiB, one without end, one that trickles past the time limit, and one
// whose entity points at a listener: nothing to read, as from an unreachable server.
TEST_F(CheckForNewVersionTest, ADocumentBeyondItsBoundsIsNothingToRead) {
    // The comment marks add 7 characters, so the padding alone is already over 64 KiB.
    const std::string padding = "<!--" + std::string(64 * 1024, 'x') + "-->";
    testserver::Answer endless{"<v>" + padding};
    endless.endless = true;
    // About 40,000 bytes, well under 64 KiB, so only the time limit can stop this one.
    testserver::Answer trickling{Versioned(UserDecimal("0.02")) + "<!--" + std::string(40000, 'x') +
                                 "-->"};
    trickling.paceMs = 1500;  // 10 pieces of 4 KiB: 15 s
    // Were the entity fetched, banben would read as a newer version.
    const std::string external = "<!DOCTYPE v [<!ENTITY e SYSTEM \"" +
                                 testserver::Url("/u3/entity") + "\">]><v><banben>&e;</banben></v>";
    testserver::Put("/u3/entity", {UserDecimal("0.02")});
    const struct {
        const char* name;
        testserver::Answer answer;
    } cases[] = {
        {"over 64 KiB", {Versioned(UserDecimal("0.02")) + padding}},
        {"without end", endless},
        {"trickling", trickling},
        {"an external entity", {external}},
    };
    for (const auto& c : cases) {
        ServerVersion = 0;
        EXPECT_FALSE(Announces(c.answer)) << c.name;
        EXPECT_EQ(ServerVersion, 0) << c.name;
    }
    // Silence alone would not show that the entity was left unfetched; the request log does.
    EXPECT_EQ(testserver::RequestLog().find("/u3/entity"), std::string::npos);
    // Just within the limit is read.
    const std::string document = Versioned(UserDecimal("0.02"));
    // The 7 taken off are the comment marks, which makes the body exactly 65,536 bytes: 61 of
    // document, 4 and 3 of marks, 65,468 of filler.
    EXPECT_TRUE(
        Announces({document + "<!--" + std::string(64 * 1024 - document.size() - 7, 'x') + "-->"}));
}

TEST_F(CheckForNewVersionTest, AnUnreachableServerIsSilent) {
    // Only the check is sent to the closed port; Announces still reaches the scripted server,
    // whose address comes from testserver::Url.
    Servers().UpdateHost = testserver::ClosedHost();
    EXPECT_FALSE(Announces({}));
    EXPECT_EQ(ServerVersion, 0);
}

// The three checks build on one another, so ServerVersion is deliberately not reset between them.
TEST_F(CheckForNewVersionTest, TheVersionReadLastInThisRunIsKept) {
    ASSERT_TRUE(Announces({Versioned(UserDecimal("0.02"))}));
    // No banben: the earlier value is compared again.
    EXPECT_TRUE(Announces({Document("<other/>")}));
    // An unusable banben stops the check before the comparison.
    EXPECT_FALSE(Announces({Document("<banben/>")}));
    EXPECT_EQ(ServerVersion, 0.02);
}

// The window goes on at once; the answer is announced when it comes back to the interface thread.
TEST_F(CheckForNewVersionTest, TheCheckRunsBesideTheInterfaceThread) {
    testserver::Put("/drelmont/setxml.asp", {Versioned(UserDecimal("0.02"))});
    StandInDialog mainWindow;  // where the workers' results come, as to the program's window
    constexpr UINT kWorkerResult = WM_APP + 2;
    mainWindow.OnMessage(kWorkerResult, [](forms::Message& m) { win::Workers::Deliver(m.LParam); });
    // Declared after the window, so it is destroyed first, while the handle it was given is still
    // valid.
    win::Workers workers(mainWindow.Handle(), kWorkerResult);
    CheckForNewVersion(workers, Balloons(), dialog);
    // No message has been handled since the check began, so a result cannot have been delivered
    // yet, however fast the server answers.
    EXPECT_EQ(modalRuns, 0);
    EXPECT_TRUE(balloons.empty());
    while (modalRuns == 0) forms::App().HandleMessage();
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].title, "提     示");
    EXPECT_EQ(ServerVersion, 0.02);
}

}  // namespace
