// The zip reader on arbitrary bytes: reading the directory and extracting
// every entry either succeed or throw ZipError. A directory that was read
// keeps its entries in order and apart and its sizes within the bounds; a
// successful extraction delivers exactly the size and CRC-32 that the
// directory announced, and an unpacked name always passes the name rule.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "update/PackageName.h"
#include "update/ZipReader.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// Counts and sums what is written, without keeping it.
class ChecksumSink : public ByteSink {
public:
    std::uint64_t Size() const { return size_; }
    uLong Crc() const { return crc_; }

    bool Write(const void* data, std::size_t count) override {
        crc_ = crc32(crc_, static_cast<const Bytef*>(data), static_cast<uInt>(count));
        size_ += count;
        return true;
    }

private:
    std::uint64_t size_ = 0;
    uLong crc_ = crc32(0, Z_NULL, 0);
};

void CheckEntry(ZipArchive& archive, const ZipEntry& entry) {
    ChecksumSink sink;
    try {
        archive.Extract(entry, sink);
    } catch (const ZipError&) {
        return;
    }
    Require(sink.Size() == entry.uncompressedSize);
    Require(sink.Crc() == entry.crc32);
}

// An archive that was read keeps its entries apart and its sizes within the bounds.
void CheckBounds(const std::vector<ZipEntry>& entries, std::size_t archiveSize) {
    Require(entries.size() <= 1024);
    std::uint64_t total = 0;
    std::uint32_t lastOffset = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Require(i == 0 || entries[i].localHeaderOffset > lastOffset);
        lastOffset = entries[i].localHeaderOffset;
        total += entries[i].uncompressedSize;
    }
    Require(total <= std::max<std::uint64_t>(std::uint64_t{1} << 20, archiveSize * 100ull));
}

// Every name the unpacker would write passes the name rule alone.
void CheckNames(const ZipArchive& archive) {
    try {
        const std::vector<std::string_view> names = archive.FileNames({});
        Require(names.size() == archive.Entries().size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].empty()) continue;
            Require(MayWriteEntry(names[i], {}) && IsPlainFileName(names[i]));
            Require(!archive.Entries()[i].isDirectory);
        }
    } catch (const ZipRefused&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto source =
        std::make_unique<MemorySource>(std::string(reinterpret_cast<const char*>(data), size));
    try {
        ZipArchive archive(std::move(source), "fuzz.zip");
        CheckBounds(archive.Entries(), size);
        CheckNames(archive);
        for (const ZipEntry& entry : archive.Entries()) CheckEntry(archive, entry);
    } catch (const ZipError&) {
    }
    return 0;
}
