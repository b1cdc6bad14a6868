// The update dialog against the scripted server: the signed list check, the download run with
// packages bound to the list, and the downloads' own contract. Files go to the test program's
// folder, which is the dialog's program directory; each test removes what it made.
#include "update/Unit3.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdint>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "settings/Settings.h"
#include "update/DateRules.h"
#include "update/ListRules.h"
#include "update/SelfReplace.h"
#include "update/Signature.h"
#include "update/tests/SignedFiles.h"
#include "update/tests/UpdateTestServer.h"
#include "win/ProgramDirectory.h"

namespace {

using testfiles::TestSigner;
using testserver::ReadFile;
using testserver::WriteFile;

// Everything a test may leave in the program directory.
const char* const kMadeFiles[] = {
    "tmp.ini",         "update.ini",       "banben.rt",       "pack.zip",         "pack.zip.sig",
    "tampered.zip",    "tampered.zip.sig", "missing.zip",     "u3_readme.txt",    "u3_tool.dat",
    "u3_evil.txt",     "u3_下载.txt",      "u3_下载.txt.~dl", "broken.zip",       "broken.zip.sig",
    "pack2.zip",       "partial.zip",      "u3_whole.txt",    "u3_damaged.txt",   "setdate.ini",
    "Quorvane.tmp",    "big.zip",          "big.zip.~dl",     "Quorvane.tmp.sig", "exe.zip",
    "u3_exe_note.txt", "refused.zip",      "refused.zip.sig", "u3_ok.txt"};

// The name is appended as it stands, so the directory has to end with its separator.
std::string InProgramDirectory(const std::string& name) { return win::ProgramDirectory() + name; }

// True for folders as well as files, which the check that no "docs" folder was made relies on.
bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Read from the user's locale at run time, so the expected dates follow the machine the tests run
// on. The buffer starts zeroed, so a failed call gives an empty pattern.
std::string ShortDatePattern() {
    char pattern[80] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, pattern, sizeof pattern);
    return pattern;
}

// Local time, since the dates in the list are compared with the user's day. The clock gives a
// valid date, so the optional can be read without a check.
int Today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return *DayNumber(now.wYear, now.wMonth, now.wDay);
}

std::string ShortDate(int day) { return FormatShortDate(day, ShortDatePattern()); }

// The same day in a form that does not depend on the locale; the tests mix it with ShortDate to
// see both forms read as one day.
std::string IsoDate(int day) {
    const CalendarDate date = DateOfDay(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

// What the list binds a package to: the texts of its SHA256 and Bytes keys.
struct Binding {
    // Has the form of a SHA-256 in hex, so the row is ticked by the check. The default serves
    // packages whose download is not meant to succeed; Served puts in the real values.
    std::string sha256 = std::string(64, 'a');
    std::string bytes = "12";
};

// One section of the update list.
struct Package {
    std::string name;
    // Without a value UpdateList leaves the Date line out altogether, which is a different case
    // from a date that cannot be read.
    std::optional<std::string> date;
    std::string url;
    std::string size = "12K";
    std::string note = "说明文字";
    // Without a value both the SHA256 and the Bytes line are missing from the section.
    std::optional<Binding> binding = Binding{};
    std::string version = "1.00";  // what the package's statement says
    std::string machine = "any";
};

// Leaves room on both sides: the tests serve 999 as an older list and 1005 as a newer one.
constexpr std::uint64_t kSerial = 1000;

// Splits the time into whole days and the seconds left over. For 90061 that is day 1 and 3661
// seconds, so DateOfDay gets 25570 and the text is 1970-01-02T01:01:01Z. Times before 1970 would
// not work, as the division rounds towards zero.
std::string UtcText(std::int64_t unixTime) {
    const std::int64_t days = unixTime / 86400;
    const CalendarDate date = DateOfDay(static_cast<int>(days + 25569));  // day 0 is 1899-12-30
    const std::int64_t second = unixTime % 86400;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", date.year, date.month,
                  date.day, static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                  static_cast<int>(second % 60));
    return text;
}

// UTC, unlike Today, because the expiry it is used for is written with a Z.
std::int64_t UnixNow() {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    return *UnixTime(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

// The freshness head of a list: its serial, and an expiry `expiresIn` seconds from now.
std::string Head(std::uint64_t serial = kSerial, std::int64_t expiresIn = 86400) {
    // The clock is read on each call, so two heads made a second apart differ. Tests that compare
    // the stored list therefore use the text ServeList returned and do not build it again.
    return ";serial=" + std::to_string(serial) + "\r\n;expires=" + UtcText(UnixNow() + expiresIn) +
           "\r\n";
}

// Sections are numbered package0, package1 and so on, whatever the package is called. The records
// in update.ini are named after the Name key instead, as in [pack_zip], so the two cannot be mixed
// up in a test.
std::string UpdateList(const std::vector<Package>& packages, const std::string& head = Head()) {
    std::string list = head;
    for (std::size_t i = 0; i < packages.size(); ++i) {
        const Package& p = packages[i];
        list += "[package" + std::to_string(i) + "]\r\nName=" + p.name + "\r\n";
        if (p.date) list += "Date=" + *p.date + "\r\n";
        list += "Size=" + p.size + "\r\nnote=" + p.note + "\r\nURL=" + p.url + "\r\n";
        if (p.binding)
            list += "SHA256=" + p.binding->sha256 + "\r\nBytes=" + p.binding->bytes + "\r\n";
        // Written even when the value is empty: a package without a version gets the line
        // "Version=" and not a missing key.
        list += "Version=" + p.version + "\r\nMachine=" + p.machine + "\r\n";
    }
    return list;
}

// The dialog's constructor takes another form; this plain window is enough for it.
class MainStandIn : public forms::Form {
public:
    MainStandIn() { CreateForm({.bounds = {0, 0, 120, 120}, .caption = "main"}); }
};

// One message box as the program asked for it, kept for comparison in place of being shown.
struct Box {
    std::string text, caption;
    UINT flags;
};

// The framework builds a new fixture for each test, so windows, recorded boxes and the answer
// start fresh. Files in the program directory, the server's state and the settings outlive a test,
// which is why SetUp sets or clears them. A usual test serves a list, presses check, then
// download, and compares statuses, boxes and files.
class UpdateDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        forms::App().Title = "Talvoren";
        forms::App().Initialize();
        Servers().UpdateHost = testserver::Host();
        // Separate keys for the two roles, so a test also notices when a list key is taken for a
        // release key or the other way round.
        Servers().PublisherCertificate =
            "list:" + testserver::Env("TALVOREN_UPDATE_TEST_KEY") +
            ",release:" + testserver::Env("TALVOREN_UPDATE_TEST_RELEASE_KEY");
        testserver::Reset();
        // Done before the test as well as after it: an earlier process that broke off may have
        // left an update.ini whose serial or records would change what the check lists.
        RemoveMadeFiles();
        // Replaces the real boxes, which would wait for a user. The handler records the call and
        // answers at once.
        forms::SetMessageBoxHandler(
            [this](HWND, const std::string& text, const std::string& caption, UINT flags) {
                boxes.push_back({text, caption, flags});
                // The bit of MB_YESNO tells questions from notices: the hand-over question has
                // 0x24 and gets `answer`, the error box has 0x10 and gets IDOK.
                return (flags & MB_YESNO) ? answer : IDOK;
            });
    }
    void TearDown() override {
        // The handler holds a pointer to this fixture, so it has to go before the fixture does.
        forms::SetMessageBoxHandler({});
        RemoveMadeFiles();
    }
    static void RemoveMadeFiles() {
        // Names that do not exist just make DeleteFileA fail, and the result is ignored on
        // purpose: a test leaves only some of them.
        for (const char* name : kMadeFiles) DeleteFileA(InProgramDirectory(name).c_str());
    }

    // The list signed by the publisher's key.
    // Returns the list as served: its expiry is taken from the clock.
    std::string ServeList(const std::vector<Package>& packages, const std::string& head = Head()) {
        // The body is built once and both served and returned, so the caller can compare tmp.ini
        // with exactly what was sent.
        testserver::Answer answer{UpdateList(packages, head)};
        answer.sign = "main";
        testserver::Put("/drelmont/update.htm", answer);
        return answer.body;
    }

    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (int row = 0; row < dialog.ListView1.RowCount(); ++row) {
            captions.push_back(dialog.ListView1.Caption(row));
        }
        return captions;
    }

    std::vector<std::string> Statuses() const {
        std::vector<std::string> statuses;
        for (int row = 0; row < dialog.ListView1.RowCount(); ++row) {
            // SubItem counts from the column after the file name: 0 size, 1 date, 2 note, 3
            // status, 4 address. ColumnCaption counts the file name too, so the status is 3 here
            // and column 4 there.
            statuses.push_back(dialog.ListView1.SubItem(row, 3));
        }
        return statuses;
    }

    std::string ColumnCaption(int index) const {
        char text[64] = {};
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT;
        column.pszText = text;
        // The list view copies the caption into this buffer and needs its size; the zeroed buffer
        // gives an empty text if the call fails.
        column.cchTextMax = sizeof text;
        SendMessageA(dialog.ListView1.Handle(), LVM_GETCOLUMNA, index,
                     reinterpret_cast<LPARAM>(&column));
        return text;
    }

    static std::string FileUrl(const std::string& name) {
        return testserver::Url("/files/" + name);
    }

    // A package of the server's folder, bound to its true hash and size.
    static Package Served(const std::string& name, const std::string& file,
                          std::optional<std::string> date = std::nullopt) {
        // Fetches the file once to compute its hash and size, so the tests need no fixed digests.
        // This request is logged by the server too: tests that look at the log of a run call Reset
        // after building their list.
        const std::string bytes = HttpGet(FileUrl(file), 5000);
        return {name,  date,       FileUrl(file),
                "12K", "说明文字", Binding{Sha256Hex(bytes), std::to_string(bytes.size())}};
    }

    // Declared before the dialog because the dialog is built from it; members are destroyed in
    // reverse order, so it also outlives the dialog.
    MainStandIn mainWindow;
    TForm3 dialog{mainWindow};
    std::vector<Box> boxes;
    // No is the default, so a run that reaches the question starts no hand-over unless the test
    // asks for it.
    int answer = IDNO;
};

