// Work on threads of its own: results come back on the interface thread, and the owner's end
// (Stop, then its window goes) is bounded, posts nothing and leaves no file half-written.
#include "win/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr UINT kResult = WM_APP + 7;
constexpr char kTargetClass[] = "TalvorenWorkerTestTarget";

std::atomic<int> resultMessages = 0;  // every kResult that reached a target, delivered or not

LRESULT CALLBACK TargetProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kResult) return DefWindowProcA(window, message, wParam, lParam);
    ++resultMessages;
    win::Workers::Deliver(lParam);
    return 0;
}

// A hidden window of the test's thread, the results' target.
class TargetWindow {
public:
    TargetWindow() {
        WNDCLASSA type{};
        type.lpfnWndProc = TargetProcedure;
        type.hInstance = GetModuleHandleA(nullptr);
        type.lpszClassName = kTargetClass;
        RegisterClassA(&type);  // fails harmlessly the second time
        handle_ = CreateWindowExA(0, kTargetClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    }
    ~TargetWindow() { Destroy(); }
    TargetWindow(const TargetWindow&) = delete;
    TargetWindow& operator=(const TargetWindow&) = delete;
    HWND Handle() const { return handle_; }
    void Destroy() {
        if (handle_) DestroyWindow(handle_);
        handle_ = nullptr;
    }

private:
    HWND handle_ = nullptr;
};

// Runs the test thread's messages until `done` holds or about `ms` milliseconds have passed.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    for (int waited = 0; waited < ms && !done(); waited += 10) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        Sleep(10);
    }
    return done();
}

void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

// A result that counts its living copies.
class Counted {
public:
    explicit Counted(std::atomic<int>& alive) : alive_(&alive) { ++*alive_; }
    Counted(const Counted& other) : alive_(other.alive_) { ++*alive_; }
    Counted& operator=(const Counted&) = delete;
    ~Counted() { --*alive_; }

private:
    std::atomic<int>* alive_;
};

// One worker's result: made once, and gone when no copy is left, so that it did not leak.
struct ResultWatch {
    std::atomic<int> made = 0;
    std::atomic<int> alive = 0;
    Counted Make() {
        Counted result(alive);
        ++made;
        return result;
    }
    bool Gone() const { return made == 1 && alive == 0; }
};

std::string CaseFolder(const std::string& name) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder =
        std::string(temp) + "talvoren-worker-" + name + "-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

void RemoveFolder(const std::string& folder) {
    for (const std::string& name : FilesIn(folder)) DeleteFileA((folder + "\\" + name).c_str());
    RemoveDirectoryA(folder.c_str());
}

constexpr DWORD kChunk = 64 * 1024;
constexpr int kWholeChunks = 8;

void AppendChunk(HANDLE file) {
    const std::string chunk(kChunk, 'x');
    DWORD written = 0;
    WriteFile(file, chunk.data(), kChunk, &written, nullptr);
}

// As a worker writes a file: piece by piece into a temporary, moved over the name when whole.
// With `stop`, it gives up (and removes its temporary) once asked to stop, and never ends
// otherwise.
void WriteInPieces(const std::string& path, const std::stop_token* stop) {
    const std::string temporary = path + ".tmp";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    for (int i = 0; stop ? !stop->stop_requested() : i < kWholeChunks; ++i) {
        AppendChunk(file);
        Sleep(5);
    }
    CloseHandle(file);
    if (stop)
        DeleteFileA(temporary.c_str());
    else
        MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

enum class FileState { Absent, Whole, Torn };

FileState StateOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return FileState::Absent;
    return data.nFileSizeLow == kChunk * kWholeChunks ? FileState::Whole : FileState::Torn;
}

// Results come back on the thread that owns the target, each from a named thread of its own.
TEST(Workers, ResultsArriveOnTheInterfaceThreadFromNamedThreads) {
    TargetWindow window;
    win::Workers workers(window.Handle(), kResult);
    using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto getDescription =
        reinterpret_cast<GetThreadDescriptionFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetThreadDescription")));
    struct Ran {
        DWORD thread;
        std::wstring description;
    };
    std::vector<std::string> names = {"first worker", "second worker", "third worker"};
    std::vector<std::pair<std::string, Ran>> delivered;
    std::vector<DWORD> deliveredOn;
    for (const std::string& name : names) {
        ASSERT_TRUE(workers.Start(
            name,
            [getDescription](std::stop_token) {
                Ran ran{GetCurrentThreadId(), {}};
                PWSTR description = nullptr;
                if (getDescription && SUCCEEDED(getDescription(GetCurrentThread(), &description))) {
                    ran.description = description;
                    LocalFree(description);
                }
                return ran;
            },
            [&, name](Ran& ran) {
                delivered.push_back({name, ran});
                deliveredOn.push_back(GetCurrentThreadId());
            }));
    }
    EXPECT_TRUE(delivered.empty()) << "nothing is delivered outside the message loop";
    ASSERT_TRUE(PumpUntil([&] { return delivered.size() == names.size(); }));
    for (const DWORD thread : deliveredOn) EXPECT_EQ(thread, GetCurrentThreadId());
    for (const auto& [name, ran] : delivered) {
        EXPECT_NE(ran.thread, GetCurrentThreadId()) << name;
        if (getDescription) {
            EXPECT_EQ(ran.description, std::wstring(name.begin(), name.end())) << name;
        }
    }
    EXPECT_TRUE(workers.Stop(5000));
}

