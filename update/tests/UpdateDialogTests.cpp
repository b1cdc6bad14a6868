// The update dialog against the scripted server: the list check, the download run with signed
// packages, and the downloads' own contract. Files go to the test program's folder, which is
// the dialog's program directory; each test removes what it made.
#include "update/Unit3.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <optional>
#include <string>
#include <vector>

#include "dialogs/Saveiniset.h"
#include "forms/Application.h"
#include "update/DateRules.h"
#include "update/SelfReplace.h"
#include "update/tests/UpdateTestServer.h"

namespace {

using testserver::ReadFile;
using testserver::WriteFile;

// Everything a test may leave in the program directory.
const char* const kMadeFiles[] = {
    "tmp.ini",       "update.ini",        "banben.rt",       "pack.zip",      "pack.zip.sig",
    "tampered.zip",  "tampered.zip.sig",  "missing.zip",     "u3_readme.txt", "u3_tool.dat",
    "u3_evil.txt",   "u3_下载.txt",       "u3_下载.txt.~dl", "broken.zip",    "broken.zip.sig",
    "pack2.zip"};

std::string InProgramDirectory(const std::string& name) { return forms::ProgramDirectory() + name; }

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ShortDatePattern() {
    char pattern[80] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, pattern, sizeof pattern);
    return pattern;
}

int Today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return *DayNumber(now.wYear, now.wMonth, now.wDay);
}

std::string ShortDate(int day) { return FormatShortDate(day, ShortDatePattern()); }

std::string IsoDate(int day) {
    const CalendarDate date = DateOfDay(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

// One section of the update list.
struct Package {
    std::string name;
    std::optional<std::string> date;
    std::string url;
    std::string size = "12K";
    std::string note = "说明文字";
};

std::string UpdateList(const std::vector<Package>& packages) {
    std::string list;
    for (std::size_t i = 0; i < packages.size(); ++i) {
        const Package& p = packages[i];
        list += "[package" + std::to_string(i) + "]\r\nName=" + p.name + "\r\n";
        if (p.date) list += "Date=" + *p.date + "\r\n";
        list += "Size=" + p.size + "\r\nnote=" + p.note + "\r\nURL=" + p.url + "\r\n";
    }
    return list;
}

class MainStandIn : public forms::Form {
public:
    MainStandIn() { CreateForm({.bounds = {0, 0, 120, 120}, .caption = "main"}); }
};

struct Box {
    std::string text, caption;
    UINT flags;
};

class UpdateDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        forms::App().Title = "Talvoren";
        forms::App().Initialize();
        Servers().UpdateHost = testserver::Host();
        Servers().PublisherCertificate = testserver::Env("TALVOREN_UPDATE_TEST_KEY");
        testserver::Reset();
        RemoveMadeFiles();
        forms::SetMessageBoxHandler(
            [this](HWND, const std::string& text, const std::string& caption, UINT flags) {
                boxes.push_back({text, caption, flags});
                return (flags & MB_YESNO) ? answer : IDOK;
            });
    }
    void TearDown() override {
        forms::SetMessageBoxHandler({});
        RemoveMadeFiles();
    }
    static void RemoveMadeFiles() {
        for (const char* name : kMadeFiles) DeleteFileA(InProgramDirectory(name).c_str());
    }

    void ServeList(const std::vector<Package>& packages) {
        testserver::Put("/drelmont/update.htm", {UpdateList(packages)});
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
            statuses.push_back(dialog.ListView1.SubItem(row, 3));
        }
        return statuses;
    }

    std::string ColumnCaption(int index) const {
        char text[64] = {};
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT;
        column.pszText = text;
        column.cchTextMax = sizeof text;
        SendMessageA(dialog.ListView1.Handle(), LVM_GETCOLUMNA, index,
                     reinterpret_cast<LPARAM>(&column));
        return text;
    }

    static std::string FileUrl(const std::string& name) {
        return testserver::Url("/files/" + name);
    }

    MainStandIn mainWindow;
    TForm3 dialog{mainWindow};
    std::vector<Box> boxes;
    int answer = IDNO;
};

const Box kDoneBox{"下载升级文件完成", "信息", MB_OK};
const Box kRunQuestion{"是否现在运行升级文件?", "确认", MB_YESNO | MB_ICONQUESTION};

void ExpectBoxes(const std::vector<Box>& actual, const std::vector<Box>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].text, expected[i].text) << i;
        EXPECT_EQ(actual[i].caption, expected[i].caption) << i;
        EXPECT_EQ(actual[i].flags, expected[i].flags) << i;
    }
}