const Box kDoneBox{"下载升级文件完成", "信息", MB_OK};
// Follows the first box when no ticked row failed; after a run with a failed row only kDoneBox is
// expected.
const Box kRunQuestion{"是否现在运行升级文件?", "确认", MB_YESNO | MB_ICONQUESTION};

void ExpectBoxes(const std::vector<Box>& actual, const std::vector<Box>& expected) {
    // A fatal failure leaves just this function, which keeps the loop from reading past the
    // shorter vector; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].text, expected[i].text) << i;
        EXPECT_EQ(actual[i].caption, expected[i].caption) << i;
        EXPECT_EQ(actual[i].flags, expected[i].flags) << i;
    }
}

// SetUp does not touch the dialog, so the values are those its construction left.
TEST_F(UpdateDialogTest, StartsFreshWithItsControls) {
    EXPECT_EQ(dialog.Caption(), "软件升级");
    EXPECT_EQ(dialog.ClientRect().width, 429);
    EXPECT_EQ(dialog.ClientRect().height, 347);
    EXPECT_EQ(dialog.Left(), 325);
    EXPECT_EQ(dialog.Top(), 358);
    EXPECT_EQ(GetWindowLongA(dialog.Handle(), GWL_STYLE) & WS_THICKFRAME, 0);
    // A fixed frame: no size grip that promises otherwise.
    EXPECT_EQ(GetWindowLongA(dialog.StatusBar1.Handle(), GWL_STYLE) & SBARS_SIZEGRIP, 0);
    EXPECT_NE(GetWindowLongA(dialog.Handle(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
    EXPECT_EQ(dialog.Button1.Text(), "检测(&C)");
    EXPECT_EQ(dialog.Button2.Text(), "下载(&D)");
    EXPECT_EQ(dialog.Button3.Text(), "关闭(&X)");
    EXPECT_TRUE(dialog.Button1.Enabled());
    EXPECT_FALSE(dialog.Button2.Enabled());
    EXPECT_EQ(dialog.StatusBar1.Text(), "就绪...");
    EXPECT_EQ(dialog.Label1.Caption(), "升级文件列表：");
    const char* const columns[] = {"文件名", "大小", "日期", "说明", "状态", "地址"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ColumnCaption(i), columns[i]);
    EXPECT_EQ(dialog.ListView1.RowCount(), 0);
}

TEST_F(UpdateDialogTest, WithoutRecordsEveryPackageIsListedTickedInFileOrder) {
    // Far enough back that neither date touches today, the day that stands in when a list gives no
    // date.
    const int past = Today() - 30;
    const std::vector<Package> packages{{"c.zip", ShortDate(past), "http://h/c.zip"},
                                        {"a.zip", ShortDate(past + 1), "http://h/a.zip"},
                                        {"b.zip", std::nullopt, "http://h/b.zip"}};
    const std::string served = ServeList(packages);
    dialog.Button1Click();
    // The names are out of alphabetical order on purpose, so a list view that sorts by name would
    // fail here.
    ASSERT_EQ(Captions(), (std::vector<std::string>{"c.zip", "a.zip", "b.zip"}));
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(dialog.ListView1.Checked(row));
        EXPECT_EQ(dialog.ListView1.SubItem(row, 0), "12K");
        EXPECT_EQ(dialog.ListView1.SubItem(row, 2), "说明文字");
        EXPECT_EQ(dialog.ListView1.SubItem(row, 3), "未下载");
    }
    EXPECT_EQ(dialog.ListView1.SubItem(1, 1), ShortDate(past + 1));
    EXPECT_EQ(dialog.ListView1.SubItem(2, 1), "");  // the list gave no date
    EXPECT_EQ(dialog.ListView1.SubItem(1, 4), "http://h/a.zip");
    // The stored list is the served text byte for byte, with the serial and expiry lines at its
    // head.
    EXPECT_EQ(ReadFile(InProgramDirectory("tmp.ini")), served);
    EXPECT_TRUE(dialog.Button2.Enabled());
    EXPECT_TRUE(dialog.Button1.Enabled());
    EXPECT_EQ(dialog.StatusBar1.Text(), "就绪...");
    EXPECT_TRUE(boxes.empty());
}

// Covers both sides of the comparison with missing, unreadable and differently written dates.
// Equal days are not listed. An unreadable list date counts as today, and a record without a
// usable date counts as no record.
TEST_F(UpdateDialogTest, APackageIsListedWhenItsDateIsLaterThanTheRecordedOne) {
    const int today = Today();
    const int day = today - 10;
    // The last two rows pin the day used when there is no record: 1905-06-19, which is day 1997
    // counted from 1899-12-30, is not later than itself and stays out, while the next day is
    // listed.
    struct Case {
        const char* name;
        std::optional<std::string> listDate;
        std::optional<std::string> record;  // the lines of its section in update.ini; none: none
        bool listed;
    } cases[] = {
        {"no record", ShortDate(day), std::nullopt, true},
        {"the same day", ShortDate(day), "Date=" + ShortDate(day), false},
        {"one day later", ShortDate(day + 1), "Date=" + ShortDate(day), true},
        {"one day earlier", ShortDate(day), "Date=" + ShortDate(day + 1), false},
        {"no list date counts as today", std::nullopt, "Date=" + ShortDate(day), true},
        {"no list date against today", std::nullopt, "Date=" + ShortDate(today), false},
        {"an invalid list date against today", "kein Datum", "Date=" + ShortDate(today), false},
        {"an invalid list date against the past", "kein Datum", "Date=" + ShortDate(day), true},
        {"a record without Date", ShortDate(day), "Size=1", true},
        {"an invalid recorded date", ShortDate(day), "Date=99/99/99x", true},
        {"ISO in the list, the same day", IsoDate(day), "Date=" + ShortDate(day), false},
        {"ISO on both sides, one day later", IsoDate(day + 1), "Date=" + IsoDate(day), true},
        {"the day the missing record stands for", "1905-06-19", std::nullopt, false},
        {"the day after it", "1905-06-20", std::nullopt, true},
    };
    std::vector<Package> packages;
    std::string records;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "p" + std::to_string(i) + ".zip";
        packages.push_back({name, cases[i].listDate, "http://h/" + name});
        if (cases[i].record) {
            // The section is the package name with its dot turned into an underscore: p0.zip is
            // looked up as [p0_zip].
            records += "[p" + std::to_string(i) + "_zip]\r\n" + *cases[i].record + "\r\n";
        }
        if (cases[i].listed) expected.push_back(name);
    }
    // Has to be in place before the check, which compares the list with it. The records carry no
    // version, so the dates decide.
    WriteFile(InProgramDirectory("update.ini"), records);
    ServeList(packages);
    dialog.Button1Click();
    const std::vector<std::string> listed = Captions();
    EXPECT_EQ(listed, expected);
    // The comparison above covers the order; this loop repeats it per package so that a failure
    // names its case.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "p" + std::to_string(i) + ".zip";
        const bool isListed = std::find(listed.begin(), listed.end(), name) != listed.end();
        EXPECT_EQ(isListed, cases[i].listed) << cases[i].name;
    }
}

