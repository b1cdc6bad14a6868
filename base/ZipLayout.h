#pragma once
// The records of a zip archive without ZIP64 extensions, shared by the archive writer of the
// publisher and the archive reader of the updater. Each record is a signature and then
// little-endian fields of 2 or 4 bytes. A record lists its fields once, in file order, in its
// ForEachField; RecordSize, Decode and Encode all follow that list. Every record is followed by
// its variable-length parts (name, extra field, comment) in that order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/LittleEndian.h"

namespace zip {

// The run from "version needed" to the extra field's length, the same in the local and the
// central header.
struct EntryFields {
    std::uint16_t versionNeeded = 0, flags = 0, method = 0, time = 0, date = 0;
    std::uint32_t crc32 = 0, compressedSize = 0, uncompressedSize = 0;
    std::uint16_t nameLength = 0, extraLength = 0;

    template <typename Self, typename Visit>
    static constexpr void ForEachField(Self& fields, Visit&& visit) {
        visit(fields.versionNeeded, fields.flags, fields.method, fields.time, fields.date,
              fields.crc32, fields.compressedSize, fields.uncompressedSize, fields.nameLength,
              fields.extraLength);
    }
};

// Precedes each entry's data.
struct LocalHeader {
    static constexpr std::uint32_t kSignature = 0x04034b50;
    EntryFields entry;

    template <typename Self, typename Visit>
    static constexpr void ForEachField(Self& header, Visit&& visit) {
        visit(header.entry);
    }
};

// One per entry in the central directory.
struct CentralHeader {
    static constexpr std::uint32_t kSignature = 0x02014b50;
    std::uint16_t versionMadeBy = 0;
    EntryFields entry;
    std::uint16_t commentLength = 0, diskStart = 0, internalAttributes = 0;
    std::uint32_t externalAttributes = 0, localHeaderOffset = 0;

    template <typename Self, typename Visit>
    static constexpr void ForEachField(Self& header, Visit&& visit) {
        visit(header.versionMadeBy, header.entry, header.commentLength, header.diskStart,
              header.internalAttributes, header.externalAttributes, header.localHeaderOffset);
    }
};

// Ends the archive; the archive comment follows it.
struct EndRecord {
    static constexpr std::uint32_t kSignature = 0x06054b50;
    std::uint16_t disk = 0, directoryDisk = 0, entriesOnDisk = 0, entries = 0;
    std::uint32_t directorySize = 0, directoryOffset = 0;
    std::uint16_t commentLength = 0;

    template <typename Self, typename Visit>
    static constexpr void ForEachField(Self& end, Visit&& visit) {
        visit(end.disk, end.directoryDisk, end.entriesOnDisk, end.entries, end.directorySize,
              end.directoryOffset, end.commentLength);
    }
};

inline constexpr std::size_t kMaxCommentLength = 0xFFFF;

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

namespace detail {

// Walks a record's fields in file order, nested runs included, and hands each to `at` with
// its offset from the record's start.
template <typename Record, typename At>
constexpr std::size_t WalkFields(Record& record, std::size_t offset, At&& at) {
    std::remove_const_t<Record>::ForEachField(record, [&](auto&... fields) {
        const auto walk = [&](auto& field) {
            using Field = std::remove_const_t<std::remove_reference_t<decltype(field)>>;
            if constexpr (std::is_same_v<Field, std::uint16_t> ||
                          std::is_same_v<Field, std::uint32_t>) {
                at(field, offset);
                offset += sizeof(Field);
            } else {
                offset = WalkFields(field, offset, at);
            }
        };
        (walk(fields), ...);
    });
    return offset;
}

}  // namespace detail

// The size of a record's fixed part: its signature and fields.
template <typename Record>
constexpr std::size_t RecordSize() {
    Record record{};
    return detail::WalkFields(record, sizeof Record::kSignature, [](auto&, std::size_t) {});
}

static_assert(RecordSize<LocalHeader>() == 30 && RecordSize<CentralHeader>() == 46 &&
              RecordSize<EndRecord>() == 22);

// True when the bytes begin with the record's signature.
template <typename Record>
bool HasSignature(const unsigned char* bytes) {
    return le::Read32(bytes) == Record::kSignature;
}

// The fields of a record whose RecordSize bytes start at `bytes`; the signature is not checked.
template <typename Record>
Record Decode(const unsigned char* bytes) {
    Record record{};
    detail::WalkFields(record, sizeof Record::kSignature, [&](auto& field, std::size_t offset) {
        if constexpr (sizeof field == 2)
            field = le::Read16(bytes + offset);
        else
            field = le::Read32(bytes + offset);
    });
    return record;
}

// The record's fixed part with its signature.
template <typename Record>
std::array<unsigned char, RecordSize<Record>()> Encode(const Record& record) {
    std::array<unsigned char, RecordSize<Record>()> bytes{};
    le::Write32(bytes.data(), Record::kSignature);
    detail::WalkFields(record, sizeof Record::kSignature, [&](auto& field, std::size_t offset) {
        if constexpr (sizeof field == 2)
            le::Write16(&bytes[offset], field);
        else
            le::Write32(&bytes[offset], field);
    });
    return bytes;
}

}  // namespace zip
