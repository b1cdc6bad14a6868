#include "update/SelfReplace.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include "forms/Application.h"
#include "win/ByteFile.h"
#include "update/PackageName.h"
#include "update/ReplaceScript.h"
#include "update/Signature.h"
#include "update/SystemNames.h"

namespace {

constexpr char kScriptName[] = "$del$.bat";
constexpr char kOldFile[] = "txttmp.tmp";
constexpr char kNewFile[] = "Quorvane.tmp";
constexpr char kNewFileSignature[] = "Quorvane.tmp.sig";
constexpr char kTargetName[] = "Talvoren.exe";
constexpr unsigned kHandOverWaitMs = 3000;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

void StartHiddenAtIdlePriority(const std::string& commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION started{};
    std::string line = commandLine;  // the call may write into its command line
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, IDLE_PRIORITY_CLASS, nullptr,
                        nullptr, &startup, &started))
        return;
    // The thread's handle is closed first, then the process's; the script is never waited for.
    Handle process(started.hProcess);
    Handle thread(started.hThread);
}

void OpenInShell(const std::string& folder) {
    ShellExecuteA(nullptr, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::string OwnModulePath() {
    char path[MAX_PATH * 4] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

std::string ProgramDirectory() {
    const std::string path = SelfReplaceHooks().ExecutablePath();
    return path.substr(0, path.size() - FileNamePart(path, SystemCharLength).size());
}

std::string OwnFileName() {
    return std::string(FileNamePart(SelfReplaceHooks().ExecutablePath(), SystemCharLength));
}

bool FileExists(const char* name) {
    DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Rename(const std::string& from, const std::string& to) {
    return MoveFileA(from.c_str(), to.c_str()) != 0;
}

void WriteScriptFile(const std::string& path) {
    const std::string text = SelfReplaceScriptText(kTargetName);
    HANDLE created = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) throw std::runtime_error("无法写入文件 " + path);
    Handle file(created);
    DWORD written = 0;
    if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size())
        throw std::runtime_error("无法写入文件 " + path);
}

std::optional<Machine> PeMachineOfFile(const char* name) {
    const std::unique_ptr<ByteSource> in = OpenFileSource(name);
    if (!in) return std::nullopt;
    std::string head(static_cast<size_t>(std::min<std::uint64_t>(in->Size(), kPeHeadBytes)), '\0');
    if (!in->ReadAt(0, head.data(), head.size())) return std::nullopt;
    return PeMachine(head);
}

// The waiting executable may replace the running one: its statement holds, describes it and
// names a newer version for this program's machine, which its PE header confirms.
bool MayHandOver() {
    const std::optional<ReleaseStatement> statement = VerifiedReleaseFile(kNewFile, kNewFile);
    return statement && JudgeHandOver(*statement, PeMachineOfFile(kNewFile), RunningVersion(),
                                      RunningMachine()) == HandOverVerdict::Accepted;
}

// Steps shared by both hand-overs: clears a left-over old file and, when a new executable with
// its release statement is waiting, moves the running file aside and gives the new one the target
// name. When that second renaming fails, the running file gets its name back: as "txttmp.tmp" the
// script would delete it. True when the hand-over may go on.
bool SwapExecutables() {
    DeleteFileA(kOldFile);
    if (!FileExists(kNewFile)) return false;
    if (!MayHandOver()) {
        // Never to be handed over: gone, so that no later start weighs it again.
        DeleteFileA(kNewFile);
        DeleteFileA(kNewFileSignature);
        return false;
    }
    if (!Rename(OwnFileName(), kOldFile)) return false;
    if (!Rename(kNewFile, kTargetName)) {
        Rename(kOldFile, OwnFileName());
        return false;
    }
    DeleteFileA(kNewFileSignature);  // its file bears another name now
    return true;
}

}  // namespace

SelfReplacePlatform& SelfReplaceHooks() {
    static SelfReplacePlatform platform{
        .StartScript = StartHiddenAtIdlePriority,
        .Wait = [](unsigned milliseconds) { Sleep(milliseconds); },
        .OpenFolder = OpenInShell,
        .ExecutablePath = OwnModulePath,
    };
    return platform;
}

void WriteSelfReplaceScript() {
    const std::string path = ProgramDirectory() + kScriptName;
    WriteScriptFile(path);
    SelfReplaceHooks().StartScript("\"" + path + "\"");
}

void FinishPendingReplacement(forms::Form& mainWindow) {
    if (!SwapExecutables()) return;
    WriteSelfReplaceScript();
    SelfReplaceHooks().Wait(kHandOverWaitMs);
    mainWindow.Close();
}

void ReplaceAfterDownload(forms::Form& dialog, forms::Form& mainWindow) {
    if (!SwapExecutables()) return;
    WriteSelfReplaceScript();
    SelfReplaceHooks().Wait(kHandOverWaitMs);
    forms::App().Terminate();
    SelfReplaceHooks().OpenFolder(ProgramDirectory());
    forms::ShowMessageBox(dialog.Handle(), "升级完成", "信息", MB_OK);
    mainWindow.Close();
    dialog.Close();
}

Machine RunningMachine() {
#ifdef _WIN64
    return Machine::X64;
#else
    return Machine::X86;
#endif
}
