/*
 * Publishes a folder of packages as a signed update list and static web pages. Publish picks the
 * highest version per machine, checks the chosen files against their signed statements and writes
 * one list section for each. Then, under a folder lock, it takes the next serial, signs the list,
 * replaces the stored publication and renders the site from the same list. The stored file is the
 * raw signature followed directly by the list, and ParsePublication takes it apart again, both for
 * readers and for finding the next serial. Failures are thrown, and those before the file is
 * replaced leave the previous publication in place.
 */
#include "service/Publication.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <system_error>

#include "base/Hex.h"
#include "service/Gbk.h"
#include "service/Pages.h"
#include "service/ReleaseStatement.h"
#include "service/Signing.h"
#include "service/Utf8.h"

namespace service {
namespace {

constexpr std::string_view kPackageSuffix = ".zip";
constexpr std::string_view kSerialPrefix = ";serial=";
// Taken from the signature type, because ParsePublication splits the stored file at this offset
// with no separator.
constexpr std::size_t kSignatureSize = std::tuple_size_v<RawSignature>;

// Every byte but the unreserved ones of RFC 3986 as %XX.
std::string PercentEncodePathSegment(std::string_view bytes) {
  std::string encoded;
  // The unsigned type keeps bytes from 0x80 up within the range std::isalnum accepts. A blank, for
  // example, becomes %20.
  for (const unsigned char c : bytes) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      hex::AppendEscape(encoded, c);
    }
  }
  return encoded;
}

// An absolute http(s) address of printable ASCII without query or fragment,
// ending in "/".
std::string PackagesUrl(std::string_view url) {
  const bool scheme = url.starts_with("http://") || url.starts_with("https://");
  const std::string_view rest = scheme ? url.substr(url.find("//") + 2) : std::string_view();
  const auto allowed = [](unsigned char c) {
    // Blanks and control characters are refused, so the address can't break the list line it is
    // written into.
    return c > 0x20 && c < 0x7F && c != '?' && c != '#' && c != '"' && c != '\\';
  };
  if (!scheme || rest.empty() || rest.front() == '/' || !std::ranges::all_of(url, allowed)) {
    throw std::invalid_argument("the packages address \"" + std::string(url) +
                                "\" is no absolute http:// or https:// address");
  }
  // File names are appended directly, so the "/" must be there.
  return url.ends_with('/') ? std::string(url) : std::string(url) + "/";
}

// Gives nothing when there is no such entry, and throws when one exists but can't be read or
// exceeds the limit. The link itself is examined, so a dangling link counts as present and fails
// instead of passing for an absent file.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& file, std::uintmax_t limit) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string content;
  if (in) {
    // One byte beyond the limit is requested to tell a full file from an oversized one: with a
    // limit of 65536, reading 65537 bytes means too large. A shorter file sets eof and fail but
    // not bad, hence the test of bad() below.
    content.resize(static_cast<std::size_t>(limit) + 1);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (!in.is_open() || in.bad()) throw std::runtime_error("cannot read " + file.string());
  if (content.size() > limit) throw std::runtime_error(file.string() + " is too large");
  return content;
}

std::string Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

// The shape is checked first, so std::stoi sees nothing but digits. The calendar check then
// refuses dates such as 2024-02-30.
bool IsIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  const auto number = [&](std::size_t at, std::size_t length) {
    return std::stoi(std::string(text.substr(at, length)));
  };
  using namespace std::chrono;
  return year_month_day(year(number(0, 4)), month(number(5, 2)), day(number(8, 2))).ok();
}

// The day is in the machine's local time zone, unlike UtcText.
std::string ModificationDay(const struct stat& status) {
  std::tm local{};
  localtime_r(&status.st_mtime, &local);
  std::array<char, 16> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%d", &local);
  return text.data();
}

constexpr std::uintmax_t kMaxSidecarSize = 64 * 1024;

