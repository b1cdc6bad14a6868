#include "service/UpdateSite.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/Hex.h"
#include "service/Gbk.h"
#include "service/Paths.h"
#include "service/Signing.h"
#include "service/Utf8.h"

namespace service {
namespace {

constexpr std::string_view kPackageSuffix = ".zip";
constexpr std::string_view kSignatureSuffix = ".zip.sig";

// A name the desktop program can save under and that survives an INI line:
// no folder parts, no hidden file, nothing Windows forbids in a file name, no
// INI brackets, and no blank or dot at the ends, which Windows would drop.
bool IsPlainName(std::string_view name) {
  constexpr std::string_view kForbidden = "\\/:*?\"<>|[]";
  const auto allowed = [&](unsigned char c) {
    return c >= 0x20 && c != 0x7F &&
           kForbidden.find(static_cast<char>(c)) == std::string_view::npos;
  };
  return !name.empty() && name.front() != '.' && name.front() != ' ' && name.back() != '.' &&
         name.back() != ' ' && std::ranges::all_of(name, allowed);
}

bool IsHostCharacter(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view(".-_:[]").find(static_cast<char>(c)) != std::string_view::npos;
}

// Every byte but the unreserved ones of RFC 3986 as %XX.
std::string PercentEncodePathSegment(std::string_view bytes) {
  std::string encoded;
  for (const unsigned char c : bytes) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      hex::AppendEscape(encoded, c);
    }
  }
  return encoded;
}

std::string XmlEscape(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::optional<std::string> ReadSidecar(const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string content;
  if (in) content.assign(std::istreambuf_iterator<char>(in), {});
  if (!in.is_open() || in.bad()) {
    throw std::runtime_error("cannot read " + file.filename().string());
  }
  return content;
}

std::string Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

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

std::string ModificationDay(const struct stat& status) {
  std::tm local{};
  localtime_r(&status.st_mtime, &local);
  std::array<char, 16> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%d", &local);
  return text.data();
}

std::string PackageDate(const std::filesystem::path& package, const struct stat& status) {
  const auto sidecar = ReadSidecar(package.string() + ".date");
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
  const auto sidecar = ReadSidecar(package.string() + ".note");
  if (!sidecar) return {};
  std::string_view note = *sidecar;
  if (note.starts_with("\xEF\xBB\xBF")) note.remove_prefix(3);
  if (!IsValidUtf8(note)) {
    throw std::runtime_error(package.filename().string() + ".note is not UTF-8");
  }
  std::string line;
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

// The listed packages: plain *.zip names with a GBK form, sorted.
std::vector<std::string> PackageNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with(kPackageSuffix) && IsPlainName(name) &&
        EncodeGbkExactly(name)) {
      names.push_back(std::move(name));
    }
  }
  std::ranges::sort(names);
  return names;
}

// The newest modification time of the folder and what lies in it: the folder's
// own time moves when a file is added or removed, a file's when it is changed.
std::time_t PublishTime(const std::filesystem::path& folder) {
  std::time_t newest = folder.empty() ? 0 : Status(folder).st_mtime;
  if (folder.empty()) return newest;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    newest = std::max(newest, Status(entry.path()).st_mtime);
  }
  return newest;
}

std::string UtcText(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

}  // namespace

UpdateSite::UpdateSite(std::filesystem::path folder, std::string_view version,
                       std::optional<ListSigning> signing)
    : folder_(std::move(folder)) {
  if (signing) {
    signingKey_ = std::make_shared<const SigningKey>(signing->keyFile);
    expiryDays_ = signing->expiryDays;
  }
  if (!IsValidUtf8(version)) throw std::invalid_argument("the version is not UTF-8");
  if (!folder_.empty() && !std::filesystem::is_directory(folder_)) {
    throw std::invalid_argument("no folder " + folder_.string());
  }
  versionDocument_ =
      EncodeGbk("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<update>\r\n  <banben>" +
                XmlEscape(version) + "</banben>\r\n</update>\r\n");
}

std::string UpdateSite::UpdateList(std::string_view host) const {
  if (host.empty() || !std::ranges::all_of(host, IsHostCharacter)) {
    throw std::invalid_argument("the Host header is no host name");
  }
  if (folder_.empty()) return {};
  std::string list;
  for (const std::string& name : PackageNames(folder_)) {
    const std::filesystem::path package = folder_ / name;
    const struct stat status = Status(package);
    const std::string gbkName = *EncodeGbkExactly(name);
    if (!list.empty()) list += "\r\n";
    list += "[" + gbkName + "]\r\n";
    list += "Name=" + gbkName + "\r\n";
    list += "Date=" + PackageDate(package, status) + "\r\n";
    list += "Size=" + SizeText(static_cast<std::uintmax_t>(status.st_size)) + "\r\n";
    list += "note=" + PackageNote(package) + "\r\n";
    list += "URL=http://" + std::string(host) + std::string(kPackagesPath) +
            PercentEncodePathSegment(name) + "\r\n";
    list += "SHA256=" + Sha256HexOfFile(package) + "\r\n";
    list += "Bytes=" + std::to_string(status.st_size) + "\r\n";
  }
  return list;
}

SignedList UpdateSite::SignedUpdateList(std::string_view host, std::time_t now) const {
  if (!signingKey_) throw std::logic_error("the update list is not signed");
  constexpr std::time_t kDay = 24 * 60 * 60;
  const std::time_t expires = now - now % kDay + expiryDays_ * kDay;
  SignedList signedList;
  signedList.list = ";serial=" + std::to_string(PublishTime(folder_)) +
                    "\r\n;expires=" + UtcText(expires) + "\r\n" + UpdateList(host);
  const RawSignature signature = signingKey_->SignBytes(signedList.list);
  signedList.signature.assign(signature.begin(), signature.end());
  return signedList;
}

std::optional<std::filesystem::path> UpdateSite::PackageFile(std::string_view name) const {
  if (folder_.empty() || !IsPlainName(name) ||
      !(name.ends_with(kPackageSuffix) || name.ends_with(kSignatureSuffix))) {
    return std::nullopt;
  }
  std::filesystem::path file = folder_ / name;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

std::string SizeText(std::uintmax_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const std::uintmax_t kilobytes = (bytes + 512) / 1024;
  if (kilobytes < 1024) return std::to_string(kilobytes) + " KB";
  constexpr std::array kUnits{"MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::size_t unit = 0;
  while (value >= 1023.95 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", value, kUnits[unit]);
  return text.data();
}

}  // namespace service