TEST_F(UpdateDialogTest, AFailedListDownloadKeepsTheRowsAndTheOldList) {
    ServeList({{"a.zip", std::nullopt, "http://h/a.zip"}});
    dialog.Button1Click();
    ASSERT_EQ(dialog.ListView1.RowCount(), 1);
    const std::string oldList = ReadFile(InProgramDirectory("tmp.ini"));
    // A list at the redirect's target: if the redirect were followed, there would be something to
    // read, and the outcome would not be a failed download.
    testserver::Put("/drelmont/other.htm", {UpdateList({{"b.zip", std::nullopt, "u"}})});
    const struct {
        // The error page and the broken-off answer are lists in form, so b.zip would turn up if
        // either were used. None of these answers is signed, yet the status speaks of a failed
        // check and not of a bad signature: the check ends before it looks at one.
        const char* name;
        testserver::Answer answer;
    } failures[] = {{"error status", {"[x]\r\nName=b.zip\r\n", 404}},
                    {"redirect", {"", 302, testserver::Url("/drelmont/other.htm")}},
                    {"broken off", {UpdateList({{"b.zip", std::nullopt, "u"}}), 200, {}, 5}}};
    for (const auto& failure : failures) {
        testserver::Put("/drelmont/update.htm", failure.answer);
        dialog.Button1Click();
        EXPECT_EQ(dialog.StatusBar1.Text(), "检测升级文件失败!") << failure.name;
        EXPECT_TRUE(dialog.Button1.Enabled()) << failure.name;
        EXPECT_EQ(Captions(), std::vector<std::string>{"a.zip"}) << failure.name;
        EXPECT_EQ(ReadFile(InProgramDirectory("tmp.ini")), oldList) << failure.name;
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(UpdateDialogTest, DownloadPressedDuringACheckStartsNoRun) {
    ServeList({{"a.zip", std::nullopt, "http://h/a.zip"}});
    dialog.Button1Click();
    ASSERT_TRUE(dialog.Button2.Enabled());
    // Runs while the list arrives, when the check lets pending messages through.
    std::optional<bool> checkingWhenClicked;
    forms::App().Post([this, &checkingWhenClicked] {
        // The check disables its own button while it works, so a disabled button shows that the
        // click fell inside it.
        checkingWhenClicked = !dialog.Button1.Enabled();
        dialog.Button2.Click();
    });
    dialog.Button1Click();
    ASSERT_TRUE(checkingWhenClicked.has_value()) << "the click never ran";
    EXPECT_TRUE(*checkingWhenClicked) << "the click ran outside the check";
    // A run that had started would have ended with at least one message box.
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Statuses(), std::vector<std::string>{"未下载"});
    EXPECT_EQ(dialog.StatusBar1.Text(), "就绪...");
    EXPECT_TRUE(dialog.Button2.Enabled());
}

// Unlike a failed download, a refused list empties the rows; what it shares with one is that
// tmp.ini stays. Each case must also give its own reason in the status bar.
TEST_F(UpdateDialogTest, ARefusedListShowsNoRowKeepsTheOldListAndSaysWhy) {
    const std::vector<Package> packages{{"a.zip", std::nullopt, "http://h/a.zip"}};
    const std::string list = UpdateList(packages);
    const struct {
        const char* name;
        // Called inside the loop, after the good list was accepted and the server reset, so each
        // case replaces the page at the right moment and its expiry is taken from the clock then.
        std::function<void()> serve;
        const char* status;
    } cases[] = {
        {"changed after signing",
         [&] {
             ServeList(packages);
             testserver::Put("/drelmont/update.htm",
                             {UpdateList(packages) + "[evil]\r\nName=e.zip\r\n"});
         },
         "升级文件列表签名无效!"},
        {"signed by an unknown key",
         [&] {
             testserver::Answer answer{list};
             answer.sign = "other";
             testserver::Put("/drelmont/update.htm", answer);
         },
         "升级文件列表签名无效!"},
        {"no signature",
         [&] {
             testserver::Put("/drelmont/update.htm", {list});
             testserver::Put("/drelmont/update.htm.sig", {"", 404});
         },
         "升级文件列表签名无效!"},
        {"an older serial", [&] { ServeList(packages, Head(kSerial - 1)); },
         "升级文件列表比已用过的旧!"},
        {"expired", [&] { ServeList(packages, Head(kSerial, -60)); }, "升级文件列表已过期!"},
        {"no serial and expiry", [&] { ServeList(packages, ""); }, "升级文件列表缺少序号或有效期!"},
    };
    for (const auto& c : cases) {
        // Each pass starts from an accepted list, so there is a row to lose and a stored list to
        // keep. The serial is 1000 every time, which is accepted again because only a lower one is
        // refused.
        ServeList(packages);
        dialog.Button1Click();
        ASSERT_EQ(dialog.ListView1.RowCount(), 1) << c.name;
        const std::string oldList = ReadFile(InProgramDirectory("tmp.ini"));
        // Comparing the whole file shows that a refused list leaves no trace in the record, in
        // particular no serial.
        const std::string oldRecord = ReadFile(InProgramDirectory("update.ini"));
        testserver::Reset();
        c.serve();
        dialog.Button1Click();
        EXPECT_EQ(dialog.ListView1.RowCount(), 0) << c.name;
        EXPECT_EQ(dialog.StatusBar1.Text(), c.status) << c.name;
        EXPECT_TRUE(dialog.Button1.Enabled()) << c.name;
        EXPECT_EQ(ReadFile(InProgramDirectory("tmp.ini")), oldList) << c.name;
        EXPECT_EQ(ReadFile(InProgramDirectory("update.ini")), oldRecord) << c.name;
        EXPECT_TRUE(boxes.empty()) << c.name;
    }
    // A run on the refused list fetches nothing.
    testserver::Reset();
    dialog.Button2.Click();
    EXPECT_EQ(testserver::RequestLog(), "");
}

TEST_F(UpdateDialogTest, TheHighestAcceptedSerialIsRecordedAndAnEqualOneStillAccepted) {
    const std::vector<Package> packages{{"a.zip", std::nullopt, "http://h/a.zip"}};
    // The last step serves 1004, higher than the first serial but below the recorded 1005, so it
    // is refused and the record stays.
    const struct {
        std::uint64_t served;
        int rows;
        const char* recorded;
    } steps[] = {{kSerial, 1, "1000"},
                 {kSerial, 1, "1000"},
                 {kSerial + 5, 1, "1005"},
                 {kSerial + 4, 0, "1005"}};
    for (const auto& step : steps) {
        ServeList(packages, Head(step.served));
        dialog.Button1Click();
        EXPECT_EQ(dialog.ListView1.RowCount(), step.rows) << step.served;
        // The file holds the serial and nothing else: a check alone records no package.
        EXPECT_EQ(ReadFile(InProgramDirectory("update.ini")),
                  std::string("[update.htm]\r\nSerial=") + step.recorded + "\r\n")
            << step.served;
    }
}

TEST_F(UpdateDialogTest, APackageIsWrittenOnlyWhenItMatchesTheListsSizeAndHash) {
    const std::string bytes = HttpGet(FileUrl("pack.zip"), 5000);
    const std::string size = std::to_string(bytes.size());
    // Never stops sending, so the run can end only if the size given in the list also limits how
    // much is read.
    testserver::Answer endless{bytes};
    endless.endless = true;
    testserver::Put("/u3/endless.zip", endless);
    testserver::Answer longer{bytes + "tail"};
    longer.sign = "main";  // signed as it is sent: only the binding can refuse it
    testserver::Put("/u3/longer.zip", longer);
    // Each row breaks one part of the binding. In the row that is too short the hash is right and
    // the size one byte too high, so the size alone must refuse it; in the row with another hash
    // the size is right.
    const struct {
        const char* name;
        std::string url;
        std::optional<Binding> binding;
    } cases[] = {
        {"longer than the list says", testserver::Url("/u3/longer.zip"),
         Binding{Sha256Hex(bytes), size}},
        {"another hash", FileUrl("pack.zip"), Binding{Sha256Hex(bytes + "x"), size}},
        {"shorter than the list says", FileUrl("pack.zip"),
         Binding{Sha256Hex(bytes), std::to_string(bytes.size() + 1)}},
        {"a body without end", testserver::Url("/u3/endless.zip"), Binding{Sha256Hex(bytes), size}},
        {"no binding in the list", FileUrl("pack.zip"), std::nullopt},
    };
    for (const auto& c : cases) {
        // Something to lose: the package's name is already taken by a file that a refused download
        // must not touch.
        WriteFile(InProgramDirectory("big.zip"), "old");
        ServeList({{"big.zip", std::nullopt, c.url, "12K", "", c.binding}});
        dialog.Button1Click();
        ASSERT_EQ(dialog.ListView1.RowCount(), 1) << c.name;
        // Ticked by hand whatever the check decided, so that the refusal has to come from the run
        // itself.
        dialog.ListView1.SetChecked(0, true);
        boxes.clear();
        dialog.Button2.Click();
        EXPECT_EQ(Statuses(), std::vector<std::string>{"失败"}) << c.name;
        EXPECT_EQ(ReadFile(InProgramDirectory("big.zip")), "old") << c.name;
        // The name with .~dl belongs to a download still in progress; nothing may be left under it
        // after a failure.
        EXPECT_FALSE(Exists(InProgramDirectory("big.zip.~dl"))) << c.name;
        EXPECT_FALSE(Exists(InProgramDirectory("u3_readme.txt"))) << c.name;
        dialog.Button1.SetEnabled(true);
    }
}

TEST_F(UpdateDialogTest, NamesOfTheProgramsOwnFilesAreRefusedAtTheCheck) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    // The test program's own file name, found after the last backslash: "C:\t\a.exe" gives
    // "a.exe". It is taken at run time, so renaming the program does not weaken the test.
    const std::string ownName = std::string(self).substr(std::string(self).find_last_of('\\') + 1);
    // "TMP.INI." is in capitals and ends with a dot. Windows ignores both when it opens a file, so
    // a plain comparison of names would let it through to tmp.ini.
    const std::vector<std::string> names{"setdate.ini", "update.ini", "Quorvane.tmp", "TMP.INI.",
                                         ownName};
    std::vector<Package> packages;
    for (const std::string& name : names) packages.push_back(Served(name, "pack.zip"));
    WriteFile(InProgramDirectory("setdate.ini"), "[sys]\r\nonlyrRead=1\r\n");
    ServeList(packages);
    dialog.Button1Click();
    ASSERT_EQ(dialog.ListView1.RowCount(), static_cast<int>(names.size()));
    for (int row = 0; row < dialog.ListView1.RowCount(); ++row) {
        EXPECT_FALSE(dialog.ListView1.Checked(row)) << names[row];
    }
    EXPECT_EQ(Statuses(), std::vector<std::string>(names.size(), "失败"));
    // Empties the request log, which still holds the requests Served made for pack.zip; the last
    // check of this test looks for such requests.
    testserver::Reset();
    // Ticks the rows the check had left unticked, to see that the run refuses the names on its own
    // account.
    for (int row = 0; row < dialog.ListView1.RowCount(); ++row)
        dialog.ListView1.SetChecked(row, true);
    dialog.Button2.Click();
    EXPECT_EQ(Statuses(), std::vector<std::string>(names.size(), "失败"));
    EXPECT_EQ(ReadFile(InProgramDirectory("setdate.ini")), "[sys]\r\nonlyrRead=1\r\n");
    EXPECT_FALSE(Exists(InProgramDirectory("Quorvane.tmp")));
    // The names are turned down before anything is fetched, not after the download.
    EXPECT_EQ(testserver::RequestLog().find("/files/"), std::string::npos);
}

