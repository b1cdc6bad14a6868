#include "update/ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/AnsiText.h"
#include "base/ZipLayout.h"
#include "update/PackageName.h"

namespace {

// Every read and write of content goes through buffers of this size.
constexpr std::size_t kBufferSize = 64 * 1024;
// Written first in the destination, renamed to the entry's name when complete.
constexpr char kTemporaryName[] = "$unzip$.tmp";

constexpr char kCannotOpen[] = "无法打开";
constexpr char kReadFailed[] = "读取失败";
constexpr char kNotZip[] = "不是 zip 文件";
constexpr char kDamaged[] = "已损坏";
constexpr char kZip64[] = "是 ZIP64 格式，不支持";
constexpr char kMultiDisk[] = "是分卷压缩文件，不支持";
constexpr char kEncrypted[] = "已加密，不支持";
constexpr char kSizeMismatch[] = "大小与目录不符";
constexpr char kCrcMismatch[] = "CRC 校验错误";
constexpr char kCannotWrite[] = "无法写入";
constexpr char kTooMany[] = "条目过多";
constexpr char kOverlap[] = "条目重叠或次序错乱";
constexpr char kTooLarge[] = "解压后过大";
constexpr char kRefusedName[] = "名称不允许";

// What one archive may unpack to: a number of entries, and a total size of a multiple of the
// archive's own (but at least an allowance that any small archive may use), never beyond a
// ceiling. Packages hold few files, and deflate rarely shrinks a file to a hundredth.
constexpr std::uint16_t kMaxEntries = 1024;
constexpr std::uint64_t kMaxRatio = 100;
constexpr std::uint64_t kSmallArchiveAllowance = 1 << 20;
constexpr std::uint64_t kMaxUnpacked = std::uint64_t{256} << 20;

// Why the archive or an entry cannot be read; the public operations turn it
// into a ZipError that names them.
struct Fault {
    std::string reason;
    bool refused = false;  // the archive is beyond the bounds of a package
};

[[noreturn]] void Raise(std::string reason) { throw Fault{std::move(reason)}; }
[[noreturn]] void Refuse(std::string reason) { throw Fault{std::move(reason), true}; }

std::string ArchiveMessage(std::string_view archive, std::string_view reason) {
    return std::string("压缩文件 ").append(archive).append(" ").append(reason);
}

std::string EntryMessage(std::string_view archive, std::string_view entry,
                         std::string_view reason) {
    return std::string("压缩文件 ")
        .append(archive)
        .append(" 中的 ")
        .append(entry)
        .append(" ")
        .append(reason);
}

// The archive's bytes, read at absolute offsets.
class ArchiveBytes {
public:
    explicit ArchiveBytes(ByteSource& source) : source_(source), size_(source.Size()) {}

    std::uint64_t Size() const { return size_; }

    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
        if (offset > size_ || count > size_ - offset) Raise(kDamaged);
        if (!source_.ReadAt(offset, buffer, count)) Raise(kReadFailed);
    }

private:
    ByteSource& source_;
    std::uint64_t size_;
};

constexpr std::size_t kEndSize = zip::RecordSize<zip::EndRecord>();
constexpr std::size_t kCentralSize = zip::RecordSize<zip::CentralHeader>();
constexpr std::size_t kLocalSize = zip::RecordSize<zip::LocalHeader>();

struct EndOfDirectory {
    zip::EndRecord record;
    std::uint64_t position = 0;
    bool zip64Locator = false;
};

// The last end-of-directory record whose comment fits into the file. The
// search covers the longest comment and a ZIP64 locator before the record.
EndOfDirectory FindEndOfDirectory(ArchiveBytes& bytes) {
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(
        bytes.Size(), zip::zip64Locator::kSize + kEndSize + zip::kMaxCommentLength));
    if (tailSize < kEndSize) Raise(kNotZip);
    std::vector<unsigned char> tail(tailSize);
    const std::uint64_t tailStart = bytes.Size() - tailSize;
    bytes.ReadAt(tailStart, tail.data(), tailSize);
    for (std::size_t pos = tailSize - kEndSize + 1; pos-- > 0;) {
        const unsigned char* bytesAt = tail.data() + pos;
        if (!zip::HasSignature<zip::EndRecord>(bytesAt)) continue;
        const auto record = zip::Decode<zip::EndRecord>(bytesAt);
        if (pos + kEndSize + record.commentLength > tailSize) continue;
        const bool zip64Locator =
            pos >= zip::zip64Locator::kSize &&
            le::Read32(bytesAt - zip::zip64Locator::kSize) == zip::zip64Locator::kSignature;
        return {record, tailStart + pos, zip64Locator};
    }
    Raise(kNotZip);
}

