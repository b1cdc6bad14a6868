#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TalvorenVersion.h"

namespace service {

inline constexpr std::string_view kDefaultVersion = TALVOREN_VERSION_TEXT;
inline constexpr int kDefaultListExpiryDays = 30;

class SigningKey;

// How the update list is signed: the publisher's private key, and how long a
// list stays valid.
struct ListSigning {
  std::filesystem::path keyFile;
  int expiryDays = kDefaultListExpiryDays;
};

// The list as the desktop program checks it: the bytes and their raw signature.
struct SignedList {
  std::string list;
  std::string signature;
};

// The maker's update side, served from a folder of zip packages. The folder
// is read at each request, so that a package dropped in is listed at once.
class UpdateSite {
 public:
  // No folder: an empty list and no packages.
  UpdateSite() : UpdateSite({}, kDefaultVersion) {}

  // Throws std::invalid_argument when the version is not UTF-8, and
  // std::runtime_error when the signing key cannot be loaded.
  UpdateSite(std::filesystem::path folder, std::string_view version,
             std::optional<ListSigning> signing = std::nullopt);

  // The XML version document in GBK: a document element whose child
  // "banben" holds the version.
  const std::string& VersionDocument() const { return versionDocument_; }

  // The update list in GBK with CR LF lines: per *.zip package of the
  // folder, by name, a section with Name, Date (yyyy-mm-dd, from NAME.date or
  // else the modification day), Size, note (from NAME.note), URL
  // ("http://" + host + "/drelmont/packages/" + the percent-encoded name),
  // SHA256 (of the package, in hex) and Bytes (its exact size).
  // Packages whose names are no plain file names or have no GBK form are left
  // out. Throws std::invalid_argument for a host that is no host[:port], and
  // std::runtime_error for a folder or sidecar that cannot be read, a note
  // that is not UTF-8 and a date that is not yyyy-mm-dd.
  std::string UpdateList(std::string_view host) const;

  // Whether the site signs its list.
  bool SignsList() const { return signingKey_ != nullptr; }

  // The list headed by its freshness lines and signed: ";serial=" the
  // publish time (the newest modification time in the folder, in seconds
  // since 1970) and ";expires=" the start of now's UTC day plus the expiry
  // days, so that the list and a signature fetched a moment later agree.
  // Throws as UpdateList does, and std::logic_error when the site signs
  // nothing.
  SignedList SignedUpdateList(std::string_view host, std::time_t now) const;

  // The file of a package (NAME.zip) or of its signature (NAME.zip.sig), or
  // nothing when `name` is no plain file name or no such file exists.
  std::optional<std::filesystem::path> PackageFile(std::string_view name) const;

 private:
  std::filesystem::path folder_;
  std::string versionDocument_;
  std::shared_ptr<const SigningKey> signingKey_;
  int expiryDays_ = kDefaultListExpiryDays;
};

// A file size as people read it: "512 B", "12 KB", "3.4 MB", "1.2 GB".
std::string SizeText(std::uintmax_t bytes);

}  // namespace service