// The row still reads 完成 and its good entry is written, but no record is made. Without a record
// the package stays due, so a later check can list it again. The second package shows that the run
// goes on and records what was complete.
TEST_F(UpdateDialogTest, APackageWithEntriesThatFailedIsNotRecordedAsInstalled) {
    ServeList({Served("partial.zip", "partial.zip"), Served("pack.zip", "pack.zip")});
    dialog.Button1Click();
    dialog.Button2.Click();
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"完成", "完成"}));
    EXPECT_EQ(ReadFile(InProgramDirectory("u3_whole.txt")), "whole");
    EXPECT_FALSE(Exists(InProgramDirectory("u3_damaged.txt")));
    EXPECT_FALSE(Exists(InProgramDirectory("partial.zip")));
    const std::string record = ReadFile(InProgramDirectory("update.ini"));
    EXPECT_EQ(record.find("[partial_zip]"), std::string::npos) << record;
    EXPECT_NE(record.find("[pack_zip]"), std::string::npos) << record;
}

// Stricter than for a damaged entry: one refused entry keeps the whole package from being
// unpacked, so its harmless u3_ok.txt does not appear either.
TEST_F(UpdateDialogTest, APackageWithARefusedEntryIsRefusedWholeAndTheRunGoesOn) {
    WriteFile(InProgramDirectory("setdate.ini"), "[sys]\r\nonlyrRead=1\r\n");
    ServeList({Served("refused.zip", "refused.zip"), Served("pack.zip", "pack.zip")});
    dialog.Button1Click();
    dialog.Button2.Click();
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"失败", "完成"}));
    ExpectBoxes(boxes, {kDoneBox});  // a run with a failed row offers no hand-over
    EXPECT_EQ(ReadFile(InProgramDirectory("setdate.ini")), "[sys]\r\nonlyrRead=1\r\n");
    EXPECT_FALSE(Exists(InProgramDirectory("u3_ok.txt")));
    EXPECT_FALSE(Exists(InProgramDirectory("refused.zip")));
    // The second row was still installed after the refusal.
    EXPECT_EQ(ReadFile(InProgramDirectory("u3_readme.txt")), "second");
    const std::string record = ReadFile(InProgramDirectory("update.ini"));
    EXPECT_EQ(record.find("[refused_zip]"), std::string::npos) << record;
}

