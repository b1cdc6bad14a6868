/*
 * Writes a file under a temporary name and moves it over the target, creates directories, and
 * holds writes back once the program ends. WriteFileWhole works inside a FileWriteUnderWay, which
 * shares the gate and the writesStopped flag with StopFileWrites. Failures travel as
 * FileWriteError, from which ReasonOf takes the system's text.
 */
#include "capture/FileOutput.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

namespace {

struct FileCloser {
    HANDLE handle;
    ~FileCloser() { CloseHandle(handle); }
};

// Process id and counter keep writers of one path apart, as in "a.txt.1234-1.tmp".
std::string TemporaryNameBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) +
           ".tmp";
}

std::string SystemMessage(DWORD error) {
    char buffer[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, buffer, sizeof buffer, nullptr);
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n')) --length;
    return std::string(buffer, length);
}

[[noreturn]] void ThrowWriteError(const std::string& path, DWORD error) {
    throw FileWriteError(path, SystemMessage(error));
}

void WriteNewFile(const std::string& path, const std::string& bytes) {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) ThrowWriteError(path, GetLastError());
    // Made only after the check, so an invalid handle is never closed; a throw below closes the
    // handle too.
    FileCloser closer{handle};
    DWORD written = 0;
    if (!bytes.empty() &&
        (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
         written != bytes.size()))
        ThrowWriteError(path, GetLastError());
    // Puts the bytes on disk before the move gives them the real name.
    if (!FlushFileBuffers(handle)) ThrowWriteError(path, GetLastError());
}

// Writes hold it shared; the program's end takes it and never gives it back. Never destroyed:
// workers may still wait on it while the process ends.
std::shared_timed_mutex& WriteGate() {
    static auto* gate = new std::shared_timed_mutex;
    return *gate;
}

std::atomic<bool> writesStopped{false};

}  // namespace

FileWriteUnderWay::FileWriteUnderWay() {
    // The lock comes before the flag is read: the other way round, a write could pass the test and
    // begin after StopFileWrites had given up.
    WriteGate().lock_shared();
    if (!writesStopped) return;
    WriteGate().unlock_shared();  // the end gave up waiting on another write: never begin
    for (;;) Sleep(INFINITE);
}

FileWriteUnderWay::~FileWriteUnderWay() { WriteGate().unlock_shared(); }

void WriteFileWhole(const std::string& path, const std::string& bytes) {
    const FileWriteUnderWay writing;
    const std::string temporary = TemporaryNameBeside(path);
    try {
        WriteNewFile(temporary, bytes);
    } catch (...) {
        // WriteNewFile has closed its handle by now; opened without sharing, it would block this
        // delete.
        DeleteFileA(temporary.c_str());
        throw;
    }
    if (!MoveFileExA(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Read first, since DeleteFileA may replace the last error.
        DWORD error = GetLastError();
        DeleteFileA(temporary.c_str());
        ThrowWriteError(path, error);
    }
}

bool StopFileWrites(unsigned limitMs) {
    // Set before the wait: after a timeout the gate is not held, and the flag alone stops later
    // writes. On success the gate stays locked, so the same thread must not call this again.
    writesStopped = true;
    return WriteGate().try_lock_for(std::chrono::milliseconds(limitMs));
}

std::string ReasonOf(const std::exception& error) {
    if (auto* write = dynamic_cast<const FileWriteError*>(&error)) return write->Reason();
    return error.what();
}

bool ForceDirectories(const std::string& directory) {
    std::string path = directory;
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    if (path.empty()) return false;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    size_t parentEnd = path.find_last_of("\\/");
    // Recursion stops below a drive root: "c:\a\b" first makes "c:\a", whose own parent ends at
    // the colon. Its result can be ignored, as CreateDirectoryA fails when the parent is missing.
    if (parentEnd != std::string::npos && parentEnd > 0 && path[parentEnd - 1] != ':')
        ForceDirectories(path.substr(0, parentEnd));
    return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}
