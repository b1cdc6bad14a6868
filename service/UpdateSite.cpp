/*
 * Answers the requests of an update client: a version document encoded once at construction, the
 * stored publication, and the paths of package files. The publication is cached together with the
 * identity of the file it came from, and copies of a site share that cache and its mutex. Each
 * call for it checks the file's identity again, but parses only after a change. An empty folder
 * path switches the disk off for both lookups.
 */
#include "service/UpdateSite.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "service/Gbk.h"
#include "service/Pages.h"
#include "service/Utf8.h"

namespace service {
namespace {

constexpr std::string_view kPackageSuffix = ".zip";
constexpr std::string_view kSignatureSuffix = ".zip.sig";

// What tells one stored file from its replacement: a rename brings a new inode.
struct FileIdentity {
  // Size and time also reveal a file that was rewritten in place under the same inode.
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

std::optional<FileIdentity> Identify(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    // A missing file is a normal state, nothing published; other failures throw so that they are
    // not mistaken for it.
    if (errno == ENOENT) return std::nullopt;
    // The path goes to the log only: server errors reach clients without detail.
    throw std::system_error(errno, std::generic_category(), file.string());
  }
  return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string content;
  if (in) content.assign(std::istreambuf_iterator<char>(in), {});
  if (!in.is_open() || in.bad()) throw std::runtime_error("cannot read " + file.string());
  return content;
}

}  // namespace

// Starts out as for a missing file, with no identity and an empty publication, so the two fields
// agree before the first read. The mutex guards both.
struct UpdateSite::Cache {
  std::mutex mutex;
  std::optional<FileIdentity> identity;
  std::shared_ptr<const Publication> publication = std::make_shared<const Publication>();
};

UpdateSite::UpdateSite(std::filesystem::path folder, std::string_view version)
    : folder_(std::move(folder)), cache_(std::make_shared<Cache>()) {
  if (!IsValidUtf8(version)) throw std::invalid_argument("the version is not UTF-8");
  if (!folder_.empty() && !std::filesystem::is_directory(folder_)) {
    throw std::invalid_argument("no folder " + folder_.string());
  }
  versionDocument_ =
      EncodeGbk("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<update>\r\n  <banben>" +
                MarkupEscape(version) + "</banben>\r\n</update>\r\n");
}

std::shared_ptr<const Publication> UpdateSite::CurrentPublication() const {
  if (folder_.empty()) return cache_->publication;
  const std::filesystem::path file = folder_ / kPublicationFile;
  // Held through the read and parse, so callers arriving together after a replacement parse it
  // once and the others wait.
  const std::lock_guard lock(cache_->mutex);
  const auto identity = Identify(file);
  // Two empty identities compare equal, so an unpublished site returns here with the empty
  // publication.
  if (identity == cache_->identity) return cache_->publication;
  // The size is tested before the read, so an oversized file is never loaded.
  if (identity && static_cast<std::uintmax_t>(identity->size) > kMaxPublicationSize) {
    throw std::runtime_error("the stored publication is damaged");
  }
  // The file is read whole after it was identified; a replacement in between
  // is seen at the next call, since its identity differs from the one kept.
  cache_->publication = identity
                            ? std::make_shared<const Publication>(ParsePublication(ReadWhole(file)))
                            : std::make_shared<const Publication>();
  // Set only after parsing succeeded. If it throws, the old identity stays, and the next call
  // tries the file again instead of returning the older publication.
  cache_->identity = identity;
  return cache_->publication;
}

std::optional<std::filesystem::path> UpdateSite::PackageFile(std::string_view name) const {
  std::filesystem::path folder = folder_;
  const std::string downloads = std::string(kDownloadsFolder) + "/";
  if (name.starts_with(downloads)) {
    name.remove_prefix(downloads.size());
    folder /= kDownloadsFolder;
  }
  // Tests folder_ rather than the local folder, which is no longer empty once the downloads part
  // is appended.
  if (folder_.empty() || !IsPlainName(name) ||
      !(name.ends_with(kPackageSuffix) || name.ends_with(kSignatureSuffix))) {
    return std::nullopt;
  }
  std::filesystem::path file = folder / name;
  std::error_code error;
  // With the error code, a failed lookup gives false instead of throwing, and so counts as no such
  // file.
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

}  // namespace service
