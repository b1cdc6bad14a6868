/*
 * Runs the update dialog: a check downloads the signed list and fills the rows, a download run
 * installs the ticked ones, and a run without failures offers the hand-over to the new executable.
 * The list reaches "tmp.ini" only after its signature and freshness were accepted, and the rows
 * are read back from that file. Each row has its entry in packages_ at the same index, so both are
 * cleared and filled together. Downloads service window messages while they wait, so clicks and
 * closing can arrive in the middle of a run; checking_, the disabled buttons and Abandoned() deal
 * with that.
 */
#include "update/Unit3.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "forms/Application.h"
#include "settings/Settings.h"
#include "update/DateRules.h"
#include "update/HttpGet.h"
#include "update/ListRules.h"
#include "update/PackageName.h"
#include "update/ReleaseRules.h"
#include "update/SelfReplace.h"
#include "update/Signature.h"
#include "update/SystemNames.h"
#include "update/ZipReader.h"
#include "win/IniFile.h"
#include "win/ProgramDirectory.h"

TForm3* Form3 = nullptr;

namespace {

constexpr int kLeft = 325, kTop = 358, kClientWidth = 429, kClientHeight = 347;
const forms::FontSpec kDialogFont{.name = "宋体", .height = 12, .charset = GB2312_CHARSET};

// Sub-items of a row.
enum SubItem { kSize = 0, kDate = 1, kNote = 2, kStatus = 3, kUrl = 4 };

constexpr char kReady[] = "就绪...";
constexpr char kInfoCaption[] = "信息";
constexpr char kFailed[] = "失败";
constexpr char kCheckFailed[] = "检测升级文件失败!";

// A stalled server must not hold the dialog; a list has no reason to be large.
constexpr std::uint32_t kWaitLimitMs = 30000;
constexpr UINT kDownloadResultMessage = WM_APP + 2;
constexpr std::uint64_t kListLimit = 1024 * 1024;
// Download limit for the list's signature, which is r and s of 32 bytes each.
constexpr std::uint64_t kSignatureBytes = 64;
constexpr char kNewExecutable[] = "Quorvane.tmp";

// Where "update.ini" keeps the highest list serial accepted: no package's section, as those
// never hold a dot.
constexpr char kSerialSection[] = "update.htm";
constexpr char kSerialKey[] = "Serial";

std::string UpdateListUrl() { return "http://" + Servers().UpdateHost + "/drelmont/update.htm"; }
std::string ListFilePath() { return win::ProgramDirectory() + "tmp.ini"; }
std::string InstalledFilePath() { return win::ProgramDirectory() + "update.ini"; }
std::string MarkerFilePath() { return win::ProgramDirectory() + "banben.rt"; }

// The frame of a fixed dialog around the given client size; the forms layer creates sizeable
// windows only.
void UseDialogFrame(HWND window, int left, int top) {
    const DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) &
                        ~(WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX);
    const DWORD exStyle =
        static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)) | WS_EX_DLGMODALFRAME;
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(style));
    SetWindowLongA(window, GWL_EXSTYLE, static_cast<LONG>(exStyle));
    // The outer size is computed from the changed styles, so that the client area still comes out
    // at kClientWidth by kClientHeight. Windows keeps the old frame after a style change until
    // SWP_FRAMECHANGED makes it recalculate.
    RECT outer{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    SetWindowPos(window, nullptr, left, top, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Progress bars count in int, transfers in 64 bits: -1 becomes 0 and 3000000000 becomes
// 2147483647.
int ClampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

// A file beside its target that is deleted unless it has taken the target's name.
class PendingFile {
public:
    // The working file lies in the target's directory, "tmp.ini.~dl" for "tmp.ini", so that Commit
    // is a rename within one volume and not a copy.
    explicit PendingFile(std::string target)
        : target_(std::move(target)), path_(target_ + ".~dl") {}
    // Also runs when Write or Commit has thrown: the partial file goes and the old target stays as
    // it was.
    ~PendingFile() {
        if (!committed_) DeleteFileA(path_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void Write(const std::string& bytes) {
        // CREATE_ALWAYS overwrites a working file left by an interrupted run.
        HANDLE file = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) Fail("无法创建文件 ");
        // Closes the handle when Write returns. The file is opened without sharing, so the rename
        // in Commit would fail while it is still open.
        const std::unique_ptr<void, decltype(&CloseHandle)> holder(file, &CloseHandle);
        DWORD written = 0;
        // WriteFile can succeed with fewer bytes than asked, so the count is compared too.
        if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size()) {
            Fail("无法写入文件 ");
        }
    }

    void Commit() {
        if (!MoveFileExA(path_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            Fail("无法替换文件 ");
        }
        // Set only after the rename succeeded; from here on the destructor must leave the working
        // name alone.
        committed_ = true;
    }

private:
    [[noreturn]] void Fail(const char* what) const { throw std::runtime_error(what + target_); }

    std::string target_;
    std::string path_;
    bool committed_ = false;
};

// Today as a day number of the date rules.
int Today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return DayNumber(now.wYear, now.wMonth, now.wDay).value_or(kNoInstalledDate);
}

int CurrentYear() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return now.wYear;
}

std::string UserShortDatePattern() {
    char pattern[80] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, pattern, sizeof pattern);
    return pattern;
}

