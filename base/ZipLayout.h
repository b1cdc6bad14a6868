#pragma once
// The records of a zip archive without ZIP64 extensions, shared by the archive writer of the
// publisher and the archive reader of the updater: signatures, fixed sizes, field offsets within
// each record and little-endian access to the fields. Every record is followed by its
// variable-length parts (name, extra field, comment) in that order.
#include <cstddef>
#include <cstdint>

namespace zip {

// Precedes each entry's data.
namespace local {
inline constexpr std::uint32_t kSignature = 0x04034b50;
inline constexpr std::size_t kVersionNeeded = 4;
inline constexpr std::size_t kFlags = 6;
inline constexpr std::size_t kMethod = 8;
inline constexpr std::size_t kTime = 10;
inline constexpr std::size_t kDate = 12;
inline constexpr std::size_t kCrc32 = 14;
inline constexpr std::size_t kCompressedSize = 18;
inline constexpr std::size_t kUncompressedSize = 22;
inline constexpr std::size_t kNameLength = 26;
inline constexpr std::size_t kExtraLength = 28;
inline constexpr std::size_t kSize = 30;
}  // namespace local

// One per entry in the central directory.
namespace central {
inline constexpr std::uint32_t kSignature = 0x02014b50;
inline constexpr std::size_t kVersionMadeBy = 4;
inline constexpr std::size_t kVersionNeeded = 6;
inline constexpr std::size_t kFlags = 8;
inline constexpr std::size_t kMethod = 10;
inline constexpr std::size_t kTime = 12;
inline constexpr std::size_t kDate = 14;
inline constexpr std::size_t kCrc32 = 16;
inline constexpr std::size_t kCompressedSize = 20;
inline constexpr std::size_t kUncompressedSize = 24;
inline constexpr std::size_t kNameLength = 28;
inline constexpr std::size_t kExtraLength = 30;
inline constexpr std::size_t kCommentLength = 32;
inline constexpr std::size_t kDiskStart = 34;
inline constexpr std::size_t kInternalAttributes = 36;
inline constexpr std::size_t kExternalAttributes = 38;
inline constexpr std::size_t kLocalHeaderOffset = 42;
inline constexpr std::size_t kSize = 46;
}  // namespace central

// Ends the archive; the archive comment follows it.
namespace endOfDirectory {
inline constexpr std::uint32_t kSignature = 0x06054b50;
inline constexpr std::size_t kDisk = 4;
inline constexpr std::size_t kDirectoryDisk = 6;
inline constexpr std::size_t kEntriesOnDisk = 8;
inline constexpr std::size_t kEntries = 10;
inline constexpr std::size_t kDirectorySize = 12;
inline constexpr std::size_t kDirectoryOffset = 16;
inline constexpr std::size_t kCommentLength = 20;
inline constexpr std::size_t kSize = 22;
inline constexpr std::size_t kMaxCommentLength = 0xFFFF;
}  // namespace endOfDirectory

// Stands just before the end record of a ZIP64 archive.
namespace zip64Locator {
inline constexpr std::uint32_t kSignature = 0x07064b50;
inline constexpr std::size_t kSize = 20;
}  // namespace zip64Locator

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
// Version 2.0: deflate; as "made by", with MS-DOS attributes.
inline constexpr std::uint16_t kVersion20 = 20;
inline constexpr std::uint32_t kDosDirectoryAttribute = 0x10;
// A count or a 32-bit field with this value lies in a ZIP64 record.
inline constexpr std::uint16_t kCountInZip64 = 0xFFFF;
inline constexpr std::uint32_t kValueInZip64 = 0xFFFFFFFF;

inline std::uint16_t Read16(const unsigned char* field) {
    return static_cast<std::uint16_t>(field[0] | field[1] << 8);
}
inline std::uint32_t Read32(const unsigned char* field) {
    return Read16(field) | static_cast<std::uint32_t>(Read16(field + 2)) << 16;
}
inline void Write16(unsigned char* field, std::uint16_t value) {
    field[0] = static_cast<unsigned char>(value & 0xFF);
    field[1] = static_cast<unsigned char>(value >> 8);
}
inline void Write32(unsigned char* field, std::uint32_t value) {
    Write16(field, static_cast<std::uint16_t>(value & 0xFFFF));
    Write16(field + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace zip