void CheckEndOfDirectory(const EndOfDirectory& found) {
    const zip::EndRecord& end = found.record;
    if (found.zip64Locator || end.entries == zip::kCountInZip64 ||
        end.entriesOnDisk == zip::kCountInZip64 || end.directorySize == zip::kValueInZip64 ||
        end.directoryOffset == zip::kValueInZip64) {
        Raise(kZip64);
    }
    if (end.disk != 0 || end.directoryDisk != 0 || end.entriesOnDisk != end.entries) {
        Raise(kMultiDisk);
    }
    if (std::uint64_t{end.directoryOffset} + end.directorySize > found.position) Raise(kDamaged);
}

// Offset just after the last '/' or '\' that stands as a character of its
// own (not as the second byte of a GBK character); 0 when there is none.
std::size_t BareNameStart(std::string_view name) {
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < name.size(); pos += ansi::CharLength(name, pos)) {
        if (ansi::CharLength(name, pos) == 1 && (name[pos] == '/' || name[pos] == '\\')) {
            start = pos + 1;
        }
    }
    return start;
}

ZipEntry EntryFromHeader(const zip::CentralHeader& header, std::string name) {
    const zip::EntryFields& fields = header.entry;
    if (fields.compressedSize == zip::kValueInZip64 ||
        fields.uncompressedSize == zip::kValueInZip64 ||
        header.localHeaderOffset == zip::kValueInZip64) {
        Raise(kZip64);
    }
    if (header.diskStart != 0) Raise(kMultiDisk);
    const bool isDirectory = (!name.empty() && BareNameStart(name) == name.size()) ||
                             (header.externalAttributes & zip::kDosDirectoryAttribute) != 0;
    return {.name = std::move(name),
            .method = fields.method,
            .flags = fields.flags,
            .crc32 = fields.crc32,
            .compressedSize = fields.compressedSize,
            .uncompressedSize = fields.uncompressedSize,
            .localHeaderOffset = header.localHeaderOffset,
            .isDirectory = isDirectory};
}

// The entries, each header and name inside the directory's bounds.
std::vector<ZipEntry> ReadCentralDirectory(ArchiveBytes& bytes, const EndOfDirectory& end) {
    if (end.record.entries > kMaxEntries) Refuse(kTooMany);
    std::vector<ZipEntry> entries;
    entries.reserve(end.record.entries);
    std::uint64_t offset = end.record.directoryOffset;
    const std::uint64_t limit = offset + end.record.directorySize;
    for (std::uint16_t i = 0; i < end.record.entries; ++i) {
        std::array<unsigned char, kCentralSize> fixed;
        if (limit - offset < fixed.size()) Raise(kDamaged);
        bytes.ReadAt(offset, fixed.data(), fixed.size());
        if (!zip::HasSignature<zip::CentralHeader>(fixed.data())) Raise(kDamaged);
        const auto header = zip::Decode<zip::CentralHeader>(fixed.data());
        const std::size_t nameLength = header.entry.nameLength;
        const std::uint64_t recordSize =
            kCentralSize + nameLength + header.entry.extraLength + header.commentLength;
        if (limit - offset < recordSize) Raise(kDamaged);
        std::string name(nameLength, '\0');
        bytes.ReadAt(offset + kCentralSize, name.data(), nameLength);
        entries.push_back(EntryFromHeader(header, std::move(name)));
        offset += recordSize;
    }
    return entries;
}

// Where the entry's data begins, after its local header, which must lie before the central
// directory.
std::uint64_t DataStart(ArchiveBytes& bytes, const ZipEntry& entry, std::uint32_t directoryOffset) {
    const std::uint64_t header = entry.localHeaderOffset;
    if (header + kLocalSize > directoryOffset) Raise(kDamaged);
    std::array<unsigned char, kLocalSize> fixed;
    bytes.ReadAt(header, fixed.data(), fixed.size());
    if (!zip::HasSignature<zip::LocalHeader>(fixed.data())) Raise(kDamaged);
    const zip::EntryFields fields = zip::Decode<zip::LocalHeader>(fixed.data()).entry;
    return header + kLocalSize + fields.nameLength + fields.extraLength;
}