// FILETIME counts 100 ns ticks from 1601 in UTC, and kEpochTicks of them lead up to 1970. A clock
// at kEpochTicks + 20000000 gives 2. The time zone has no influence, unlike in Today().
std::int64_t UnixNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    constexpr std::uint64_t kTicksPerSecond = 10000000, kEpochTicks = 116444736000000000;
    return static_cast<std::int64_t>((ticks - kEpochTicks) / kTicksPerSecond);
}

std::optional<std::uint64_t> RecordedSerial() {
    return ParseSerial(
        win::IniFile(InstalledFilePath()).ReadString(kSerialSection, kSerialKey, ""));
}

void RecordSerial(const std::string& list) {
    // The freshness is dereferenced untested, so call this only with a list that JudgeList has
    // accepted.
    const std::uint64_t serial = ReadListFreshness(list)->serial;
    const std::optional<std::uint64_t> recorded = RecordedSerial();
    // The record never goes down: with 7 recorded, a list of serial 7 or 6 changes nothing, while
    // 8 is written.
    if (recorded && *recorded >= serial) return;
    win::IniFile(InstalledFilePath())
        .WriteString(kSerialSection, kSerialKey, std::to_string(serial));
}

// Readers of `path` see either the old content or the complete new one; throws std::runtime_error
// when either step fails.
void WriteWholeFile(const std::string& path, const std::string& bytes) {
    PendingFile file(path);
    file.Write(bytes);
    file.Commit();
}

