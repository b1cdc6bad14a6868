#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Files read and written as plain bytes, without the C++ streams. Paths are
// narrow: ANSI (GBK) bytes on Windows, the system's bytes elsewhere. One
// implementation calls Win32, the other the C library.

// Bytes read at absolute offsets.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Fills buffer with count bytes from offset; false when they cannot all be read.
    virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
};

// Receives bytes in order.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False when the bytes could not all be written.
    virtual bool Write(const void* data, std::size_t size) = 0;
};

// Bytes held in memory.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
        if (count > 0) std::memcpy(buffer, bytes_.data() + offset, count);
        return true;
    }

private:
    std::string bytes_;
};

// A new file, replacing one of its name.
class FileSink : public ByteSink {
public:
    // Flushes and closes the file; false when some of it could not be written.
    virtual bool Close() = 0;
};

// The file at path opened for reading, or nullptr when it cannot be opened
// or its size cannot be told.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path);

// A file created at path (an existing one is emptied), or nullptr when it
// cannot be created. Destroying it without Close closes it as well.
std::unique_ptr<FileSink> CreateFileSink(const std::string& path);

// Gives the file at from the name to, replacing a file there; false on failure.
bool MoveFileReplacing(const std::string& from, const std::string& to);

// Removes the file when it is there; failures are ignored.
void RemoveFileQuietly(const std::string& path);

// name inside folder: the separator goes between them unless folder is empty
// or already ends with one.
std::string PathInFolder(const std::string& folder, std::string_view name);

// The whole file at path, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);