// Where the entry's data begins, after checking that it ends before the central directory.
std::uint64_t LocateData(ArchiveBytes& bytes, const ZipEntry& entry,
                         std::uint32_t directoryOffset) {
    const std::uint64_t data = DataStart(bytes, entry, directoryOffset);
    if (data + entry.compressedSize > directoryOffset) Raise(kDamaged);
    return data;
}

// Each entry, local header and data, lies after the one before it in the directory and before
// the directory: no two entries share bytes, so no stream is unpacked twice.
void CheckLayout(ArchiveBytes& bytes, const std::vector<ZipEntry>& entries,
                 std::uint32_t directoryOffset) {
    std::uint64_t free = 0;
    for (const ZipEntry& entry : entries) {
        if (entry.localHeaderOffset < free) Refuse(kOverlap);
        free = DataStart(bytes, entry, directoryOffset) + entry.compressedSize;
        if (free > directoryOffset) Refuse(kOverlap);
    }
}

// The sizes the directory announces stay within the bounds; inflating holds each entry to its
// announced size.
void CheckUnpackedSize(const std::vector<ZipEntry>& entries, std::uint64_t archiveSize) {
    const std::uint64_t limit =
        std::min(kMaxUnpacked, std::max(kSmallArchiveAllowance, archiveSize * kMaxRatio));
    std::uint64_t total = 0;
    for (const ZipEntry& entry : entries) {
        total += entry.uncompressedSize;
        if (total > limit) Refuse(kTooLarge);
    }
}

// Receives an entry's content: passes it on, sums its CRC-32 and refuses
// more than the directory announced.
class EntryOutput {
public:
    EntryOutput(ByteSink& out, const ZipEntry& entry) : out_(out), entry_(entry) {}

    void Write(const unsigned char* data, std::size_t size) {
        if (size > entry_.uncompressedSize - written_) Raise(kSizeMismatch);
        crc_ = crc32(crc_, data, static_cast<uInt>(size));
        if (!out_.Write(data, size)) Raise(kCannotWrite);
        written_ += size;
    }

    void Finish() const {
        if (written_ != entry_.uncompressedSize) Raise(kSizeMismatch);
        if (crc_ != entry_.crc32) Raise(kCrcMismatch);
    }

private:
    ByteSink& out_;
    const ZipEntry& entry_;
    std::uint64_t written_ = 0;
    uLong crc_ = crc32(0, Z_NULL, 0);
};

// Hands out the compressed data in buffer-sized pieces.
class CompressedInput {
public:
    CompressedInput(ArchiveBytes& bytes, std::uint64_t offset, std::uint32_t size)
        : bytes_(bytes), offset_(offset), remaining_(size), buffer_(kBufferSize) {}

    bool Exhausted() const { return remaining_ == 0; }

    // The next piece; requires !Exhausted().
    std::pair<unsigned char*, std::size_t> Next() {
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kBufferSize));
        bytes_.ReadAt(offset_, buffer_.data(), size);
        offset_ += size;
        remaining_ -= size;
        return {buffer_.data(), size};
    }

private:
    ArchiveBytes& bytes_;
    std::uint64_t offset_;
    std::uint64_t remaining_;
    std::vector<unsigned char> buffer_;
};

void CopyStored(CompressedInput& input, EntryOutput& output) {
    while (!input.Exhausted()) {
        const auto [data, size] = input.Next();
        output.Write(data, size);
    }
}

// A raw deflate stream (no zlib header), as zip entries hold it.
class Inflater {
public:
    Inflater() {
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) Raise(kReadFailed);
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream& Stream() { return stream_; }

private:
    z_stream stream_{};
};

void Inflate(CompressedInput& input, EntryOutput& output) {
    Inflater inflater;
    z_stream& stream = inflater.Stream();
    std::vector<unsigned char> produced(kBufferSize);
    for (;;) {
        if (stream.avail_in == 0 && !input.Exhausted()) {
            const auto [data, size] = input.Next();
            stream.next_in = data;
            stream.avail_in = static_cast<uInt>(size);
        }
        stream.next_out = produced.data();
        stream.avail_out = static_cast<uInt>(produced.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) Raise(kDamaged);
        output.Write(produced.data(), produced.size() - stream.avail_out);
        if (status == Z_STREAM_END) break;
        // No progress: the data ended before the deflate stream did.
        if (status == Z_BUF_ERROR) Raise(kDamaged);
    }
    if (stream.avail_in != 0 || !input.Exhausted()) Raise(kSizeMismatch);
}

