// Prints the resource counters of a running process, found by the full path of its executable,
// on one line: working set and its peak (KB), threads, handles, GDI objects, USER objects and
// windows (top-level and child). A counter the platform does not keep prints as "-": Wine keeps
// no handle count and no GDI or USER object count for a process.
// Usage: ProcessCounters.exe EXE_PATH
// Exit 0; 2 when no process runs from that path; 3 for a wrong command line or a failed query.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

constexpr int kNoSuchProcess = 2, kFailed = 3;

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

Handle Snapshot(DWORD what) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(what, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        throw std::runtime_error("no snapshot of the system's processes");
    return Handle(snapshot);
}

std::string ImagePath(HANDLE process) {
    char path[MAX_PATH * 2] = {};
    DWORD size = sizeof path;
    return QueryFullProcessImageNameA(process, 0, path, &size) ? std::string(path, size)
                                                               : std::string();
}

// The id of the process running the executable at `path`, or 0.
DWORD FindProcess(const std::string& path) {
    const Handle snapshot = Snapshot(TH32CS_SNAPPROCESS);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
        const Handle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (process.valid() && lstrcmpiA(ImagePath(process.get()).c_str(), path.c_str()) == 0)
            return entry.th32ProcessID;
    }
    return 0;
}

int CountThreads(DWORD processId) {
    const Handle snapshot = Snapshot(TH32CS_SNAPTHREAD);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry))
        if (entry.th32OwnerProcessID == processId) ++count;
    return count;
}

struct WindowCount {
    DWORD processId;
    int count = 0;
};

BOOL CALLBACK CountChild(HWND, LPARAM data) {
    ++reinterpret_cast<WindowCount*>(data)->count;
    return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND window, LPARAM data) {
    auto* windows = reinterpret_cast<WindowCount*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != windows->processId) return TRUE;
    ++windows->count;
    EnumChildWindows(window, CountChild, data);  // every descendant
    return TRUE;
}

int CountWindows(DWORD processId) {
    WindowCount windows{processId};
    EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&windows));
    return windows.count;
}

// A count of zero for a live process means the platform does not keep it.
std::string Kept(DWORD count) { return count ? std::to_string(count) : "-"; }

void PrintCounters(DWORD processId) {
    const Handle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process.valid()) throw std::runtime_error("the process cannot be opened");
    PROCESS_MEMORY_COUNTERS memory{};
    if (!GetProcessMemoryInfo(process.get(), &memory, sizeof memory))
        throw std::runtime_error("no memory counters");
    DWORD handles = 0;
    if (!GetProcessHandleCount(process.get(), &handles)) handles = 0;
    std::printf(
        "working_set_kb=%llu peak_kb=%llu threads=%d handles=%s gdi=%s user=%s windows=%d\n",
        static_cast<unsigned long long>(memory.WorkingSetSize / 1024),
        static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024), CountThreads(processId),
        Kept(handles).c_str(), Kept(GetGuiResources(process.get(), GR_GDIOBJECTS)).c_str(),
        Kept(GetGuiResources(process.get(), GR_USEROBJECTS)).c_str(), CountWindows(processId));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ProcessCounters.exe EXE_PATH\n");
        return kFailed;
    }
    try {
        const DWORD processId = FindProcess(argv[1]);
        if (!processId) {
            std::fprintf(stderr, "ProcessCounters: nothing runs from %s\n", argv[1]);
            return kNoSuchProcess;
        }
        PrintCounters(processId);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ProcessCounters: %s\n", error.what());
        return kFailed;
    }
}
