// The zip reader on arbitrary bytes: reading the directory and extracting
// every entry either succeed or throw ZipError. A successful extraction
// delivers exactly the size and CRC-32 that the directory announced, and an
// unpacked name is always a plain file name.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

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
    if (const auto name = UnpackedFileName(entry)) Require(IsPlainFileName(*name));
    ChecksumSink sink;
    try {
        archive.Extract(entry, sink);
    } catch (const ZipError&) {
        return;
    }
    Require(sink.Size() == entry.uncompressedSize);
    Require(sink.Crc() == entry.crc32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto source =
        std::make_unique<MemorySource>(std::string(reinterpret_cast<const char*>(data), size));
    try {
        ZipArchive archive(std::move(source), "fuzz.zip");
        for (const ZipEntry& entry : archive.Entries()) CheckEntry(archive, entry);
    } catch (const ZipError&) {
    }
    return 0;
}
