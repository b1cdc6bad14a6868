#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "win/ByteFile.h"
#include "update/PackageName.h"

// Reading of zip archives, as far as update packages need it: the central
// directory of a single-disk archive without ZIP64 records, and entries that
// are stored (method 0) or deflated (method 8) and not encrypted. The archive
// is read piece by piece through fixed buffers, never loaded whole.

// A zip archive or one of its entries cannot be read or unpacked. The message
// is short Chinese text that names the archive (and the entry).
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The archive is readable but no package may be so: beyond the bounds of a
// package, or with an entry whose name the rule refuses.
class ZipRefused : public ZipError {
public:
    using ZipError::ZipError;
};

// One entry of the central directory.
struct ZipEntry {
    std::string name;  // bytes as stored; the packer's code page, '/' between folders
    std::uint16_t method = 0;
    std::uint16_t flags = 0;  // general purpose bits; bit 0: encrypted
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t localHeaderOffset = 0;
    bool isDirectory = false;  // name ends with '/' or '\', or the DOS folder attribute is set
};

class ZipArchive {
public:
    // Opens the archive and reads its central directory and the local headers.
    // Throws ZipError when the file cannot be opened or read, is no zip
    // archive, its directory is damaged or lies (in part) outside the file, it
    // is a ZIP64 or multi-disk archive; and when it is beyond the bounds of a
    // package: more than 1024 entries, entries that overlap each other or the
    // directory or lie in another order than the directory's, or announced
    // sizes that add up to more than 100 times the archive (1 MiB for any
    // archive) or more than 256 MiB: ZipRefused for those.
    explicit ZipArchive(const std::string& path);

    // The same over the archive's bytes; displayName stands for the archive in
    // messages.
    ZipArchive(std::unique_ptr<ByteSource> source, std::string displayName);

    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The entries in central-directory order.
    const std::vector<ZipEntry>& Entries() const { return entries_; }

    // Writes the entry's content to out. Throws ZipError for an encrypted entry,
    // a method other than stored or deflated, data outside the archive or
    // damaged, sizes or CRC-32 that disagree with the directory, and a failed
    // write; out may then have received part of the content.
    void Extract(const ZipEntry& entry, ByteSink& out);

    // Writes the entry to target, replacing a file there. The content goes to
    // a temporary file beside target first and takes target's name only once
    // complete and verified, so target is written whole or left as it was.
    // Throws ZipError as Extract does, and when the file cannot be written or
    // renamed.
    void ExtractToFile(const ZipEntry& entry, const std::string& target);

    // For each entry, in directory order, the file name it is unpacked under
    // (EntryFileName: its last part, "" for a folder entry). Throws
    // ZipRefused naming the first entry whose name the rule refuses.
    std::vector<std::string_view> FileNames(const NameContext& names) const;

private:
    std::unique_ptr<ByteSource> source_;
    std::string displayName_;
    std::uint32_t directoryOffset_ = 0;
    std::vector<ZipEntry> entries_;
};

// Unpacks the archive the way the update dialog's zip component is set up:
// every file entry is written directly into destination under its FileNames
// name (folders are not created; the name's bytes as stored, ANSI on
// Windows), replacing an existing file, in central-directory order, so that
// a later entry of the same name wins. Throws, before anything is written,
// ZipError when the archive's directory cannot be read, and ZipRefused when
// the archive is beyond its bounds or one entry's name is refused. An entry that fails while
// unpacked (its data damaged, or longer than announced) is left out (an
// existing file of its name stays as it was) and the next one follows.
// Returns the number of entries left out so.
std::size_t UnzipToDirectory(const std::string& archive, const std::string& destination,
                             const NameContext& names = {});