// A ".date" file beside the package overrides the modification time. A malformed one, even an
// empty one, stops the publication instead of falling back.
std::string PackageDate(const std::filesystem::path& package, const struct stat& status) {
  const auto sidecar = ReadSmallFile(package.string() + ".date", kMaxSidecarSize);
  if (!sidecar) return ModificationDay(status);
  std::string date = Trim(*sidecar);
  if (!IsIsoDate(date)) {
    throw std::runtime_error(package.filename().string() + ".date is not yyyy-mm-dd");
  }
  return date;
}

// One line of UTF-8 text: a run of line breaks becomes a blank, a byte-order
// mark goes.
std::string PackageNote(const std::filesystem::path& package) {
  const auto sidecar = ReadSmallFile(package.string() + ".note", kMaxSidecarSize);
  if (!sidecar) return {};
  std::string_view note = *sidecar;
  // The mark must go before trimming, since Trim doesn't count it as a blank.
  if (note.starts_with("\xEF\xBB\xBF")) note.remove_prefix(3);
  if (!IsValidUtf8(note)) {
    throw std::runtime_error(package.filename().string() + ".note is not UTF-8");
  }
  std::string line;
  // Trimming first keeps a final line break from leaving a blank at the end. "a\r\n\r\nb" becomes
  // "a b". The result has to be one line, because a break would start a new line in the list's
  // section.
  for (const char c : Trim(note)) {
    if (c != '\r' && c != '\n') {
      line += c;
    } else if (!line.ends_with(' ')) {
      line += ' ';
    }
  }
  return EncodeGbk(line);
}

struct stat Status(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    throw std::system_error(errno, std::generic_category(), file.filename().string());
  }
  return status;
}

std::string UtcText(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

struct Candidate {
  std::string fileName;  // UTF-8, as on disk
  ReleaseFacts facts;    // facts.name is the GBK name
  std::int64_t version = 0;
};

// The package's statement, checked against its name; its bytes are checked
// once it is chosen.
Candidate ReadCandidate(const std::filesystem::path& folder, const std::string& fileName,
                        const PublishSettings& settings) {
  const auto statement = ReadSmallFile(folder / (fileName + ".sig"), kMaxStatementSize);
  // A package without a statement isn't skipped; it ends the whole publication with an error.
  if (!statement)
    throw std::runtime_error(fileName + " has no release statement " + fileName + ".sig");
  Candidate candidate{fileName, {}, 0};
  // Caught to put the file's name in front of the message, as a folder can hold many statements.
  try {
    candidate.facts = ReadReleaseStatement(*statement, settings.releaseKeys);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(fileName + ": " + error.what());
  }
  // A statement copied next to a different package fails here. The dereference relies on callers
  // having tested EncodeGbkExactly on the name.
  if (candidate.facts.name != *EncodeGbkExactly(fileName)) {
    throw std::runtime_error(fileName + ": its statement names " + candidate.facts.name);
  }
  candidate.version = *VersionHundredths(candidate.facts.version);
  return candidate;
}

// Per machine the package of the highest version.
std::vector<Candidate> NewestPerMachine(const PublishSettings& settings) {
  std::map<std::string, Candidate> newest;
  for (const auto& entry : std::filesystem::directory_iterator(settings.folder)) {
    const std::string name = entry.path().filename().string();
    // Other entries, and names that GBK can't hold exactly, are passed over silently. The suffix
    // test is case-sensitive.
    if (!entry.is_regular_file() || !name.ends_with(kPackageSuffix) || !IsPlainName(name) ||
        !EncodeGbkExactly(name)) {
      continue;
    }
    Candidate candidate = ReadCandidate(settings.folder, name, settings);
    const auto [held, added] = newest.try_emplace(candidate.facts.machine, candidate);
    if (added) continue;
    // Directory order is unspecified, so choosing between two packages of equal version would
    // depend on chance; it is an error instead.
    if (held->second.version == candidate.version) {
      throw std::runtime_error(held->second.fileName + " and " + name + " both are version " +
                               candidate.facts.version + " for " + candidate.facts.machine);
    }
    if (candidate.version > held->second.version) held->second = std::move(candidate);
  }
  std::vector<Candidate> chosen;
  for (auto& [machine, candidate] : newest) chosen.push_back(std::move(candidate));
  // Lowest version first. Equal versions keep the map's order by machine, so x64 comes before x86
  // and the result doesn't depend on directory order.
  std::ranges::stable_sort(chosen, {}, &Candidate::version);
  return chosen;
}

// Name, version and machine are handed in as stated, so the comparison turns on what the file
// itself yields.
void CheckBytes(const std::filesystem::path& folder, const Candidate& candidate) {
  const ReleaseFacts& stated = candidate.facts;
  if (FactsOfFile(folder / candidate.fileName, stated.name, stated.version, stated.machine) !=
      stated) {
    throw std::runtime_error(candidate.fileName + " is not the file its statement describes");
  }
}

// The zip for new users of the package's release: the one in the downloads
// folder whose statement names the package's version and machine.
std::optional<Candidate> DownloadOf(const PublishSettings& settings, const Candidate& package) {
  const std::filesystem::path folder = settings.folder / kDownloadsFolder;
  // A package for "any" machine gets no download, and a missing downloads folder is no error.
  if (package.facts.machine == "any" || !std::filesystem::is_directory(folder)) return std::nullopt;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !name.ends_with(kPackageSuffix) || !IsPlainName(name) ||
        !EncodeGbkExactly(name)) {
      continue;
    }
    // Zips looked at before the match need a valid statement too, even if they belong to another
    // release; a bad one throws.
    Candidate download = ReadCandidate(folder, name, settings);
    if (download.facts.version != package.facts.version ||
        download.facts.machine != package.facts.machine) {
      continue;
    }
    // The bytes are checked for the matching zip alone, which spares reading the others in full.
    CheckBytes(folder, download);
    return download;
  }
  return std::nullopt;
}

