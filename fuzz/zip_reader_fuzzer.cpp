// The zip reader on arbitrary bytes: reading the directory and extracting
// every entry either succeed or throw ZipError. A successful extraction
// delivers exactly the size and CRC-32 that the directory announced, and an
// unpacked name is always a plain file name.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "update/PackageName.h"
#include "update/ZipReader.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Counts and sums what is written, without keeping it.
class ChecksumBuffer : public std::streambuf {
 public:
  std::uint64_t Size() const { return size_; }
  uLong Crc() const { return crc_; }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(count));
    size_ += static_cast<std::uint64_t>(count);
    return count;
  }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }

 private:
  std::uint64_t size_ = 0;
  uLong crc_ = crc32(0, Z_NULL, 0);
};

void CheckEntry(ZipArchive& archive, const ZipEntry& entry) {
  if (const auto name = UnpackedFileName(entry)) Require(IsPlainFileName(*name));
  ChecksumBuffer buffer;
  std::ostream out(&buffer);
  try {
    archive.Extract(entry, out);
  } catch (const ZipError&) {
    return;
  }
  Require(buffer.Size() == entry.uncompressedSize);
  Require(buffer.Crc() == entry.crc32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto source = std::make_unique<std::istringstream>(
      std::string(reinterpret_cast<const char*>(data), size));
  try {
    ZipArchive archive(std::move(source), "fuzz.zip");
    for (const ZipEntry& entry : archive.Entries()) CheckEntry(archive, entry);
  } catch (const ZipError&) {
  }
  return 0;
}