TEST_F(UpdateDialogTest, StartsFreshWithItsControls) {
    EXPECT_EQ(dialog.Caption(), "软件升级");
    EXPECT_EQ(dialog.ClientRect().width, 429);
    EXPECT_EQ(dialog.ClientRect().height, 347);
    EXPECT_EQ(dialog.Left(), 325);
    EXPECT_EQ(dialog.Top(), 358);
    EXPECT_EQ(GetWindowLongA(dialog.Handle(), GWL_STYLE) & WS_THICKFRAME, 0);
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
    const int past = Today() - 30;
    const std::vector<Package> packages{{"c.zip", ShortDate(past), "http://h/c.zip"},
                                        {"a.zip", ShortDate(past + 1), "http://h/a.zip"},
                                        {"b.zip", std::nullopt, "http://h/b.zip"}};
    ServeList(packages);
    dialog.Button1Click();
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
    EXPECT_EQ(ReadFile(InProgramDirectory("tmp.ini")), UpdateList(packages));
    EXPECT_TRUE(dialog.Button2.Enabled());
    EXPECT_TRUE(dialog.Button1.Enabled());
    EXPECT_EQ(dialog.StatusBar1.Text(), "就绪...");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(UpdateDialogTest, APackageIsListedWhenItsDateIsLaterThanTheRecordedOne) {
    const int today = Today();
    const int day = today - 10;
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
            records += "[p" + std::to_string(i) + "_zip]\r\n" + *cases[i].record + "\r\n";
        }
        if (cases[i].listed) expected.push_back(name);
    }
    WriteFile(InProgramDirectory("update.ini"), records);
    ServeList(packages);
    dialog.Button1Click();
    const std::vector<std::string> listed = Captions();
    EXPECT_EQ(listed, expected);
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
    testserver::Put("/drelmont/other.htm", {UpdateList({{"b.zip", std::nullopt, "u"}})});
    const struct {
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
    forms::App().Post([this] { dialog.Button2.Click(); });
    dialog.Button1Click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Statuses(), std::vector<std::string>{"未下载"});
    EXPECT_EQ(dialog.StatusBar1.Text(), "就绪...");
    EXPECT_TRUE(dialog.Button2.Enabled());
}

TEST_F(UpdateDialogTest, AFirstCheckWithoutRowsSaysSoAndLeavesDownloadDisabled) {
    testserver::Put("/drelmont/update.htm", {"<html><body>not a list</body></html>"});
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
    dialog.Button1Click();
    ExpectBoxes(boxes, {{"没有升级文件列表", "信息", MB_OK}});
    EXPECT_EQ(dialog.ListView1.RowCount(), 0);
    ASSERT_TRUE(dialog.Button2.Enabled());

    boxes.clear();
    dialog.Button2.Click();
    ExpectBoxes(boxes, {kDoneBox, kRunQuestion});
    EXPECT_FALSE(dialog.Button1.Enabled());
    EXPECT_FALSE(dialog.Button2.Enabled());
    EXPECT_EQ(dialog.StatusBar1.Text(), "正在下载升级文件...");
    EXPECT_FALSE(Exists(InProgramDirectory("banben.rt")));  // no row, no marker
}

TEST_F(UpdateDialogTest, YesReadiesTheDialogAndHandsOverWhenThereIsSomethingToHandOver) {
    const SelfReplacePlatform saved = SelfReplaceHooks();
    int scriptsStarted = 0;
    SelfReplaceHooks().StartScript = [&](const std::string&) { ++scriptsStarted; };
    ServeList({{"a.zip", std::nullopt, "http://h/a.zip"}});
    dialog.Button1Click();
    dialog.ListView1.SetChecked(0, false);
    answer = IDYES;
    dialog.Button2Click();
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
    ServeList({{"pack.zip", IsoDate(day), FileUrl("pack.zip")},
               {"pack2.zip", std::nullopt, FileUrl("pack.zip")},
               {"..\\x.zip", std::nullopt, FileUrl("x.zip")},
               {"tampered.zip", std::nullopt, FileUrl("tampered.zip")},
               {"missing.zip", std::nullopt, FileUrl("missing.zip")}});
    dialog.Button1Click();
    ASSERT_EQ(dialog.ListView1.RowCount(), 5);
    dialog.ListView1.SetChecked(1, false);
    testserver::Reset();
    dialog.Button2.Click();

    EXPECT_EQ(Statuses(), (std::vector<std::string>{"完成", "未下载", "失败", "失败", "失败"}));
    EXPECT_EQ(dialog.ProgressBar2.Max(), 5);
    EXPECT_EQ(dialog.ProgressBar2.Position(), 5);
    ExpectBoxes(boxes, {kDoneBox, kRunQuestion});
    EXPECT_EQ(dialog.StatusBar1.Text(), "正在下载升级文件...");
    EXPECT_FALSE(dialog.Button1.Enabled());
    EXPECT_FALSE(dialog.Button2.Enabled());

    // Unpacked flat; the later of two equal names wins; package and signature are gone.
    EXPECT_EQ(ReadFile(InProgramDirectory("u3_readme.txt")), "second");
    EXPECT_EQ(ReadFile(InProgramDirectory("u3_tool.dat")).size(), 300u);
    EXPECT_FALSE(Exists(InProgramDirectory("docs")));
    for (const char* gone : {"pack.zip", "pack.zip.sig", "tampered.zip", "tampered.zip.sig",
                             "u3_evil.txt", "missing.zip", "pack2.zip"}) {
        EXPECT_FALSE(Exists(InProgramDirectory(gone))) << gone;
    }
    // The installed package is recorded with its list date in the user's format.
    const std::string record = ReadFile(InProgramDirectory("update.ini"));
    EXPECT_EQ(record, "[pack_zip]\r\nDate=" + ShortDate(day) + "\r\n");
    EXPECT_EQ(ReadFile(InProgramDirectory("banben.rt")), "[file]\r\nbanben=\r\n");

    const std::string log = testserver::RequestLog();
    EXPECT_NE(log.find("GET /files/pack.zip.sig "), std::string::npos);
    EXPECT_EQ(log.find("x.zip "), std::string::npos) << log;  // the unsafe name is never fetched
}