// The keys of the release's download for the maker's pages; the program reads
// none of them.
std::string DownloadKeys(const std::optional<Candidate>& download, const std::string& packagesUrl) {
  // Without these keys ReleaseOfList finds an empty Download and leaves the section out of the
  // table.
  if (!download) return {};
  return "Download=" + download->facts.name + "\r\nDownloadURL=" + packagesUrl +
         std::string(kDownloadsFolder) + "/" + PercentEncodePathSegment(download->fileName) +
         "\r\nDownloadSHA256=" + download->facts.sha256 +
         "\r\nDownloadBytes=" + std::to_string(download->facts.bytes) + "\r\n";
}

std::string Section(const PublishSettings& settings, const Candidate& candidate,
                    const std::string& packagesUrl) {
  const std::filesystem::path package = settings.folder / candidate.fileName;
  const struct stat status = Status(package);
  // Checked just before the section is written, so packages that lost to a higher version aren't
  // read in full.
  CheckBytes(settings.folder, candidate);
  const ReleaseFacts& stated = candidate.facts;
  const std::string& name = stated.name;
  // The name can stand between brackets because IsPlainName refuses "[", "]" and control
  // characters. Size is rounded for people, Bytes is exact.
  return "[" + name + "]\r\nName=" + name + "\r\nDate=" + PackageDate(package, status) +
         "\r\nSize=" + SizeText(stated.bytes) + "\r\nnote=" + PackageNote(package) +
         "\r\nURL=" + packagesUrl + PercentEncodePathSegment(candidate.fileName) +
         "\r\nSHA256=" + stated.sha256 + "\r\nBytes=" + std::to_string(stated.bytes) +
         "\r\nVersion=" + stated.version + "\r\nMachine=" + stated.machine + "\r\n" +
         DownloadKeys(DownloadOf(settings, candidate), packagesUrl);
}

