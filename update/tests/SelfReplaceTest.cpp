// The hand-over to a new executable, in temporary folders with a dummy "running executable".
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "forms/Form.h"
#include "settings/Settings.h"
#include "update/SelfReplace.h"
#include "update/tests/SignedFiles.h"

namespace {

using namespace testfiles;
using Events = std::vector<std::string>;

// Written out here instead of being taken from the script function, so the files on disk are
// compared with fixed bytes.
const std::string kScriptBytes =
    ":try2\r\ndel txttmp.tmp\r\nif exist \"txttmp.tmp\" goto try2\r\nTalvoren.exe\r\ndel "
    "%0\r\ncls\r\nexit\r\n";
// Differs from the new build's content, so reading a file back tells which of the two executables
// lies under a name.
const std::string kOldBuild = "old build";

// The running program's version moved by `step` hundredths.
std::string VersionFromRunning(int step) {
    // Adds as signed numbers because the step may be negative. A step of -1 needs a running
    // version of at least 1, or the cast back to unsigned would wrap to a huge version.
    return FormatReleaseVersion(
        static_cast<std::uint32_t>(static_cast<int>(RunningVersion()) + step));
}

// Tests compare files with a second call to this function, so equal arguments must give equal
// bytes.
std::string NewBuild(Machine machine = RunningMachine()) {
    return FakeExecutable(machine, "new build");
}

// Logs its closing under its caption in the event list shared with the hooks, which lets a test
// check the order of the windows against the other steps.
class RecordingForm : public forms::Form {
public:
    RecordingForm(const std::string& caption, Events& events) {
        forms::App().Initialize();
        CreateForm({.bounds = {10, 10, 200, 100}, .caption = caption});
        // The caption is copied but the list is held by reference, so the list must outlive the
        // form.
        OnClose = [&events, caption](forms::CloseAction&) { events.push_back("close " + caption); };
    }
};

// Swaps process-wide state (hooks, publisher key, message box handler, current directory) for a
// recording set-up and puts it back afterwards. Script start, waiting, folder opening, message
// boxes and window closing all end up in one list, so their order can be compared as a whole.
class HandOverTest : public ::testing::Test {
public:  // the case table prepares its folders through it
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryA(programDir.c_str(), nullptr));
        // Taken before the hooks are replaced: TearDown restores from it, and the test with the
        // real script borrows its start function.
        saved_ = SelfReplaceHooks();
        savedCertificate_ = Servers().PublisherCertificate;
        // Gives the test key the release role only; the list role is tried as a refused case.
        Servers().PublisherCertificate = "release:" + signer.PublicKey();
        SelfReplaceHooks() = {
            .StartScript = [this](const std::string& line) { events.push_back("start " + line); },
            .Wait = [this](unsigned ms) { events.push_back("wait " + std::to_string(ms)); },
            .OpenFolder =
                [this](const std::string& folder) {
                    // Notes whether the application had already been asked to end at this moment,
                    // which the order of events alone would not show.
                    events.push_back("open " + folder +
                                     (forms::App().Terminated() ? " after the end request" : ""));
                },
            .ExecutablePath = [this] { return programDir + ownName; },
        };
        // Answers at once with IDOK, so no real box can block the run, and records the flags and
        // whether the dialog owns the box.
        forms::SetMessageBoxHandler(
            [this](HWND owner, const std::string& text, const std::string& caption, UINT flags) {
                events.push_back("box " + text + " " + caption + " " + std::to_string(flags) +
                                 (owner == dialog.Handle() ? " owned by the dialog" : ""));
                return IDOK;
            });
        char current[MAX_PATH] = {};
        GetCurrentDirectoryA(sizeof current, current);
        savedCurrent_ = current;
        // The hand-over works on names in the current directory, so the program folder has to be
        // the current one, as in a normal start.
        SetCurrentDirectoryA(programDir.c_str());
    }
    void TearDown() override {
        // Leaves the temporary folder first, since Windows does not remove a folder that is a
        // process's current directory.
        SetCurrentDirectoryA(savedCurrent_.c_str());
        forms::SetMessageBoxHandler({});
        SelfReplaceHooks() = saved_;
        Servers().PublisherCertificate = savedCertificate_;
    }

    std::string In(const std::string& name) const { return programDir + name; }
    // The running executable under `name`, and beside it a new one with its release statement:
    // `version` and `machine` stated, `header` in its PE header.
    void PlacePendingUpdate(const std::string& name = "Talvoren.exe",
                            const std::string& version = VersionFromRunning(1),
                            Machine machine = RunningMachine(), Machine header = RunningMachine()) {
        // The ExecutablePath hook reads this member, so the code under test sees itself running
        // under the chosen name.
        ownName = name;
        Put(In(ownName), kOldBuild);
        Put(In("Quorvane.tmp"), NewBuild(header));
        // Signs the very bytes written above, including a foreign header. The hash therefore fits,
        // and a refusal comes from the version or the machine under test.
        Put(In("Quorvane.tmp.sig"),
            signer.Statement("Quorvane.tmp", version, machine, NewBuild(header)));
    }
    // The quotes are needed because the program folder has a blank in its name.
    std::string ScriptStart() const { return "start \"" + In("$del$.bat") + "\""; }

    TestSigner signer;
    TempFolder folder;
    const std::string programDir = folder.Path() + "program dir\\";
    std::string ownName = "Talvoren.exe";
    // Declared before the two windows because they keep a reference to it; members are destroyed
    // in reverse order.
    Events events;
    RecordingForm mainWindow{"main", events};
    RecordingForm dialog{"dialog", events};
    SelfReplacePlatform saved_;

