/*
 * Writes a zip archive from files and in-memory strings, deflating one entry after another in
 * pieces of 64 KiB. WriteZip checks the sources, then WriteArchive lets WriteEntry write each
 * header and its data and collects the returned records, from which the central directory and the
 * end record are built last. Sizes and offsets must fit in 32 bits; a larger value is an error.
 * The output must be seekable, since each local header is written twice.
 */
#include "service/ZipWriter.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/ZipLayout.h"

namespace service {
namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
constexpr std::size_t kMax16 = 0xFFFF;
constexpr std::size_t kChunk = 64 * 1024;

// An entry as its two headers describe it; the local header precedes the data at `offset`.
struct Record {
  std::string name;
  zip::EntryFields fields;
  std::uint32_t offset = 0;
};

// Record here is the template parameter, one of the zip header types, and not the struct above.
template <typename Record>
std::string Bytes(const Record& record) {
  const auto bytes = zip::Encode(record);
  return std::string(bytes.begin(), bytes.end());
}

// The length depends only on the fixed header and the name, so a second write with the final sizes
// covers exactly the bytes of the first.
std::string LocalHeader(const Record& record) {
  return Bytes(zip::LocalHeader{record.fields}) + record.name;
}

// Repeats the entry's fields, so it must be built after WriteEntry has filled in the sizes and the
// CRC.
std::string CentralHeader(const Record& record) {
  zip::CentralHeader header;
  header.versionMadeBy = zip::kVersion20;
  header.entry = record.fields;
  header.localHeaderOffset = record.offset;
  return Bytes(header) + record.name;
}

std::string EndRecord(std::size_t entries, std::uint32_t directorySize,
                      std::uint32_t directoryOffset) {
  zip::EndRecord end;
  // CheckSources has limited the count to 65535, so the casts lose nothing.
  end.entriesOnDisk = static_cast<std::uint16_t>(entries);
  end.entries = static_cast<std::uint16_t>(entries);
  end.directorySize = directorySize;
  end.directoryOffset = directoryOffset;
  return Bytes(end);
}

// Packs local time into two 16-bit fields, seconds in steps of two. 2024-03-15 14:30:50 gives the
// date 44 << 9 | 3 << 5 | 15 = 22639 and the time 14 << 11 | 30 << 5 | 25 = 29657. For an earlier
// year than 1980 only the year is raised; month and day stay.
void SetDosTime(std::time_t time, zip::EntryFields& fields) {
  std::tm local{};
  localtime_r(&time, &local);
  const int year = std::max(local.tm_year + 1900, 1980);  // DOS dates start in 1980
  fields.date =
      static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  fields.time =
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

std::uint32_t Checked32(std::uint64_t value, const std::string& what) {
  if (value > kMax32) throw std::runtime_error(what + " needs ZIP64, which is not written");
  return static_cast<std::uint32_t>(value);
}

// A raw deflate stream (no zlib header), as zip entries hold it.
class Deflater {
 public:
  Deflater() {
    // The negative window size is what makes zlib leave out its own header and checksum.
    if (deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
      throw std::runtime_error("cannot start deflate");
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  // The state zlib allocates belongs to this one stream_ and is freed once in the destructor, so a
  // copy must not exist.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses the piece (the last one with finish) into out; returns the
  // number of bytes written.
  std::uint64_t Feed(const char* data, std::size_t size, bool finish, std::ostream& out) {
    std::vector<char> buffer(kChunk);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = static_cast<uInt>(size);
    std::uint64_t written = 0;
    // A completely filled buffer may mean that more output is waiting, so deflate runs again until
    // it leaves room. If nothing was waiting, that extra call just produces zero bytes.
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream_.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
      const std::size_t produced = buffer.size() - stream_.avail_out;
      out.write(buffer.data(), static_cast<std::streamsize>(produced));
      written += produced;
    } while (stream_.avail_out == 0);
    // Can be zero without finish, since zlib holds data back until it has enough for output.
    return written;
  }

 private:
  z_stream stream_{};
};

struct OpenedSource {
  std::unique_ptr<std::istream> in;
  std::time_t modified = 0;
};

OpenedSource Open(const ZipSource& source) {
  if (const auto* bytes = std::get_if<std::string>(&source.content)) {
    // A string has no file time, so its entry is stamped with the current time.
    return {std::make_unique<std::istringstream>(*bytes), std::time(nullptr)};
  }
  const auto& file = std::get<std::filesystem::path>(source.content);
  auto in = std::make_unique<std::ifstream>(file, std::ios::binary);
  struct stat status {};
  if (!*in || ::stat(file.c_str(), &status) != 0) {
    throw std::runtime_error("cannot read " + file.string());
  }
  return {std::move(in), status.st_mtime};
}

// Writes the entry with a provisional local header and fills that header in
// once the sizes and the CRC are known.
Record WriteEntry(const ZipSource& source, std::ofstream& out) {
  // Also catches a failed write of the previous entry. On a failed stream tellp() gives -1, which
  // must not be taken for an offset.
  if (!out) throw std::runtime_error("cannot write the archive");
  Record record{source.name};
  record.offset = Checked32(static_cast<std::uint64_t>(out.tellp()), "the archive");
  // No flags: the sizes stand in the local header itself.
  record.fields.versionNeeded = zip::kVersion20;
  record.fields.method = zip::kMethodDeflated;
  // CheckSources has already limited names to 65535 bytes.
  record.fields.nameLength = static_cast<std::uint16_t>(source.name.size());
  const OpenedSource opened = Open(source);
  SetDosTime(opened.modified, record.fields);
  out << LocalHeader(record);

  Deflater deflater;
  std::vector<char> buffer(kChunk);
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t size = 0;
  std::uint64_t compressed = 0;
  // A short last piece makes read fail although it delivered data, hence the look at gcount. A
  // file of 100000 bytes gives 65536, then 34464 with a failed read, then 0, which ends the loop.
  while (opened.in->read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
         opened.in->gcount() > 0) {
    const auto got = static_cast<std::size_t>(opened.in->gcount());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
    size += got;
    compressed += deflater.Feed(buffer.data(), got, false, out);
  }
  // The plain end of the content sets only the fail and eof bits; bad means a real read error.
  if (opened.in->bad()) throw std::runtime_error("cannot read the content of " + source.name);
  // Needed for empty content too: it flushes what zlib still holds and writes the end of the
  // deflate stream.
  compressed += deflater.Feed(nullptr, 0, true, out);

  record.fields.crc32 = static_cast<std::uint32_t>(crc);
  record.fields.uncompressedSize = Checked32(size, source.name);
  record.fields.compressedSize = Checked32(compressed, source.name);
  // Remembers the end of the data, goes back to overwrite the header, and returns so that the next
  // entry or the directory follows the data.
  const auto end = out.tellp();
  out.seekp(record.offset);
  out << LocalHeader(record);
  out.seekp(end);
  return record;
}

void CheckSources(const std::filesystem::path& archive, std::span<const ZipSource> sources) {
  if (sources.size() > kMax16) throw std::runtime_error("too many entries for a zip archive");
  for (const ZipSource& source : sources) {
    if (source.name.empty() || source.name.size() > kMax16) {
      throw std::runtime_error("an entry name must have 1 to 65535 bytes");
    }
    const auto* file = std::get_if<std::filesystem::path>(&source.content);
    std::error_code error;
    // Has to be checked before the archive is opened, as truncating it would empty the source.
    // When the archive does not exist yet, the comparison gives false and the source passes.
    if (file && std::filesystem::equivalent(*file, archive, error)) {
      throw std::runtime_error("the archive cannot hold itself: " + file->string());
    }
  }
}

void WriteArchive(const std::filesystem::path& archive, std::span<const ZipSource> sources) {
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + archive.string());
  std::vector<Record> records;
  for (const ZipSource& source : sources) records.push_back(WriteEntry(source, out));
  // Taken after the last entry, where the central directory begins.
  const std::uint32_t directoryOffset =
      Checked32(static_cast<std::uint64_t>(out.tellp()), "the archive");
  std::string directory;
  for (const Record& record : records) directory += CentralHeader(record);
  out << directory
      << EndRecord(records.size(), Checked32(directory.size(), "the archive"), directoryOffset);
  // Closing flushes the buffer, so a write that fails only then is still seen by the test below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + archive.string());
}

}  // namespace

void WriteZip(const std::filesystem::path& archive, std::span<const ZipSource> sources) {
  // Stands outside the try block, so refused sources leave an existing archive untouched.
  CheckSources(archive, sources);
  try {
    WriteArchive(archive, sources);
  } catch (...) {
    // The error code keeps a failed removal from replacing the exception being passed on.
    std::error_code ignored;
    std::filesystem::remove(archive, ignored);
    throw;
  }
}

}  // namespace service
