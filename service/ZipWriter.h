#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <variant>

namespace service {

// One entry of an archive: its name as stored (the desktop program reads
// names in its ANSI code page, GBK) and its content, a file or bytes.
struct ZipSource {
  std::string name;
  std::variant<std::filesystem::path, std::string> content;
};

// Writes a zip archive of the sources in their order, each deflated, with
// CRC-32 and a central directory, without ZIP64: a file is read in pieces,
// never held whole. Throws std::runtime_error when a source cannot be read,
// the archive cannot be written, or an entry or the archive would need ZIP64
// (4 GiB, 65535 entries); a partly written archive is then removed.
void WriteZip(const std::filesystem::path& archive, std::span<const ZipSource> sources);

}  // namespace service