private:
    std::string savedCertificate_;
    std::string savedCurrent_;
};

// Cases in which nothing may be handed over: the program directory keeps every file, only a
// left-over "txttmp.tmp" in the current directory goes.
struct NoHandOverCase {
    const char* name;
    // Runs after SetUp and after the left-over file is placed, so it may also change the current
    // directory or the trusted key.
    std::function<void(HandOverTest&)> prepare;
    // A "Quorvane.tmp" that may never be handed over is deleted with its statement.
    bool refused = true;
};

enum class HandOver { AtShow, AfterDownload };

class NoHandOverTest : public HandOverTest,
                       public ::testing::WithParamInterface<std::tuple<NoHandOverCase, HandOver>> {
};

TEST_P(NoHandOverTest, LeavesEveryFileButTheLeftOverOldOne) {
    const auto& [c, handOver] = GetParam();
    Put(In("txttmp.tmp"), "left over");
    c.prepare(*this);
    // Read only after the preparation, because one case moves to another folder and the left-over
    // file is then expected to go there.
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof current, current);
    const std::string leftOver = std::string(current) + "\\txttmp.tmp";
    std::map<std::string, std::string> before = Listing(programDir);
    // Left out of both listings: when the current directory lies elsewhere, the copy in the
    // program folder is not the one to be deleted. That one is checked by its full path.
    before.erase("txttmp.tmp");
    if (c.refused) {
        before.erase("Quorvane.tmp");
        before.erase("Quorvane.tmp.sig");
    }

    if (handOver == HandOver::AtShow)
        FinishPendingReplacement(mainWindow);
    else
        ReplaceAfterDownload(dialog, mainWindow);

    EXPECT_FALSE(Exists(leftOver));
    std::map<std::string, std::string> after = Listing(programDir);
    after.erase("txttmp.tmp");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(Exists(In("$del$.bat")));
    // No script start, no waiting, no message and no closed window: the program simply goes on
    // running.
    EXPECT_EQ(events, Events{});
}