// Holds an exclusive lock on the folder's lock file, so that two publications
// never take the same serial.
class PublishLock {
 public:
  // Waits until another holder lets go. The lock ends when the descriptor is closed, and the lock
  // file itself stays in the folder.
  explicit PublishLock(const std::filesystem::path& folder)
      : descriptor_(::open((folder / ".update.published.lock").c_str(),
                           O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (descriptor_ < 0 || ::flock(descriptor_, LOCK_EX) != 0) {
      // Saved first, because close may change errno. The descriptor is closed here since the
      // destructor doesn't run when a constructor throws.
      const int error = errno;
      if (descriptor_ >= 0) ::close(descriptor_);
      throw std::system_error(error, std::generic_category(), "cannot lock the update folder");
    }
  }
  ~PublishLock() { ::close(descriptor_); }
  PublishLock(const PublishLock&) = delete;
  PublishLock& operator=(const PublishLock&) = delete;

 private:
  int descriptor_;
};

// Call it with the PublishLock held. The first serial is the time in seconds, at least 1 because 0
// stands for nothing published; after that it is the stored serial plus one. A damaged file
// throws, so numbering doesn't silently start over.
std::uint64_t NextSerial(const std::filesystem::path& file, std::time_t now) {
  const auto stored = ReadSmallFile(file, kMaxPublicationSize);
  if (!stored) return static_cast<std::uint64_t>(std::max<std::time_t>(now, 1));
  return ParsePublication(*stored).serial + 1;
}

// write may take fewer bytes than offered, so the rest is offered again. An interrupted call is
// repeated; a result of 0 counts as failure, which keeps the loop from running forever.
void WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::system_error(errno, std::generic_category(), "cannot write");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Readers see the old pair or the new one, never a mix: a whole new file is
// renamed over the old one.
void ReplaceAtomically(const std::filesystem::path& file, std::string_view bytes) {
  // The temporary lies beside its target, so the rename stays within one file system. Its name is
  // fixed: two writers of the same file would collide, which the PublishLock prevents.
  const std::filesystem::path temporary = file.string() + ".new";
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot write " + temporary.string());
  }
  try {
    WriteAll(descriptor, bytes);
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(descriptor) != 0) throw std::system_error(errno, std::generic_category(), "fsync");
  } catch (...) {
    ::close(descriptor);
    std::filesystem::remove(temporary);
    throw;
  }
  ::close(descriptor);
  std::filesystem::rename(temporary, file);
}

// The maker's pages of this publication as static files for a web server in
// front: site/index.html, site/drelmont/index.htm and site/images/NAME.
void WriteSite(const std::filesystem::path& folder, const Publication& publication) {
  // The shared pointer keeps the pages alive after the temporary PublishedPages is gone.
  const auto pages = PublishedPages().For(publication.serial, publication.list);
  const std::filesystem::path site = folder / kSiteFolder;
  std::filesystem::create_directories(site / "drelmont");
  std::filesystem::create_directories(site / "images");
  // Files are replaced one at a time, so a reader may briefly see a new home page beside an old
  // guide.
  ReplaceAtomically(site / "index.html", pages->home);
  ReplaceAtomically(site / "drelmont" / "index.htm", pages->help);
  for (const std::string_view name : SitePictureNames()) {
    ReplaceAtomically(site / "images" / name, *SitePicture(name));
  }
}

}  // namespace

// Refusing separators and a leading dot keeps a name to one visible entry of the folder, so ".."
// fails. Bytes from 0x80 up pass, which admits UTF-8 names.
bool IsPlainName(std::string_view name) {
  constexpr std::string_view kForbidden = "\\/:*?\"<>|[]";
  const auto allowed = [&](unsigned char c) {
    return c >= 0x20 && c != 0x7F &&
           kForbidden.find(static_cast<char>(c)) == std::string_view::npos;
  };
  return !name.empty() && name.front() != '.' && name.front() != ' ' && name.back() != '.' &&
         name.back() != ' ' && std::ranges::all_of(name, allowed);
}

