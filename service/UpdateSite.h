#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TalvorenVersion.h"
#include "service/Publication.h"

namespace service {

inline constexpr std::string_view kDefaultVersion = TALVOREN_VERSION_TEXT;

// The maker's update side, served from a folder of zip packages and the
// publication that `Publish` stored there. The site holds no key: it serves
// the stored list and signature as they are, to every request alike.
class UpdateSite {
 public:
  // No folder: an empty list and no packages.
  UpdateSite() : UpdateSite({}, kDefaultVersion) {}

  // Throws std::invalid_argument when the version is not UTF-8 or the folder
  // does not exist.
  UpdateSite(std::filesystem::path folder, std::string_view version);

  // The XML version document in GBK: a document element whose child
  // "banben" holds the version.
  const std::string& VersionDocument() const { return versionDocument_; }

  // The stored publication, list and signature as one pair, read again only
  // when the stored file was replaced; an empty list without signature while
  // nothing is published. Throws std::runtime_error for a stored file that
  // cannot be read or is damaged. Safe to call from several threads at once.
  std::shared_ptr<const Publication> CurrentPublication() const;

  // The file of a package (NAME.zip) or of its statement (NAME.zip.sig), also
  // of the downloads folder ("downloads/NAME.zip"), or nothing when `name` is
  // no plain file name there or no such file exists.
  std::optional<std::filesystem::path> PackageFile(std::string_view name) const;

 private:
  struct Cache;

  std::filesystem::path folder_;
  std::string versionDocument_;
  std::shared_ptr<Cache> cache_;
};

}  // namespace service