const NoHandOverCase kNoHandOverCases[] = {
    {"NoNewExecutable", [](HandOverTest& t) { Put(t.In(t.ownName), kOldBuild); }},
    {"Unsigned",
     [](HandOverTest& t) {
         t.PlacePendingUpdate();
         DeleteFileA(t.In("Quorvane.tmp.sig").c_str());
     }},
    {"ChangedAfterSigning",
     [](HandOverTest& t) {
         t.PlacePendingUpdate();
         // Names the second-last byte, while the statement still carries the hash of the unchanged
         // build.
         Put(t.In("Quorvane.tmp"), Flipped(NewBuild(), NewBuild().size() - 2));
     }},
    {"SignedByAnother",
     [](HandOverTest& t) {
         t.PlacePendingUpdate();
         const TestSigner other;
         // Version, machine and hash are all in order; only the key differs from the one in the
         // setting.
         Put(t.In("Quorvane.tmp.sig"),
             other.Statement("Quorvane.tmp", VersionFromRunning(1), RunningMachine(), NewBuild()));
     }},
    {"SignedWithTheListKeyOnly",
     [](HandOverTest& t) {
         t.PlacePendingUpdate();
         // The signature itself stays valid, but its key now has the list role and must not
         // release an executable.
         Servers().PublisherCertificate = "list:" + t.signer.PublicKey();
     }},
    {"LowerVersion",
     [](HandOverTest& t) { t.PlacePendingUpdate("Talvoren.exe", VersionFromRunning(-1)); }},
    {"EqualVersion",
     [](HandOverTest& t) { t.PlacePendingUpdate("Talvoren.exe", VersionFromRunning(0)); }},
    {"StatedForAnotherMachine",
     [](HandOverTest& t) {
         t.PlacePendingUpdate("Talvoren.exe", VersionFromRunning(1),
                              RunningMachine() == Machine::X64 ? Machine::X86 : Machine::X64);
     }},
    {"HeaderOfAnotherMachine",
     [](HandOverTest& t) {
         const Machine other = RunningMachine() == Machine::X64 ? Machine::X86 : Machine::X64;
         // The statement names the right machine and its hash covers this file, so only the header
         // gives the mismatch away.
         t.PlacePendingUpdate("Talvoren.exe", VersionFromRunning(1), RunningMachine(), other);
     }},
    {"RunningFileNotInTheCurrentDirectory",
     [](HandOverTest& t) {
         t.PlacePendingUpdate();
         DeleteFileA(t.In(t.ownName).c_str());
     },
     false},
    {"CurrentDirectoryIsNotTheProgramDirectory",
     [](HandOverTest& t) {
         t.PlacePendingUpdate();
         const std::string elsewhere = t.folder.Path() + "elsewhere\\";
         CreateDirectoryA(elsewhere.c_str(), nullptr);
         // Gives the new current directory its own left-over, the one that must disappear.
         Put(elsewhere + "txttmp.tmp", "left over");
         SetCurrentDirectoryA(elsewhere.c_str());
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, NoHandOverTest,
    ::testing::Combine(::testing::ValuesIn(kNoHandOverCases),
                       ::testing::Values(HandOver::AtShow, HandOver::AfterDownload)),
    [](const auto& info) {
        // Joins case and entry point with an underscore, as test names may hold only letters,
        // digits and underscores and must be unique.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == HandOver::AtShow ? "_AtShow" : "_AfterDownload");
    });

TEST_F(HandOverTest, AtShowMovesTheFilesStartsTheQuotedScriptWaitsAndClosesTheMainWindow) {
    PlacePendingUpdate();
    Put(In("txttmp.tmp"), "left over");

    FinishPendingReplacement(mainWindow);

    // The content shows that the left-over was removed first and that the running file then took
    // its name.
    EXPECT_EQ(Read(In("txttmp.tmp")), kOldBuild);
    EXPECT_EQ(Read(In("Talvoren.exe")), NewBuild());
    EXPECT_FALSE(Exists(In("Quorvane.tmp")));
    EXPECT_FALSE(Exists(In("Quorvane.tmp.sig")));
    EXPECT_EQ(Read(In("$del$.bat")), kScriptBytes);
    // The script is started before the window closes: it keeps trying to delete the old file,
    // which succeeds once the old process has ended.
    EXPECT_EQ(events, (Events{ScriptStart(), "wait 3000", "close main"}));
}

// The user's own name for the executable holds a GBK character whose second byte is '\'.
TEST_F(HandOverTest, AfterDownloadHandsOverFromTheUsersNameThenEndsOpensTheFolderReportsAndCloses) {
    PlacePendingUpdate("我的抃.exe");

    ReplaceAfterDownload(dialog, mainWindow);

    EXPECT_FALSE(Exists(In("我的抃.exe")));
    EXPECT_EQ(Read(In("txttmp.tmp")), kOldBuild);
    // The new build gets the fixed name that the script starts, whatever the user called the old
    // one.
    EXPECT_EQ(Read(In("Talvoren.exe")), NewBuild());
    EXPECT_FALSE(Exists(In("Quorvane.tmp.sig")));
    EXPECT_EQ(Read(In("$del$.bat")), kScriptBytes);
    EXPECT_EQ(events,
              (Events{ScriptStart(), "wait 3000", "open " + programDir + " after the end request",
                      "box 升级完成 信息 " + std::to_string(MB_OK) + " owned by the dialog",
                      "close main", "close dialog"}));
}

// The target name is taken by a file that cannot be replaced.
class TargetNameTakenTest : public HandOverTest {
protected:
    void SetUp() override {
        HandOverTest::SetUp();
        PlacePendingUpdate("Mine.exe");
        Put(In("Talvoren.exe"), "someone else's");
    }
};

// Both hand-overs: the user's executable must not end up as "txttmp.tmp", which the script
// would delete before starting whatever bears the target name.
TEST_F(TargetNameTakenTest, BothHandOversGiveTheRunningFileItsNameBackAndStop) {
    // The second round prepares nothing anew; it works only because the first has put every file
    // back.
    for (const HandOver handOver : {HandOver::AtShow, HandOver::AfterDownload}) {
        SCOPED_TRACE(handOver == HandOver::AtShow ? "at show" : "after download");
        if (handOver == HandOver::AtShow)
            FinishPendingReplacement(mainWindow);
        else
            ReplaceAfterDownload(dialog, mainWindow);

        EXPECT_EQ(Read(In("Mine.exe")), kOldBuild);
        EXPECT_FALSE(Exists(In("txttmp.tmp")));
        EXPECT_EQ(Read(In("Talvoren.exe")), "someone else's");
        EXPECT_TRUE(Exists(In("Quorvane.tmp")));
        EXPECT_TRUE(Exists(In("Quorvane.tmp.sig")));  // still pending
        EXPECT_FALSE(Exists(In("$del$.bat")));
        EXPECT_EQ(events, Events{});
    }
}

TEST_F(HandOverTest, AnExistingScriptIsTruncatedAndWrittenAnew) {
    // Longer than the script, so without truncation a tail of 'x' would remain after the last
    // line.
    Put(In("$del$.bat"), std::string(500, 'x'));

    WriteSelfReplaceScript();

    EXPECT_EQ(Read(In("$del$.bat")), kScriptBytes);
    EXPECT_EQ(events, Events{ScriptStart()});
}

TEST_F(HandOverTest, AScriptThatCannotBeWrittenReachesTheCallerAfterTheRenamings) {
    PlacePendingUpdate();
    // A folder under the script's name makes opening the file for writing fail.
    CreateDirectoryA(In("$del$.bat").c_str(), nullptr);

    try {
        FinishPendingReplacement(mainWindow);
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(In("$del$.bat")), std::string::npos)
            << error.what();
    }
    // The renamings are not undone, but nothing was started and no window closed.
    EXPECT_EQ(Read(In("txttmp.tmp")), kOldBuild);
    EXPECT_EQ(Read(In("Talvoren.exe")), NewBuild());
    EXPECT_EQ(events, Events{});
}

// The real start: the system's command interpreter runs the script in the current directory.
TEST_F(HandOverTest, TheScriptDeletesTheOldFileStartsTheNewOneAndDeletesItself) {
    // Only the script start becomes real; the other hooks go on recording.
    SelfReplaceHooks().StartScript = saved_.StartScript;
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string stub(self);
    // The stub is expected beside the test executable.
    stub = stub.substr(0, stub.find_last_of('\\') + 1) + "talvoren_update_marker_stub.exe";
    ASSERT_TRUE(CopyFileA(stub.c_str(), In("Talvoren.exe").c_str(), FALSE)) << stub;
    // No process holds this file, so the script's first delete succeeds and its loop ends at once.
    Put(In("txttmp.tmp"), "old process ended");

    WriteSelfReplaceScript();

    // Generous, only so that a broken script cannot hang the run. The interpreter, the one it
    // starts and the new executable are three process starts: a minute or more each where the
    // test stage says starts are slow (the emulated 32-bit build).
    const int tenths = std::getenv("TALVOREN_SLOW_PROCESS_STARTS") ? 6000 : 600;
    // The script deletes itself after its line for the new executable, so its disappearance marks
    // the end. With 100 ms a step, the limit is 60 seconds, or 600 on slow stages.
    for (int i = 0; i < tenths && Exists(In("$del$.bat")); ++i) Sleep(100);
    EXPECT_FALSE(Exists(In("$del$.bat")));
    EXPECT_FALSE(Exists(In("txttmp.tmp")));
    EXPECT_TRUE(Exists(In("marker.txt")));
}

}  // namespace
