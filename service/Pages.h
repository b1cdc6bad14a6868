#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

// The maker's pages as UTF-8 text, rendered at build time from the user
// guide's sources (res/guide). They declare charset GBK because they are
// served encoded in GBK, like everything else the service sends. Each holds
// the slots "{{navigation}}" and "{{downloads}}", which FillPage fills.

// "/drelmont/index.htm": the user guide, with the current release on top.
std::string_view HelpPageSource();

// "/": what the program does, its pictures, the download, a link to the guide.
std::string_view AboutPageSource();

// A picture the home page shows, by its file name ("collapsed.png"); nothing
// for any other name.
std::optional<std::string_view> SitePicture(std::string_view name);

// The file names SitePicture knows, for writing the site as static files.
std::vector<std::string_view> SitePictureNames();

// One download of a release: what the page shows of it.
struct Download {
  std::string machine;  // "x64", "x86"
  std::string name;     // the file's name
  std::string url;      // where it is downloaded
  std::string signatureUrl;
  std::uintmax_t bytes = 0;
  std::string sha256;  // lower-case hex
};

// The current release as the pages show it; no downloads: none published.
struct ReleaseInfo {
  std::string version;
  std::string date;   // yyyy-mm-dd
  std::string notes;  // one line of UTF-8
  std::vector<Download> downloads;
};

// The page with its slots filled: the navigation bar and the section on the
// current release. Every text taken from `release` is HTML-escaped.
std::string FillPage(std::string_view source, const ReleaseInfo& release);

}  // namespace service
