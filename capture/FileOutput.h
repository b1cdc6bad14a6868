#pragma once
// Files written so that they are never seen half-written.
#include <stdexcept>
#include <string>

// A file that could not be written: what() names the file and the system's reason, Reason()
// gives the reason alone.
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(const std::string& path, const std::string& reason)
        : std::runtime_error("无法写入文件 " + path + ": " + reason), reason_(reason) {}
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// What went wrong, for a message that names the file itself: a FileWriteError's reason alone.
std::string ReasonOf(const std::exception& error);

// Writes `bytes` to a temporary file beside `path`, then moves it over `path`: a crash, a full
// disk or a second writer of the same name never leaves a torn file, and the last writer wins.
// Throws FileWriteError when it cannot be written; no temporary is left.
void WriteFileWhole(const std::string& path, const std::string& bytes);

// A write under way for as long as it lives. Once the writes are stopped, making one waits for
// good (the worker that makes it ends with the process).
class FileWriteUnderWay {
public:
    FileWriteUnderWay();
    ~FileWriteUnderWay();
    FileWriteUnderWay(const FileWriteUnderWay&) = delete;
    FileWriteUnderWay& operator=(const FileWriteUnderWay&) = delete;
};

// How long the program's end waits for a write under way: a local disk writes the largest
// capture in well under a second; a write stuck on a lost network folder is given up.
inline constexpr unsigned kEndWriteWaitMs = 5000;

// Waits up to `limitMs` milliseconds for the writes under way and holds every later one back for
// good; false when a write was still under way at the limit. The program's end calls it, so that no
// worker is cut off in the middle of a write, leaving its temporary.
bool StopFileWrites(unsigned limitMs = kEndWriteWaitMs);

// Creates the directory with all its missing parents; false when it still does not exist.
bool ForceDirectories(const std::string& directory);