TEST_F(UpdateDialogTest, AURLLongerThanAListCellOnceHeldIsUsedWhole) {
    const std::string bytes = HttpGet(FileUrl("pack.zip"), 5000);
    // Makes a path of 1108 characters.
    const std::string path = "/u3/" + std::string(1100, 'p') + ".zip";
    testserver::Put(path, {bytes});
    // The statement of pack.zip is served again under the long address. It holds because it names
    // the package and not the URL, so the list entry has to be called pack.zip.
    testserver::Put(path + ".sig", {HttpGet(FileUrl("pack.zip.sig"), 5000)});
    const std::string url = testserver::Url(path);
    ServeList({{"pack.zip", std::nullopt, url, "12K", "",
                Binding{Sha256Hex(bytes), std::to_string(bytes.size())}}});
    dialog.Button1Click();
    EXPECT_EQ(dialog.ListView1.SubItem(0, 4), url);
    dialog.Button2.Click();
    EXPECT_EQ(Statuses(), std::vector<std::string>{"完成"});
    EXPECT_EQ(ReadFile(InProgramDirectory("u3_readme.txt")), "second");
}

// A timer callback gets no pointer of its own, so the dialog is passed this way; it has to be set
// before the timer starts.
TForm3* g_dialogToClose = nullptr;

// Works once: the timer is stopped before the click, which could otherwise be repeated while the
// dialog is closing. With no window given, the third argument is the number SetTimer made up.
void CALLBACK PressClose(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    g_dialogToClose->Button3.Click();
}

TEST_F(UpdateDialogTest, CloseEndsARunWhoseDownloadStalls) {
    const std::string bytes = HttpGet(FileUrl("pack.zip"), 5000);
    testserver::Answer stalled{bytes, 200, {}, 10};
    // The server sends 10 bytes and then keeps the connection open, so the download neither ends
    // nor fails by itself.
    stalled.hold = true;
    testserver::Put("/u3/stalled.zip", stalled);
    ServeList({{"pack.zip", std::nullopt, testserver::Url("/u3/stalled.zip"), "12K", "",
                Binding{Sha256Hex(bytes), std::to_string(bytes.size())}}});
    dialog.Button1Click();
    // Posted because ShowModal does not return until the dialog closes; the click runs once its
    // message loop is going.
    forms::App().Post([this] { dialog.Button2.Click(); });
    // Pressed while the package's download waits for bytes that never come.
    g_dialogToClose = &dialog;
    SetTimer(nullptr, 0, 1500, PressClose);
    // The timer fires 1.5 seconds later, and only if the waiting download lets messages through.
    // If it did not, this call would not return.
    EXPECT_EQ(dialog.ShowModal(), forms::mrCancel);
    EXPECT_EQ(Statuses(), std::vector<std::string>{"失败"});
    EXPECT_TRUE(boxes.empty());  // no end messages: the run ended there
    EXPECT_EQ(dialog.StatusBar1.Text(), "就绪...");
    // The run was cut off, but the dialog must be usable at its next opening, so both buttons and
    // the status text are back.
    EXPECT_TRUE(dialog.Button1.Enabled());
    EXPECT_TRUE(dialog.Button2.Enabled());
    EXPECT_FALSE(Exists(InProgramDirectory("pack.zip")));
}