// Sets a flag for as long as it lives.
class FlagScope {
public:
    // The flag is cleared on each way out, early returns and exceptions included. It goes to
    // false, not to its earlier value, so scopes on one flag must not be nested.
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

TForm3::TForm3(forms::Form& mainWindow) : mainWindow_(mainWindow) {
    CreateForm({.bounds = {kLeft, kTop, kClientWidth, kClientHeight},
                .boundsAreClient = true,
                .caption = "软件升级",
                .font = kDialogFont});
    UseDialogFrame(Handle(), kLeft, kTop);
    // The first column is the row's caption; the five after it follow the order of SubItem.
    ListView1.Create(
        *this, {.bounds = {8, 32, 409, 161}},
        {{"文件名", 88}, {"大小", 45}, {"日期", 65}, {"说明", -1}, {"状态", 0}, {"地址", 0}});
    ProgressBar1.Create(*this, {.bounds = {8, 216, 409, 16}});
    ProgressBar2.Create(*this, {.bounds = {8, 256, 409, 16}});
    Button1.Create(*this, {.bounds = {24, 296, 75, 25}, .text = "检测(&C)"});
    Button2.Create(*this, {.bounds = {120, 296, 75, 25}, .text = "下载(&D)"});
    Button3.Create(*this, {.bounds = {312, 296, 75, 25}, .text = "关闭(&X)"});
    Label1.Create(*this, {.bounds = {8, 15, 0, 0}, .text = "升级文件列表："}, true);
    Label2.Create(*this, {.bounds = {8, 200, 0, 0}, .text = "当前下载进度："}, true);
    Label3.Create(*this, {.bounds = {8, 240, 0, 0}, .text = "总体下载进度："}, true);
    StatusBar1.Create(*this, {.bounds = {0, kClientHeight - 19, kClientWidth, 19}});
    StatusBar1.SetText(kReady);
    // Nothing can be downloaded until a check has listed a row.
    Button2.SetEnabled(false);
    Button1.OnClick = [this] { Button1Click(); };
    Button2.OnClick = [this] { Button2Click(); };
    Button3.OnClick = [this] { Button3Click(); };
    // Needs the window handle, so it must come after CreateForm. The workers' results arrive as
    // this message and are delivered on the dialog's own thread.
    downloads_ = std::make_unique<win::Workers>(Handle(), kDownloadResultMessage);
    OnMessage(kDownloadResultMessage, [](forms::Message& m) { win::Workers::Deliver(m.LParam); });
}

TForm3::~TForm3() = default;

void TForm3::Button1Click() {
    // Button2 may still be enabled from an earlier check, and its clicks get through while
    // Download services messages; Button2Click returns at once when it finds this flag set.
    const FlagScope checking(checking_);
    StatusBar1.SetText("检测升级文件...");
    Button1.SetEnabled(false);
    const std::optional<std::string> list = Download(UpdateListUrl(), kListLimit);
    const std::optional<std::string> refusal = list ? ListRefusal(*list) : std::nullopt;
    // Tested before the list itself, because closing the dialog also makes Download come back
    // empty and would otherwise be shown as a failed check.
    if (Abandoned()) {
        // Closed mid-check: nothing is known of the list; the next opening starts ready.
        StatusBar1.SetText(kReady);
        Button1.SetEnabled(true);
        return;
    }
    if (!list) {
        StatusBar1.SetText(kCheckFailed);
        Button1.SetEnabled(true);
        return;
    }
    if (refusal) {
        ShowRefusedList(*refusal);
        return;
    }
    try {
        // The list is stored before its serial is recorded: if the file cannot be written, the
        // record stays as it was and the same list can be tried again.
        WriteWholeFile(ListFilePath(), *list);
        RecordSerial(*list);
    } catch (const std::runtime_error&) {
        StatusBar1.SetText(kCheckFailed);
        Button1.SetEnabled(true);
        return;
    }
    StatusBar1.SetText("分析升级文件...");
    ListView1.Clear();
    // Emptied together with the rows, because InstallRow looks a package up by its row number.
    packages_.clear();
    ListNewerPackages();
    if (ListView1.RowCount() > 0) {
        Button2.SetEnabled(true);
    } else {
        forms::ShowMessageBox(Handle(), "没有升级文件列表", kInfoCaption, MB_OK);
    }
    StatusBar1.SetText(kReady);
    Button1.SetEnabled(true);
}

// Returns the reason for the status bar, or nothing when the list may be used. A signature that
// could not be downloaded counts the same as one that does not hold. JudgeList also weighs the
// list against the recorded serial and the current time.
std::optional<std::string> TForm3::ListRefusal(const std::string& list) {
    const std::optional<std::string> signature =
        Download(SignatureUrl(UpdateListUrl()), kSignatureBytes);
    const bool signatureHolds = signature && VerifyListSignature(list, *signature);
    switch (JudgeList(list, signatureHolds, RecordedSerial(), UnixNow())) {
    case ListVerdict::Accepted: return std::nullopt;
    case ListVerdict::Unsigned: return "升级文件列表签名无效!";
    case ListVerdict::NoFreshness: return "升级文件列表缺少序号或有效期!";
    case ListVerdict::Expired: return "升级文件列表已过期!";
    case ListVerdict::Older: return "升级文件列表比已用过的旧!";
    }
    // Reached only for a value outside the enumeration; it refuses as well.
    return "升级文件列表签名无效!";
}

// A list that may not be used shows no row, so that nothing of it can be downloaded.
void TForm3::ShowRefusedList(const std::string& reason) {
    ListView1.Clear();
    packages_.clear();
    StatusBar1.SetText(reason);
    Button1.SetEnabled(true);
}

void TForm3::ListNewerPackages() {
    const win::IniFile list(ListFilePath());
    const win::IniFile installed(InstalledFilePath());
    const std::vector<std::string> sections = list.Sections();
    StatusBar1.SetText("5分析升级文件...");
    const std::string pattern = UserShortDatePattern();
    const int today = Today();
    for (const std::string& section : sections) {
        const std::string name = list.ReadString(section, "Name", "");
        const std::string date = list.ReadString(section, "Date", "");
        // The installed record is looked up by the package's name, not by the section the list
        // happens to use, and RecordInstalled writes under the same key.
        const std::string installedDate =
            installed.ReadString(InstalledSectionName(name), "Date", "");
        // The date comparison is only one input; IsOffered weighs it together with machine and
        // version.
        if (!IsOffered(list, installed, section, name,
                       IsNewerThanInstalled(date, installedDate, pattern, today)))
            continue;
        ListedPackage package{list.ReadString(section, "URL", ""),
                              ReadPackageBinding(list.ReadString(section, "SHA256", ""),
                                                 list.ReadString(section, "Bytes", "")),
                              list.ReadString(section, "Version", ""),
                              list.ReadString(section, "Machine", "")};
        // A package that may not be installed is still listed, but as failed. InstallRow asks
        // MayInstall again, so ticking such a row does not install it.
        const bool mayInstall = MayInstall(name, package);
        ListView1.AddRow(
            name,
            {list.ReadString(section, "Size", ""), date, list.ReadString(section, "note", ""),
             mayInstall ? "未下载" : kFailed, package.url},
            mayInstall);
        // Must follow AddRow, which still reads package.url, and must happen for each added row to
        // keep the indexes equal.
        packages_.push_back(std::move(package));
    }
}

bool TForm3::IsOffered(const win::IniFile& list, const win::IniFile& installed,
                       const std::string& section, const std::string& name, bool byDate) {
    return IsOfferedRelease(list.ReadString(section, "Machine", ""),
                            list.ReadString(section, "Version", ""),
                            installed.ReadString(InstalledSectionName(name), "Version", ""), byDate,
                            RunningVersion(), RunningMachine());
}

// Besides a permitted name this demands a binding made from the listed SHA256 and Bytes;
// DownloadVerifiedPackage dereferences that binding without a test of its own.
bool TForm3::MayInstall(const std::string& name, const ListedPackage& package) const {
    return MayWritePackage(name, OwnNameContext()) && package.binding.has_value();
}

void TForm3::Button2Click() {
    if (checking_) return;  // the check's download lets clicks through; they start nothing
    StatusBar1.SetText("正在下载升级文件...");
    Button1.SetEnabled(false);
    Button2.SetEnabled(false);
    ProgressBar2.SetMax(ListView1.RowCount());
    win::IniFile marker(MarkerFilePath());
    bool failed = false;
    for (int row = 0; row < ListView1.RowCount(); ++row) {
        marker.WriteString("file", "banben", "");
        // A failed row does not stop the run: later rows are still tried, and the failure is dealt
        // with at the end. An unticked row is no failure.
        if (ListView1.Checked(row) && !InstallRow(row)) failed = true;
        // Counts unticked rows too, because the maximum is the row count: with five rows and two
        // ticked, the bar still takes five steps.
        ProgressBar2.SetPosition(ProgressBar2.Position() + 1);
        // Lets a pending close or click through, so that the test right after it sees the dialog's
        // present state even when no row was downloaded.
        forms::App().ProcessMessages();
        if (Abandoned()) {
            // Closed mid-run: ready for another try at the next opening.
            ProgressBar2.SetPosition(0);
            StatusBar1.SetText(kReady);
            Button1.SetEnabled(true);
            Button2.SetEnabled(true);
            return;
        }
    }
    forms::ShowMessageBox(Handle(), "下载升级文件完成", kInfoCaption, MB_OK);
    if (failed) {
        EndFailedRun();
    } else {
        OfferToRunUpdate();
    }
}

// Removes a new executable that this run may have unpacked, with its statement. Otherwise
// FinishPendingReplacement could take it up at the next show of the main window although other
// packages of the update are not installed.
void TForm3::EndFailedRun() {
    const std::string executable = win::ProgramDirectory() + kNewExecutable;
    DeleteFileA(executable.c_str());
    DeleteFileA((executable + ".sig").c_str());
    ProgressBar2.SetPosition(0);
    StatusBar1.SetText("有升级文件未能安装，未运行升级!");
    Button1.SetEnabled(true);
    Button2.SetEnabled(true);
}

bool TForm3::InstallRow(int row) {
    ListView1.SetSubItem(row, kStatus, "下载中");
    const std::string name = ListView1.Caption(row);
    const ListedPackage& package = packages_.at(static_cast<std::size_t>(row));
    // MayInstall comes first, so a refused package causes no download at all.
    const std::optional<std::string> bytes =
        MayInstall(name, package) ? DownloadVerifiedPackage(name, package) : std::nullopt;
    if (!bytes) {
        ListView1.SetSubItem(row, kStatus, kFailed);
        return false;
    }
    const std::string path = win::ProgramDirectory() + name;
    try {
        // unzip() opens the archive by name in the program directory, so the verified bytes have
        // to be on disk first.
        WriteWholeFile(path, *bytes);
    } catch (const std::runtime_error&) {
        ListView1.SetSubItem(row, kStatus, kFailed);
        return false;
    }
    ListView1.SetSubItem(row, kStatus, "完成");
    // Stays false when the archive is refused; it is also false when unzip() reports entries left
    // out. Either way the row counts as failed and no installed version is recorded.
    bool whole = false;
    try {
        whole = unzip(name);
    } catch (const ZipRefused&) {
        ListView1.SetSubItem(row, kStatus, kFailed);  // nothing of it was written
    }
    // The archive was needed for unpacking only and goes in each case, also after a refusal.
    DeleteFileA(path.c_str());
    // A package that left entries out is offered again by the next check.
    if (whole) RecordInstalled(row);
    return whole;
}

// Goes from the cheapest proof to the dearest: size, then digest, then a second download for the
// signed statement. Anything that does not match gives nothing, so the caller never gets
// unverified bytes.
std::optional<std::string> TForm3::DownloadVerifiedPackage(const std::string& name,
                                                           const ListedPackage& package) {
    const PackageBinding& binding = *package.binding;
    std::optional<std::string> bytes = Download(package.url, binding.bytes);
    // The listed size was also the download limit, but a shorter body stays within a limit: with
    // 1000 listed, 999 bytes are turned away here.
    if (!bytes || bytes->size() != binding.bytes || Sha256Hex(*bytes) != binding.sha256) {
        return std::nullopt;
    }
    const std::optional<std::string> statement =
        Download(SignatureUrl(package.url), kStatementLimit);
    if (!statement || !StatementHolds(*statement, name, package, *bytes)) return std::nullopt;
    return bytes;
}

bool TForm3::StatementHolds(const std::string& statementText, const std::string& name,
                            const ListedPackage& package, const std::string& bytes) {
    // The statement must fit the bytes and also repeat the list's version and machine. IsOffered
    // chose the package by those two list values and RecordInstalled stores the version, so a
    // difference would leave a wrong record.
    const std::optional<ReleaseStatement> statement = VerifiedReleaseStatement(statementText);
    return statement && StatementDescribes(*statement, name, bytes.size(), Sha256Hex(bytes)) &&
           ParseReleaseVersion(package.version) == statement->version &&
           ParseMachine(package.machine) == statement->machine;
}

// The installed date is the row's list date, today when the list gave none that reads; the
// installed version is the one its statement confirmed.
void TForm3::RecordInstalled(int row) {
    const std::string pattern = UserShortDatePattern();
    const int listDate =
        ParseShortDate(ListView1.SubItem(row, kDate), pattern, CurrentYear()).value_or(Today());
    win::IniFile installed(InstalledFilePath());
    const std::string section = InstalledSectionName(ListView1.Caption(row));
    // Written in the user's short date pattern, the same one ListNewerPackages passes along when
    // it compares this entry at the next check.
    installed.WriteString(section, "Date", FormatShortDate(listDate, pattern));
    installed.WriteString(section, "Version", packages_.at(static_cast<std::size_t>(row)).version);
}

void TForm3::OfferToRunUpdate() {
    if (forms::ShowMessageBox(Handle(), "是否现在运行升级文件?", "确认",
                              MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    // Made ready before the hand-over, because the dialog stays open and usable when
    // ReplaceAfterDownload hands nothing over.
    ProgressBar2.SetPosition(0);
    StatusBar1.SetText(kReady);
    Button1.SetEnabled(true);
    Button2.SetEnabled(true);
    ReplaceAfterDownload(*this, mainWindow_);
}

void TForm3::Button3Click() { Close(); }

void TForm3::IdHTTP1WorkBegin(std::int64_t expected) {
    ProgressBar1.SetMax(ClampToInt(expected));
    ProgressBar1.SetPosition(0);
}

// Servicing messages at each report keeps the window responsive during a transfer and lets a close
// through, which Abandoned() then notices.
void TForm3::IdHTTP1Work(std::int64_t received) {
    ProgressBar1.SetPosition(ClampToInt(received));
    forms::App().ProcessMessages();
}

void TForm3::IdHTTP1WorkEnd() { ProgressBar1.SetPosition(0); }

// Turns each failure into an empty result, whether it was an error or an abandoned dialog; callers
// that must tell these apart ask Abandoned() afterwards.
std::optional<std::string> TForm3::Download(const std::string& url, std::uint64_t maxBytes) {
    try {
        return HttpGetWhileServicing(
            *downloads_, url, kWaitLimitMs, maxBytes,
            {.begin = [this](std::int64_t expected) { IdHTTP1WorkBegin(expected); },
             .work = [this](std::int64_t received) { IdHTTP1Work(received); },
             .end = [this] { IdHTTP1WorkEnd(); }},
            [this] { return Abandoned(); });
    } catch (...) {
        return std::nullopt;
    }
}

// The modal result counts only while the dialog runs modally, so a value left from an earlier
// showing does not stop a later non-modal use.
bool TForm3::Abandoned() const {
    return forms::App().Terminated() || (IsModal() && ModalResultValue() != forms::mrNone);
}

// True only when no entry was left out. A ZipRefused passes through to InstallRow, which marks the
// row.
bool TForm3::unzip(const std::string& name) {
    const std::string directory = win::ProgramDirectory();
    return UnzipToDirectory(directory + name, directory, OwnNameContext()) == 0;
}
