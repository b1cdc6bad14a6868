#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

// The maker's pages as UTF-8 text, rendered at build time from the user
// guide's sources (res/guide). They declare charset GBK because they are
// served encoded in GBK, like everything else the service sends. Each holds
// the slots "{{navigation}}" and "{{downloads}}", which FillPage fills once
// the page is encoded.

// "/drelmont/index.htm": the user guide, with the current release on top.
std::string_view HelpPageSource();

// "/": what the program does, its pictures, the download, a link to the guide.
std::string_view AboutPageSource();

// A picture the home page shows, by its file name ("collapsed.png"); nothing
// for any other name.
std::optional<std::string_view> SitePicture(std::string_view name);

// The file names SitePicture knows, for writing the site as static files.
std::vector<std::string_view> SitePictureNames();

// The text with "&", "<", ">" and '"' written as entities, for HTML and XML
// alike. Bytes of GBK pass unchanged: none of the four is a trail byte.
std::string MarkupEscape(std::string_view text);

// One download of a release: what the page shows of it.
struct Download {
  std::string machine;  // "x64", "x86"
  std::string name;     // the file's name
  std::string url;      // where it is downloaded
  std::uintmax_t bytes = 0;
  std::string sha256;  // lower-case hex
};

// The current release as the pages show it, texts in GBK; no downloads: none
// published.
struct ReleaseInfo {
  std::string version;
  std::string date;   // yyyy-mm-dd
  std::string notes;  // one line
  std::vector<Download> downloads;
};

// The release that a published update list (GBK INI) describes: the version,
// date and note of its section of the highest Version, and each section's
// download (keys Download, DownloadURL, DownloadBytes, DownloadSHA256) of
// that version. Empty for a list without versions.
ReleaseInfo ReleaseOfList(std::string_view list);

// The page (GBK) with its slots filled: the navigation bar and the section on
// the current release, whose signature lies at its URL + ".sig". Every text
// taken from `release` is HTML-escaped.
std::string FillPage(std::string_view page, const ReleaseInfo& release);

// The help and home pages of the current publication, rendered once for each
// published list. Safe to call from several threads at once.
class PublishedPages {
 public:
  struct Rendered {
    std::string help;  // GBK
    std::string home;  // GBK
  };

  // The pages for the list of publication `serial` (0: nothing published).
  std::shared_ptr<const Rendered> For(std::uint64_t serial, std::string_view list) const;

 private:
  mutable std::mutex mutex_;
  mutable std::uint64_t serial_ = 0;
  mutable std::shared_ptr<const Rendered> rendered_;
};

}  // namespace service