// The owner ends (Stop, then its window goes) while a worker writes a file. Whatever the worker
// does, the end keeps its bound, nothing is posted once it has begun, the result is destroyed
// and not leaked, and the file is whole or absent, never torn.
TEST(Workers, TheOwnersEndWhileAWorkerWritesIsBoundedPostsNothingAndTearsNoFile) {
    enum class Worker { EndsWithinTheBound, StopsWhenAsked, StuckPastTheBound };
    const struct Case {
        const char* name;
        Worker worker;
        DWORD boundMs;
        bool allEnded;
        FileState atTheEnd;  // once the worker has ended
    } cases[] = {
        {"ends within the bound", Worker::EndsWithinTheBound, 10000, true, FileState::Whole},
        {"stops when asked", Worker::StopsWhenAsked, 10000, true, FileState::Absent},
        {"stuck past the bound", Worker::StuckPastTheBound, 300, false, FileState::Whole},
    };
    const std::string folder = CaseFolder("end");
    for (const Case& c : cases) {
        const std::string path = folder + "\\" + c.name + ".txt";
        ResultWatch result;
        std::atomic<bool> started = false;
        const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        bool delivered = false;
        TargetWindow window;
        auto workers = std::make_unique<win::Workers>(window.Handle(), kResult);
        ASSERT_TRUE(workers->Start(
            c.name,
            [&, worker = c.worker](std::stop_token stop) {
                started = true;
                if (worker == Worker::StuckPastTheBound) WaitForSingleObject(release, INFINITE);
                if (worker == Worker::EndsWithinTheBound) Sleep(100);
                WriteInPieces(path, worker == Worker::StopsWhenAsked ? &stop : nullptr);
                return result.Make();
            },
            [&](Counted&) { delivered = true; }))
            << c.name;
        while (!started) Sleep(1);
        resultMessages = 0;

        const ULONGLONG begun = GetTickCount64();
        EXPECT_EQ(workers->Stop(c.boundMs), c.allEnded) << c.name;
        const ULONGLONG waited = GetTickCount64() - begun;
        if (!c.allEnded) {
            EXPECT_GE(waited, c.boundMs - 50) << c.name;
            EXPECT_LT(waited, c.boundMs + 3000) << c.name;
        }
        EXPECT_NE(StateOf(path), FileState::Torn) << c.name;
        EXPECT_FALSE(workers->Start(
            "late", [](std::stop_token) { return 0; }, [](int&) {}))
            << "no work is taken once stopped";
        workers.reset();

        SetEvent(release);
        ASSERT_TRUE(PumpUntil([&] { return result.Gone(); })) << c.name;
        PumpFor(200);  // a post made at the worker's end would have arrived
        EXPECT_EQ(resultMessages, 0) << c.name << ": posted after the owner's end";
        EXPECT_FALSE(delivered) << c.name;
        EXPECT_EQ(StateOf(path), c.atTheEnd) << c.name;
        CloseHandle(release);
    }
    for (const std::string& name : FilesIn(folder)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    RemoveFolder(folder);
}

// A result whose message cannot be posted (its window went without a Stop), or whose message
// still waits when the owner stops, is destroyed once and never delivered.
TEST(Workers, AResultThatCannotBeDeliveredIsDestroyedOnce) {
    enum class End { WindowGoesFirst, StopWhileItsMessageWaits };
    for (const End end : {End::WindowGoesFirst, End::StopWhileItsMessageWaits}) {
        ResultWatch result;
        bool delivered = false;
        TargetWindow window;
        win::Workers workers(window.Handle(), kResult);
        if (end == End::WindowGoesFirst) window.Destroy();
        ASSERT_TRUE(workers.Start(
            "undelivered", [&](std::stop_token) { return result.Make(); },
            [&](Counted&) { delivered = true; }));
        if (end == End::StopWhileItsMessageWaits) {
            MSG waiting;
            for (int i = 0; i < 10000; ++i) {
                if (PeekMessageA(&waiting, window.Handle(), kResult, kResult, PM_NOREMOVE)) break;
                Sleep(1);
            }
            EXPECT_TRUE(workers.Stop(5000));
        }
        EXPECT_TRUE(PumpUntil([&] { return result.Gone(); })) << static_cast<int>(end);
        PumpFor(100);
        EXPECT_FALSE(delivered) << static_cast<int>(end);
    }
}

}  // namespace
