/*
 * Implements file access through Win32 calls on ANSI paths. The open functions pass a raw handle
 * to a Win32Source or Win32Sink, whose FileHandle then owns it and closes it once. Reads carry
 * their own offset, while writes continue from the handle's file position; both loop until the
 * full count has moved.
 */
#include "win/ByteFile.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "base/AnsiText.h"

namespace {

// ReadFile and WriteFile move at most this much per call.
constexpr std::size_t kMaxCall = 1u << 30;

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE Get() const { return handle_; }
    bool Close() {
        // Swapping in INVALID_HANDLE_VALUE before closing means a second call, such as the
        // destructor's after an explicit Close, does nothing and returns true.
        const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
        return handle == INVALID_HANDLE_VALUE || CloseHandle(handle);
    }

private:
    HANDLE handle_;
};

class Win32Source : public ByteSource {
public:
    Win32Source(HANDLE handle, std::uint64_t size) : file_(handle), size_(size) {}
    std::uint64_t Size() const override { return size_; }

    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        auto* bytes = static_cast<char*>(buffer);
        while (count > 0) {
            OVERLAPPED at{};
            // The 64-bit offset is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh
            // 1. The handle is synchronous, so the OVERLAPPED only says where to read.
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD read = 0;
            const auto piece = static_cast<DWORD>(std::min(count, kMaxCall));
            // A range running past the end of the file returns false, possibly with the front of
            // the buffer already filled.
            if (!ReadFile(file_.Get(), bytes, piece, &read, &at) || read == 0) return false;
            bytes += read;
            offset += read;
            count -= read;
        }
        return true;
    }

private:
    FileHandle file_;
    std::uint64_t size_;
};

class Win32Sink : public FileSink {
public:
    explicit Win32Sink(HANDLE handle) : file_(handle) {}

    bool Write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0) {
            DWORD written = 0;
            const auto piece = static_cast<DWORD>(std::min(size, kMaxCall));
            // Treating 0 bytes written as failure keeps the loop from running forever without
            // progress.
            if (!WriteFile(file_.Get(), bytes, piece, &written, nullptr) || written == 0)
                return false;
            bytes += written;
            size -= written;
        }
        return true;
    }

    bool Close() override { return file_.Close(); }

private:
    FileHandle file_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path) {
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) {
        // No FileHandle owns the handle yet, so this path has to close it itself.
        CloseHandle(handle);
        return nullptr;
    }
    return std::make_unique<Win32Source>(handle, static_cast<std::uint64_t>(size.QuadPart));
}

std::unique_ptr<FileSink> CreateFileSink(const std::string& path) {
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32Sink>(handle);
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void RemoveFileQuietly(const std::string& path) { DeleteFileA(path.c_str()); }

std::string PathInFolder(const std::string& folder, std::string_view name) {
    std::string path = folder;
    // A trailing '\' may be the second byte of a GBK character, and no separator.
    bool endsWithSeparator = false;
    // Walks whole characters from the start, since a byte's role depends on those before it. The
    // flag is overwritten at each step, so the last character decides: in the bytes 44 3A 81 5C
    // the final 5C is the second half of a character, and a separator is still added.
    for (std::size_t pos = 0; pos < folder.size(); pos += ansi::CharLength(folder, pos)) {
        endsWithSeparator =
            ansi::CharLength(folder, pos) == 1 && (folder[pos] == '\\' || folder[pos] == '/');
    }
    if (!folder.empty() && !endsWithSeparator) path += '\\';
    return path.append(name);
}