// "关闭" while the check waits for the list (or its signature) that never comes: the abandoned
// check says nothing, keeps the rows of the last check and leaves the next opening ready.
TEST_F(UpdateDialogTest, CloseDuringACheckLeavesNoMessageAndKeepsTheRows) {
    ServeList(
        {{"a.zip", std::nullopt, "http://h/a.zip", "1K", "", Binding{std::string(64, 'a'), "1"}}});
    dialog.Button1Click();
    ASSERT_EQ(Captions(), std::vector<std::string>{"a.zip"});
    // The check waits twice, first for the list and then for its signature, and closing has to
    // work in either wait.
    const struct {
        const char* name;
        const char* stalled;
    } cases[] = {{"list", "/drelmont/update.htm"}, {"signature", "/drelmont/update.htm.sig"}};
    for (const auto& c : cases) {
        // A different package than the one on show: if the abandoned check still took the list
        // over, b.zip would replace a.zip.
        ServeList({{"b.zip", std::nullopt, "http://h/b.zip"}});
        testserver::Answer stalled{"x", 200, {}, 0};
        stalled.hold = true;
        testserver::Put(c.stalled, stalled);
        forms::App().Post([this] { dialog.Button1.Click(); });
        g_dialogToClose = &dialog;
        SetTimer(nullptr, 0, 1500, PressClose);
        // The same dialog is opened once per case, so the second pass also shows that it can be
        // used again after the first was closed.
        EXPECT_EQ(dialog.ShowModal(), forms::mrCancel) << c.name;
        EXPECT_EQ(dialog.StatusBar1.Text(), "就绪...") << c.name;
        EXPECT_EQ(Captions(), std::vector<std::string>{"a.zip"}) << c.name;
        EXPECT_TRUE(dialog.Button1.Enabled()) << c.name;
        EXPECT_TRUE(boxes.empty()) << c.name;
    }
}

TEST_F(UpdateDialogTest, AFirstCheckWithoutRowsSaysSoAndLeavesDownloadDisabled) {
    // Carries a valid head and is signed, so it passes the checks of signature, serial and expiry;
    // what it lacks is a section.
    testserver::Answer page{Head() + "<html><body>not a list</body></html>"};
    page.sign = "main";
    testserver::Put("/drelmont/update.htm", page);
    dialog.Button1Click();
    ExpectBoxes(boxes, {{"没有升级文件列表", "信息", MB_OK}});
    EXPECT_FALSE(dialog.Button2.Enabled());
    EXPECT_TRUE(dialog.Button1.Enabled());
    EXPECT_EQ(dialog.StatusBar1.Text(), "就绪...");
}

TEST_F(UpdateDialogTest, AnEmptyRunShowsBothBoxesAndNoKeepsTheButtonsDisabled) {
    ServeList({{"a.zip", std::nullopt, "http://h/a.zip"}});
    dialog.Button1Click();
    // Up to date now: no rows, but the download button stays as the earlier check left it.
    WriteFile(InProgramDirectory("update.ini"), "[a_zip]\r\nDate=" + ShortDate(Today()) + "\r\n");
    // The rewritten record has today's date, and the list gives none, which counts as today too.
    // The days are equal, so the package is not listed.
    dialog.Button1Click();
    ExpectBoxes(boxes, {{"没有升级文件列表", "信息", MB_OK}});
    EXPECT_EQ(dialog.ListView1.RowCount(), 0);
    // Needed for the second half, which presses download with no rows in the list.
    ASSERT_TRUE(dialog.Button2.Enabled());

    boxes.clear();
    dialog.Button2.Click();
    ExpectBoxes(boxes, {kDoneBox, kRunQuestion});
    // After No the dialog stays as the run left it: both buttons disabled and the status text
    // still that of the download.
    EXPECT_FALSE(dialog.Button1.Enabled());
    EXPECT_FALSE(dialog.Button2.Enabled());
    EXPECT_EQ(dialog.StatusBar1.Text(), "正在下载升级文件...");
    EXPECT_FALSE(Exists(InProgramDirectory("banben.rt")));  // no row, no marker
}

TEST_F(UpdateDialogTest, YesReadiesTheDialogAndHandsOverWhenThereIsSomethingToHandOver) {
    // The hooks are shared by the whole process, so the originals are kept and put back after the
    // click.
    const SelfReplacePlatform saved = SelfReplaceHooks();
    int scriptsStarted = 0;
    // Counts the starts in place of running a script. It refers to a local variable and must not
    // stay installed beyond this test.
    SelfReplaceHooks().StartScript = [&](const std::string&) { ++scriptsStarted; };
    ServeList({{"a.zip", std::nullopt, "http://h/a.zip"}});
    dialog.Button1Click();
    // With its one row unticked the run has nothing to fetch and nothing that can fail, so the
    // question is still asked.
    dialog.ListView1.SetChecked(0, false);
    answer = IDYES;
    dialog.Button2Click();
    // Restored before the comparisons, so that a failing one cannot leave the hook behind.
    SelfReplaceHooks() = saved;
    ExpectBoxes(boxes, {kDoneBox, kRunQuestion});
    EXPECT_TRUE(dialog.Button1.Enabled());
    EXPECT_TRUE(dialog.Button2.Enabled());
    EXPECT_EQ(dialog.StatusBar1.Text(), "就绪...");
    EXPECT_EQ(dialog.ProgressBar2.Position(), 0);
    EXPECT_EQ(scriptsStarted, 0);  // no new executable was unpacked
}

TEST_F(UpdateDialogTest, ARunInstallsOnlyTickedPlainNamedSignedPackages) {
    const int day = Today() - 3;
    // One row for each outcome: installed, not ticked, a name that leaves the folder, a statement
    // that does not fit the bytes, and a file the server does not have.
    ServeList({Served("pack.zip", "pack.zip", IsoDate(day)),
               Served("pack2.zip", "pack.zip"),
               {"..\\x.zip", std::nullopt, FileUrl("x.zip")},
               Served("tampered.zip", "tampered.zip"),  // bound to its bytes, but not signed so
               {"missing.zip", std::nullopt, FileUrl("missing.zip")}});
    dialog.Button1Click();
    ASSERT_EQ(dialog.ListView1.RowCount(), 5);
    dialog.ListView1.SetChecked(1, false);
    // Clears the requests Served made, so the log read at the end belongs to this run.
    testserver::Reset();
    dialog.Button2.Click();

    EXPECT_EQ(Statuses(), (std::vector<std::string>{"完成", "未下载", "失败", "失败", "失败"}));
    // Counts every row of the list, the unticked one included.
    EXPECT_EQ(dialog.ProgressBar2.Max(), 5);
    // Ticked rows failed: no hand-over is offered, the dialog is ready for another try.
    ExpectBoxes(boxes, {kDoneBox});
    EXPECT_EQ(dialog.ProgressBar2.Position(), 0);
    EXPECT_EQ(dialog.StatusBar1.Text(), "有升级文件未能安装，未运行升级!");
    EXPECT_TRUE(dialog.Button1.Enabled());
    EXPECT_TRUE(dialog.Button2.Enabled());

    // Unpacked flat; the later of two equal names wins; package and signature are gone.
    EXPECT_EQ(ReadFile(InProgramDirectory("u3_readme.txt")), "second");
    EXPECT_EQ(ReadFile(InProgramDirectory("u3_tool.dat")).size(), 300u);
    // The archive's folders are not created; its entries land directly in the program directory.
    EXPECT_FALSE(Exists(InProgramDirectory("docs")));
    for (const char* gone : {"pack.zip", "pack.zip.sig", "tampered.zip", "tampered.zip.sig",
                             "u3_evil.txt", "missing.zip", "pack2.zip"}) {
        EXPECT_FALSE(Exists(InProgramDirectory(gone))) << gone;
    }
    // The installed package is recorded with its list date in the user's format and its version.
    const std::string record = ReadFile(InProgramDirectory("update.ini"));
    // Compared as a whole, so a record for one of the failed or unticked packages would show. The
    // list gave the date in ISO form, and the record has it in the user's short form.
    EXPECT_EQ(record, "[update.htm]\r\nSerial=1000\r\n[pack_zip]\r\nDate=" + ShortDate(day) +
                          "\r\nVersion=1.00\r\n");
    EXPECT_EQ(ReadFile(InProgramDirectory("banben.rt")), "[file]\r\nbanben=\r\n");

    const std::string log = testserver::RequestLog();
    EXPECT_NE(log.find("GET /files/pack.zip.sig "), std::string::npos);
    EXPECT_EQ(log.find("x.zip "), std::string::npos) << log;  // the unsafe name is never fetched
}