Publication Publish(const PublishSettings& settings, const SigningKey& listKey, std::time_t now) {
  const std::string packagesUrl = PackagesUrl(settings.packagesUrl);
  // One key must not both sign lists and vouch for packages, so this stops the run before the
  // folder is read.
  if (std::ranges::find(settings.releaseKeys, listKey.PublicKeyHex()) !=
      settings.releaseKeys.end()) {
    throw std::invalid_argument("the list key is one of the release keys; keep the two apart");
  }
  if (!std::filesystem::is_directory(settings.folder)) {
    throw std::invalid_argument("no folder " + settings.folder.string());
  }
  // Built before the lock is taken, so reading large packages doesn't hold up another publication.
  // With no packages the list is still published, with its two header lines alone.
  std::string sections;
  for (const Candidate& candidate : NewestPerMachine(settings)) {
    if (!sections.empty()) sections += "\r\n";
    sections += Section(settings, candidate, packagesUrl);
  }
  // Held until the function returns, thus across reading the serial, storing the file and writing
  // the site. Otherwise two runs could both read serial 7 and both publish 8.
  const PublishLock lock(settings.folder);
  const std::filesystem::path file = settings.folder / kPublicationFile;
  Publication publication;
  publication.serial = NextSerial(file, now);
  constexpr std::time_t kDay = 24 * 60 * 60;
  // The serial has to be the first line, as ParsePublication looks for it there. Both header lines
  // start with ";", which the page code skips. An expiry of 30 days adds 30 * 86400 = 2592000
  // seconds.
  publication.list = std::string(kSerialPrefix) + std::to_string(publication.serial) +
                     "\r\n;expires=" + UtcText(now + settings.expiryDays * kDay) + "\r\n" +
                     sections;
  // The signature covers serial and expiry as well, so the list must not change after this.
  const RawSignature signature = listKey.Sign(SignatureRole::kList, publication.list);
  publication.signature.assign(signature.begin(), signature.end());
  // Signature and list share one file so that a single rename switches both. If writing the site
  // fails afterwards, the new publication is already in force.
  ReplaceAtomically(file, publication.signature + publication.list);
  WriteSite(settings.folder, publication);
  return publication;
}

// Checks the form and the serial but doesn't verify the signature, which is returned as stored.
Publication ParsePublication(std::string bytes) {
  const auto refuse = [] { return std::runtime_error("the stored publication is damaged"); };
  if (bytes.size() < kSignatureSize || bytes.size() > kMaxPublicationSize) throw refuse();
  Publication publication;
  publication.signature = bytes.substr(0, kSignatureSize);
  publication.list = bytes.substr(kSignatureSize);
  const std::string_view list = publication.list;
  const auto lineEnd = list.find("\r\n");
  if (!list.starts_with(kSerialPrefix) || lineEnd == std::string_view::npos) throw refuse();
  const std::string_view digits = list.substr(kSerialPrefix.size(), lineEnd - kSerialPrefix.size());
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), publication.serial);
  // Refuses an empty number, trailing characters and overflow: ";serial=42" is accepted,
  // ";serial=42x" isn't.
  if (error != std::errc{} || end != digits.data() + digits.size()) throw refuse();
  return publication;
}

std::string SizeText(std::uintmax_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  // Rounds to the nearest kilobyte, so 1536 bytes give "2 KB". 1048063 bytes still give "1023 KB";
  // one more rounds to 1024 and goes on to show "1.0 MB".
  const std::uintmax_t kilobytes = (bytes + 512) / 1024;
  if (kilobytes < 1024) return std::to_string(kilobytes) + " KB";
  constexpr std::array kUnits{"MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::size_t unit = 0;
  // From 1023.95 on, one decimal would print as "1024.0", so the value moves to the next unit and
  // shows as "1.0". TB is the last unit, and larger values stay in it.
  while (value >= 1023.95 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", value, kUnits[unit]);
  return text.data();
}

}  // namespace service
