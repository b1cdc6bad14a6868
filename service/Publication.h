#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

class SigningKey;

inline constexpr int kDefaultListExpiryDays = 7;

// The file in the update folder that holds the published list with its
// signature, as one pair: the 64-byte raw signature, then the list's bytes.
inline constexpr std::string_view kPublicationFile = "update.published";
// Far above the list of at most three packages with its signature.
inline constexpr std::uintmax_t kMaxPublicationSize = 1024 * 1024;

// What one publication makes: the update list, headed by ";serial=N" and
// ";expires=", and its signature in the list role.
struct Publication {
  std::uint64_t serial = 0;
  std::string list;       // GBK, CR LF lines
  std::string signature;  // 64 raw bytes; empty when nothing was published
};

// The folder, inside the update folder, of the zips that new users download:
// each stated like a package; the pages offer the one of the listed version.
inline constexpr std::string_view kDownloadsFolder = "downloads";

// The folder, inside the update folder, where each publication writes the
// maker's pages as static files (index.html, drelmont/index.htm, images/).
inline constexpr std::string_view kSiteFolder = "site";

struct PublishSettings {
  // The packages NAME.zip, each with its release statement NAME.zip.sig and
  // optional NAME.zip.note (UTF-8) and NAME.zip.date (yyyy-mm-dd); the
  // publication is stored here as well.
  std::filesystem::path folder;
  // Where the packages are fetched: absolute http(s) address ending in "/".
  std::string packagesUrl;
  // The public points (hex) whose release statements are listed.
  std::vector<std::string> releaseKeys;
  int expiryDays = kDefaultListExpiryDays;
};

// Lists the newest package of each machine (x64, x86, any; versions compared
// as numbers), signs the list with the list key and stores list and signature
// in the folder's publication file, replaced atomically. The serial is one
// above the stored publication's, or `now` for the first one, so it only goes
// up whatever the files' times. Each listed section holds Name, Date, Size,
// note, URL (packagesUrl + the percent-encoded name), SHA256, Bytes, Version
// and Machine, and, where the downloads folder holds the release's zip for
// new users (stated with the same version and machine), Download,
// DownloadURL, DownloadSHA256 and DownloadBytes. Writes the maker's pages of
// the publication into the site folder as well. Throws std::invalid_argument for a packages
// address that is not absolute http(s) or the list key given as a release key, and
// std::runtime_error when a package lacks a trusted statement, its statement
// disagrees with its name or bytes, two packages claim one version and
// machine, or a file cannot be read or written.
Publication Publish(const PublishSettings& settings, const SigningKey& listKey, std::time_t now);

// The publication in the file's bytes. Throws std::runtime_error for bytes
// that are no publication.
Publication ParsePublication(std::string bytes);

// A name the desktop program can save under and that survives an INI line:
// no folder parts, no hidden file, nothing Windows forbids in a file name, no
// INI brackets, and no blank or dot at the ends, which Windows would drop.
bool IsPlainName(std::string_view name);

// A file size as people read it: "512 B", "12 KB", "3.4 MB", "1.2 GB".
std::string SizeText(std::uintmax_t bytes);

}  // namespace service