TEST_F(UpdateDialogTest, OnlyReleasesForThisMachineAboveWhatIsRecordedAreListed) {
    const std::string own(MachineName(RunningMachine()));
    const std::string other = RunningMachine() == Machine::X64 ? "x86" : "x64";
    // One step above the running version, the smallest that counts as newer; the running version
    // itself is served as running.zip and must stay out.
    const std::string above = FormatReleaseVersion(RunningVersion() + 1);
    const std::string running = FormatReleaseVersion(RunningVersion());
    // Both packages are recorded at 2.00: a.zip is offered at the same version and drops out,
    // b.zip at 2.01 is listed.
    WriteFile(InProgramDirectory("update.ini"),
              "[a_zip]\r\nVersion=2.00\r\n[b_zip]\r\nVersion=2.00\r\n");
    const auto release = [](const std::string& name, const std::string& version,
                            const std::string& machine) {
        Package package{name, std::nullopt, "http://h/" + name};
        package.version = version;
        package.machine = machine;
        return package;
    };
    // Seven packages, of which two pass. The others fail on one point each: the wrong machine, a
    // version not above the running or the recorded one, an empty version, or a machine name that
    // is neither this machine's nor "any".
    ServeList({release("own.zip", above, own), release("other.zip", above, other),
               release("running.zip", running, own), release("a.zip", "2.00", "any"),
               release("b.zip", "2.01", "any"), release("unversioned.zip", "", "any"),
               release("arm.zip", above, "arm64")});
    dialog.Button1Click();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"own.zip", "b.zip"}));
}

TEST_F(UpdateDialogTest, APackageInstallsOnlyWithItsOwnStatementByAReleaseKey) {
    const TestSigner releaseSigner, listOnly;
    // Added to the setting and not put in its place, because the list is still signed with the key
    // that SetUp entered.
    Servers().PublisherCertificate +=
        ",release:" + releaseSigner.PublicKey() + ",list:" + listOnly.PublicKey();
    const std::string bytes = HttpGet(FileUrl("pack.zip"), 5000);
    testserver::Put("/u3/r.zip", {bytes});
    // The list entry and the package stay the same in each row; only the statement changes. A
    // failing statement differs from the good one in its key, role, version, machine, name or
    // form.
    const struct {
        const char* name;
        std::string statement;
        const char* status;
    } cases[] = {
        {"its statement", releaseSigner.Statement("r.zip", "1.00", Machine::Any, bytes), "完成"},
        {"signed with a list key", listOnly.Statement("r.zip", "1.00", Machine::Any, bytes),
         "失败"},
        {"signed in the list role",
         releaseSigner.Statement("r.zip", "1.00", Machine::Any, bytes, SignatureRole::List),
         "失败"},
        {"another version than listed",
         releaseSigner.Statement("r.zip", "1.01", Machine::Any, bytes), "失败"},
        {"another machine than listed",
         releaseSigner.Statement("r.zip", "1.00", RunningMachine(), bytes), "失败"},
        {"another name", releaseSigner.Statement("s.zip", "1.00", Machine::Any, bytes), "失败"},
        {"the raw signature of the old form", releaseSigner.Sign(SignatureRole::Release, bytes),
         "失败"},
    };
    for (const auto& c : cases) {
        // The first row installs the package. Its unpacked file would make the later checks for
        // u3_readme.txt meaningless, so it goes before each pass.
        DeleteFileA(InProgramDirectory("u3_readme.txt").c_str());
        // A record of r.zip at version 1.00 would keep the same version from being listed again,
        // and the later rows would have nothing to download.
        DeleteFileA(InProgramDirectory("update.ini").c_str());
        testserver::Put("/u3/r.zip.sig", {c.statement});
        ServeList({{"r.zip", std::nullopt, testserver::Url("/u3/r.zip"), "12K", "",
                    Binding{Sha256Hex(bytes), std::to_string(bytes.size())}}});
        dialog.Button1Click();
        ASSERT_EQ(dialog.ListView1.RowCount(), 1) << c.name;
        dialog.Button2.Click();
        EXPECT_EQ(Statuses(), std::vector<std::string>{c.status}) << c.name;
        // The unpacked file must be there exactly when the row reads 完成, so the status cannot
        // differ from what happened on disk.
        EXPECT_EQ(Exists(InProgramDirectory("u3_readme.txt")), std::string(c.status) == "完成")
            << c.name;
        // A run without failures that is answered with No leaves the buttons disabled, and the
        // next pass begins with a check.
        dialog.Button1.SetEnabled(true);
    }
}

TEST_F(UpdateDialogTest, ARunWithAFailedRowRemovesTheExecutableItUnpackedAndOffersNoHandOver) {
    // The package with the executable comes first, so Quorvane.tmp is already unpacked when the
    // second row fails and has to be removed afterwards.
    ServeList(
        {Served("exe.zip", "exe.zip"), {"missing.zip", std::nullopt, FileUrl("missing.zip")}});
    dialog.Button1Click();
    ASSERT_EQ(dialog.ListView1.RowCount(), 2);
    // Yes is set so that a question asked by mistake would go on to the hand-over and not end
    // quietly.
    answer = IDYES;
    dialog.Button2.Click();
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"完成", "失败"}));
    ExpectBoxes(boxes, {kDoneBox});
    EXPECT_FALSE(Exists(InProgramDirectory("Quorvane.tmp")));
    EXPECT_FALSE(Exists(InProgramDirectory("Quorvane.tmp.sig")));
    EXPECT_TRUE(Exists(InProgramDirectory("u3_exe_note.txt")));  // the rest of it stays
}