TEST_F(UpdateDialogTest, AnUnreadableArchiveEndsTheRunAtItsRow) {
    // Signed, so that only the archive itself is at fault.
    ServeList({{"broken.zip", std::nullopt, FileUrl("broken.zip")},
               {"pack2.zip", std::nullopt, FileUrl("pack.zip")}});
    dialog.Button1Click();
    dialog.Button2.Click();
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"完成", "未下载"}));
    ASSERT_EQ(boxes.size(), 1u);  // the standard error box, no end messages
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_NE(boxes[0].text.find("broken.zip"), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(Exists(InProgramDirectory("broken.zip")));
    EXPECT_FALSE(dialog.Button1.Enabled());
    EXPECT_FALSE(dialog.Button2.Enabled());
}

TEST_F(UpdateDialogTest, DownloadToFileWritesTheWholeBodyWhileReportingProgress) {
    const std::string body(100000, 'x');
    testserver::Put("/u3/body", {body});
    std::optional<std::pair<int, int>> seenWhileReceiving;  // max and position
    forms::App().Post([&] {
        seenWhileReceiving = {dialog.ProgressBar1.Max(), dialog.ProgressBar1.Position()};
    });
    const std::string target = InProgramDirectory("u3_下载.txt");
    ASSERT_TRUE(dialog.DownloadToFile(testserver::Url("/u3/body"), target));
    EXPECT_EQ(ReadFile(target), body);
    ASSERT_TRUE(seenWhileReceiving.has_value());
    EXPECT_EQ(seenWhileReceiving->first, 100000);
    EXPECT_GT(seenWhileReceiving->second, 0);
    EXPECT_EQ(dialog.ProgressBar1.Position(), 0);

    const std::string log = testserver::RequestLog();
    for (const char* header : {"Accept: text/html, */*\r\n",
                               "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n",
                               "Content-Type: text/html\r\n"}) {
        EXPECT_NE(log.find(header), std::string::npos) << header;
    }
}

TEST_F(UpdateDialogTest, AFailedDownloadLeavesTheTargetAsItWas) {
    testserver::Put("/u3/elsewhere", {"redirected body"});
    const struct {
        const char* name;
        std::string url;
        testserver::Answer answer;
    } failures[] = {
        {"error status", testserver::Url("/u3/f"), {"error page", 500}},
        {"redirect", testserver::Url("/u3/f"), {"", 301, testserver::Url("/u3/elsewhere")}},
        {"broken off", testserver::Url("/u3/f"), {std::string(5000, 'y'), 200, {}, 1000}},
        {"nobody listening", "http://" + testserver::ClosedHost() + "/u3/f", {}},
        {"not a URL", "not a url", {}},
    };
    const std::string target = InProgramDirectory("u3_下载.txt");
    for (const auto& failure : failures) {
        WriteFile(target, "old");
        testserver::Put("/u3/f", failure.answer);
        EXPECT_FALSE(dialog.DownloadToFile(failure.url, target)) << failure.name;
        EXPECT_EQ(ReadFile(target), "old") << failure.name;
        EXPECT_FALSE(Exists(target + ".~dl")) << failure.name;
        EXPECT_EQ(dialog.ProgressBar1.Position(), 0) << failure.name;
    }
}

// Runs in a process of its own (see run_update_dialog_tests.sh): the end cannot be undone.
TEST_F(UpdateDialogTest, ProgramEndDuringARunStopsAfterTheRowWithoutHalfFiles) {
    ServeList({{"pack.zip", std::nullopt, FileUrl("pack.zip")},
               {"pack2.zip", std::nullopt, FileUrl("pack.zip")}});
    dialog.Button1Click();
    ASSERT_EQ(dialog.ListView1.RowCount(), 2);
    // As "退出" chosen from the tray menu while the first package arrives.
    forms::App().Post([] { forms::App().Terminate(); });
    dialog.Button2Click();
    EXPECT_TRUE(forms::App().Terminated());
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"完成", "未下载"}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ReadFile(InProgramDirectory("u3_readme.txt")), "second");
    EXPECT_FALSE(Exists(InProgramDirectory("pack.zip")));
    EXPECT_FALSE(Exists(InProgramDirectory("pack.zip.~dl")));
}

}  // namespace
