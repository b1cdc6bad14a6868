/*
 * Implements file access through C library streams. The open functions return null on failure and
 * otherwise move a File into the returned object, which closes the stream when destroyed. Reads
 * seek first, so they may come in any order, while writes follow one another and are confirmed by
 * Close.
 */
#include "win/ByteFile.h"

#include <cstdio>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

class StdioSource : public ByteSource {
public:
    StdioSource(File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
    std::uint64_t Size() const override { return size_; }

    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        // Seeking before each read makes it independent of the previous one and of the end
        // position that OpenFileSource leaves behind.
        if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return false;
        return std::fread(buffer, 1, count, file_.get()) == count;
    }

private:
    File file_;
    std::uint64_t size_;
};

class StdioSink : public FileSink {
public:
    explicit StdioSink(File file) : file_(std::move(file)) {}

    bool Write(const void* data, std::size_t size) override {
        return std::fwrite(data, 1, size, file_.get()) == size;
    }

    bool Close() override {
        // Giving up ownership first keeps the destructor from closing the stream again; a second
        // Close finds null and returns true. fwrite may only have filled a buffer, so a full disk
        // can first show in the result of fclose.
        std::FILE* file = file_.release();
        return file == nullptr || std::fclose(file) == 0;
    }

private:
    File file_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0) return nullptr;
    const off_t size = ftello(file.get());
    if (size < 0) return nullptr;
    return std::make_unique<StdioSource>(std::move(file), static_cast<std::uint64_t>(size));
}

std::unique_ptr<FileSink> CreateFileSink(const std::string& path) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return nullptr;
    return std::make_unique<StdioSink>(std::move(file));
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void RemoveFileQuietly(const std::string& path) { std::remove(path.c_str()); }

std::string PathInFolder(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!folder.empty() && folder.back() != '/') path += '/';
    return path.append(name);
}