TEST_F(UpdateDialogTest, AnUnreadableArchiveEndsTheRunAtItsRow) {
    // Signed, so that only the archive itself is at fault.
    ServeList({Served("broken.zip", "broken.zip"), Served("pack2.zip", "pack.zip")});
    dialog.Button1Click();
    dialog.Button2.Click();
    // The row already reads 完成 when its archive turns out to be unreadable. The error then ends
    // the run, so the second row is never begun.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"完成", "未下载"}));
    ASSERT_EQ(boxes.size(), 1u);  // the standard error box, no end messages
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_NE(boxes[0].text.find("broken.zip"), std::string::npos) << boxes[0].text;
    // Kept, unlike after a normal row, because the error cuts the run off before it clears up.
    EXPECT_TRUE(Exists(InProgramDirectory("broken.zip")));
    EXPECT_FALSE(dialog.Button1.Enabled());
    EXPECT_FALSE(dialog.Button2.Enabled());
}

// Samples of ProgressBar1 (max, position), taken by a thread timer while messages are serviced.
std::vector<std::pair<int, int>> g_progressSamples;
// Read by the timer callback, which has no other way to reach the dialog; set before the timer
// starts.
const TForm3* g_sampledDialog = nullptr;

// Keeps running until the test stops it, and runs only while the download lets messages through,
// so having samples at all shows that it does.
void CALLBACK SampleProgress(HWND, UINT, UINT_PTR, DWORD) {
    g_progressSamples.emplace_back(g_sampledDialog->ProgressBar1.Max(),
                                   g_sampledDialog->ProgressBar1.Position());
}

TEST_F(UpdateDialogTest, DownloadHoldsTheWholeBodyWhileReportingProgressAndServicingMessages) {
    const std::string body(100000, 'x');
    testserver::Answer paced{body};
    paced.paceMs = 20;  // about half a second in all
    testserver::Put("/u3/body", paced);
    g_progressSamples.clear();
    g_sampledDialog = &dialog;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, SampleProgress);
    const std::optional<std::string> received =
        dialog.Download(testserver::Url("/u3/body"), 100000);
    KillTimer(nullptr, timer);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(*received, body);
    // One fitting sample is enough, since their number depends on timing. It must have the full
    // length as its maximum and a position above zero.
    const bool sawProgress =
        std::any_of(g_progressSamples.begin(), g_progressSamples.end(),
                    [](const auto& sample) { return sample.first == 100000 && sample.second > 0; });
    EXPECT_TRUE(sawProgress) << g_progressSamples.size() << " samples";
    // Back at zero once the download is over, ready for the next one.
    EXPECT_EQ(dialog.ProgressBar1.Position(), 0);

    const std::string log = testserver::RequestLog();
    for (const char* header :
         {"Accept: text/html, */*\r\n", "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n",
          "Content-Type: text/html\r\n"}) {
        EXPECT_NE(log.find(header), std::string::npos) << header;
    }
}

// A download leaves no connection behind, even where the server would keep it: under Wine the
// process's next request to that host would be handed it, and the rewriting service shares the
// host by default. Its form, written in two pieces on a connection that has already carried an
// exchange, then waits for the service's delayed acknowledgement, some 40 ms.
TEST_F(UpdateDialogTest, ADownloadLeavesNoConnectionOpen) {
    testserver::Answer kept{"version document"};
    kept.keep = true;
    testserver::Put("/u3/kept", kept);
    EXPECT_EQ(HttpGet(testserver::Url("/u3/kept"), 5000), "version document");
    std::string open;
    // The server notices a closed connection a little after the client has returned, so its count
    // is asked for up to 100 times, 10 ms apart, about a second in all.
    for (int i = 0; i < 100 && (open = testserver::KeptConnections()) != "0"; ++i) Sleep(10);
    EXPECT_EQ(open, "0");
}

TEST_F(UpdateDialogTest, AFailedDownloadGivesNothing) {
    testserver::Put("/u3/elsewhere", {"redirected body"});
    testserver::Answer endless{"endless "};
    endless.endless = true;
    // The limit rows stand for two ways to exceed it: 5000 announced bytes against 4999, and a
    // body without end that must be stopped at 300000. For the last two rows the request never
    // reaches the server, so their answer is empty.
    const struct {
        const char* name;
        std::string url;
        testserver::Answer answer;
        std::uint64_t limit = 100000;
    } failures[] = {
        {"error status", testserver::Url("/u3/f"), {"error page", 500}},
        {"redirect", testserver::Url("/u3/f"), {"", 301, testserver::Url("/u3/elsewhere")}},
        {"broken off", testserver::Url("/u3/f"), {std::string(5000, 'y'), 200, {}, 1000}},
        {"announced beyond the limit", testserver::Url("/u3/f"), {std::string(5000, 'y')}, 4999},
        {"a body without end", testserver::Url("/u3/f"), endless, 300000},
        {"nobody listening", "http://" + testserver::ClosedHost() + "/u3/f", {}},
        {"not a URL", "not a url", {}},
    };
    for (const auto& failure : failures) {
        testserver::Put("/u3/f", failure.answer);
        EXPECT_FALSE(dialog.Download(failure.url, failure.limit).has_value()) << failure.name;
        EXPECT_EQ(dialog.ProgressBar1.Position(), 0) << failure.name;
    }
    testserver::Put("/u3/f", {std::string(5000, 'y')});
    // The counterpart of the row with 4999: the same 5000 bytes pass when the limit is 5000.
    EXPECT_TRUE(dialog.Download(testserver::Url("/u3/f"), 5000).has_value()) << "exactly the limit";
}

// Set before the timer starts, as the callback reads the first row's status through it.
const TForm3* g_endingDialog = nullptr;

// "退出" from the tray menu, as soon as the first row is done: a timer runs whenever the run
// services messages, however fast the download went.
void CALLBACK EndOnceTheFirstRowIsDone(HWND, UINT, UINT_PTR, DWORD) {
    // Looks at the status of the first row on each tick and ends the program as soon as it reads
    // 完成, so the end falls between the two rows.
    if (g_endingDialog->ListView1.SubItem(0, 3) == "完成") forms::App().Terminate();
}

// Runs in a process of its own (see run_update_dialog_tests.sh): the end cannot be undone.
TEST_F(UpdateDialogTest, ProgramEndDuringARunStopsAfterTheRowWithoutHalfFiles) {
    ServeList({Served("pack.zip", "pack.zip"), Served("pack2.zip", "pack.zip")});
    dialog.Button1Click();
    ASSERT_EQ(dialog.ListView1.RowCount(), 2);
    g_endingDialog = &dialog;
    // Asks for the shortest interval; Windows raises it to its own minimum of about 10 ms.
    const UINT_PTR timer = SetTimer(nullptr, 0, 1, EndOnceTheFirstRowIsDone);
    dialog.Button2Click();
    KillTimer(nullptr, timer);
    EXPECT_TRUE(forms::App().Terminated());
    // The second row must not have been started, and no message box may appear, because the
    // program is ending.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"完成", "未下载"}));
    EXPECT_TRUE(boxes.empty());
    // The row that was under way is finished properly: its files are unpacked and neither the
    // package nor a partial download is left.
    EXPECT_EQ(ReadFile(InProgramDirectory("u3_readme.txt")), "second");
    EXPECT_FALSE(Exists(InProgramDirectory("pack.zip")));
    EXPECT_FALSE(Exists(InProgramDirectory("pack.zip.~dl")));
}

}  // namespace