void ExtractContent(ArchiveBytes& bytes, std::uint32_t directoryOffset, const ZipEntry& entry,
                    ByteSink& out) {
    if ((entry.flags & zip::kFlagEncrypted) != 0) Raise(kEncrypted);
    if (entry.method != zip::kMethodStored && entry.method != zip::kMethodDeflated) {
        Raise("压缩方法 " + std::to_string(entry.method) + " 不支持");
    }
    if (entry.method == zip::kMethodStored && entry.compressedSize != entry.uncompressedSize) {
        Raise(kSizeMismatch);
    }
    CompressedInput input(bytes, LocateData(bytes, entry, directoryOffset), entry.compressedSize);
    EntryOutput output(out, entry);
    if (entry.method == zip::kMethodStored)
        CopyStored(input, output);
    else
        Inflate(input, output);
    output.Finish();
}

// A file written under a temporary name: removed again unless it was moved
// to its final name.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)), out_(CreateFileSink(path_)) {
        if (!out_) Raise(kCannotWrite);
    }
    ~TemporaryFile() {
        if (moved_) return;
        out_.reset();
        RemoveFileQuietly(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    ByteSink& Sink() { return *out_; }

    // Closes the file and renames it to target, replacing a file there.
    void MoveTo(const std::string& target) {
        if (!out_->Close() || !MoveFileReplacing(path_, target)) Raise(kCannotWrite);
        moved_ = true;
    }

private:
    std::string path_;
    std::unique_ptr<FileSink> out_;
    bool moved_ = false;
};

}  // namespace

ZipArchive::ZipArchive(const std::string& path)
    : ZipArchive(OpenFileSource(path), path.substr(BareNameStart(path))) {}

ZipArchive::ZipArchive(std::unique_ptr<ByteSource> source, std::string displayName)
    : source_(std::move(source)), displayName_(std::move(displayName)) {
    try {
        if (!source_) Raise(kCannotOpen);
        ArchiveBytes bytes(*source_);
        const EndOfDirectory end = FindEndOfDirectory(bytes);
        CheckEndOfDirectory(end);
        directoryOffset_ = end.record.directoryOffset;
        entries_ = ReadCentralDirectory(bytes, end);
        CheckLayout(bytes, entries_, directoryOffset_);
        CheckUnpackedSize(entries_, bytes.Size());
    } catch (const Fault& fault) {
        const std::string message = ArchiveMessage(displayName_, fault.reason);
        if (fault.refused) throw ZipRefused(message);
        throw ZipError(message);
    }
}

ZipArchive::~ZipArchive() = default;

void ZipArchive::Extract(const ZipEntry& entry, ByteSink& out) {
    try {
        ArchiveBytes bytes(*source_);
        ExtractContent(bytes, directoryOffset_, entry, out);
    } catch (const Fault& fault) {
        throw ZipError(EntryMessage(displayName_, entry.name, fault.reason));
    }
}

void ZipArchive::ExtractToFile(const ZipEntry& entry, const std::string& target) {
    try {
        TemporaryFile temporary(
            PathInFolder(target.substr(0, BareNameStart(target)), kTemporaryName));
        ArchiveBytes bytes(*source_);
        ExtractContent(bytes, directoryOffset_, entry, temporary.Sink());
        temporary.MoveTo(target);
    } catch (const Fault& fault) {
        throw ZipError(EntryMessage(displayName_, entry.name, fault.reason));
    }
}

std::vector<std::string_view> ZipArchive::FileNames(const NameContext& names) const {
    std::vector<std::string_view> fileNames;
    for (const ZipEntry& entry : entries_) {
        const std::optional<std::string_view> name =
            EntryFileName(entry.name, entry.isDirectory, names);
        if (!name) throw ZipRefused(EntryMessage(displayName_, entry.name, kRefusedName));
        fileNames.push_back(entry.isDirectory ? std::string_view() : *name);
    }
    return fileNames;
}

std::size_t UnzipToDirectory(const std::string& archive, const std::string& destination,
                             const NameContext& names) {
    ZipArchive zip(archive);
    const std::vector<std::string_view> fileNames = zip.FileNames(names);
    std::size_t failed = 0;
    for (std::size_t i = 0; i < fileNames.size(); ++i) {
        if (fileNames[i].empty()) continue;
        try {
            zip.ExtractToFile(zip.Entries()[i], PathInFolder(destination, fileNames[i]));
        } catch (const ZipError&) {
            // As with the dialog's zip component, an entry that fails is dropped.
            ++failed;
        }
    }
    return failed;
}
