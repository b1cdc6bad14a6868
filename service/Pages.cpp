/*
 * Turns a published update list into the two GBK web pages. Sections splits the list into
 * key-value maps, ReleaseOfList picks the release with the highest version from them, and FillPage
 * puts the navigation bar and download table built from that release into the page's slots.
 * Literals in this code are UTF-8 and pass through EncodeGbk, while texts from the list are GBK
 * already and are only escaped. PublishedPages keeps the last rendered pair under a mutex and
 * renders again when the serial changes.
 */
#include "service/Pages.h"

#include <array>
#include <charconv>
#include <map>
#include <utility>

#include "SitePages.inc"
#include "service/Gbk.h"
#include "service/Publication.h"
#include "service/ReleaseStatement.h"

namespace service {
namespace {

constexpr std::string_view kNavigationSlot = "{{navigation}}";
constexpr std::string_view kDownloadsSlot = "{{downloads}}";

constexpr std::string_view kNavigation =
    R"(<nav><a href="/">首页</a><a href="/drelmont/index.htm">使用说明</a><a href="/#download">下载</a></nav>)";

using Picture = std::pair<std::string_view, std::string_view>;

// The length comes from the array type, so zero bytes inside a picture don't cut it short.
template <std::size_t N>
constexpr std::string_view Bytes(const unsigned char (&data)[N]) {
  return {reinterpret_cast<const char*>(data), N};
}

const std::array<Picture, 4>& Pictures() {
  static const std::array<Picture, 4> pictures{{
      {"collapsed.png", Bytes(k_collapsed_png)},
      {"expanded.png", Bytes(k_expanded_png)},
      {"editor.png", Bytes(k_editor_png)},
      {"update-dialog.png", Bytes(k_update_dialog_png)},
  }};
  return pictures;
}

std::string MachineText(std::string_view machine) {
  if (machine == "x64") return "64 位 Windows（win64）";
  if (machine == "x86") return "32 位 Windows（win32）";
  return std::string(machine);
}

// The release's fields must not go through EncodeGbk, as they are GBK already; just the literals
// and the machine text do.
std::string DownloadRow(const Download& download) {
  const std::string url = MarkupEscape(download.url);
  return EncodeGbk("<tr><td>" + MachineText(download.machine) + "</td><td>") + "<a href=\"" + url +
         "\">" + MarkupEscape(download.name) + "</a></td><td>" + SizeText(download.bytes) +
         "</td><td class=\"hash\">" + MarkupEscape(download.sha256) + "</td><td><a href=\"" + url +
         ".sig\">" + EncodeGbk("签名</a></td></tr>\n");
}

std::string DownloadSection(const ReleaseInfo& release) {
  std::string section = EncodeGbk("<h2 id=\"download\">下载最新版本</h2>\n");
  if (release.downloads.empty()) return section + EncodeGbk("<p>现在没有可以下载的版本。</p>\n");
  section += EncodeGbk("<p>当前版本 <b>") + MarkupEscape(release.version) +
             EncodeGbk("</b>，发布于 ") + MarkupEscape(release.date) + EncodeGbk("。</p>\n");
  if (!release.notes.empty()) {
    section += EncodeGbk("<p>更新内容：") + MarkupEscape(release.notes) + "</p>\n";
  }
  section += EncodeGbk(
      "<table>\n<tr><th>适用于</th><th>文件</th><th>大小</th><th>SHA-256</th><th>发布者签名</"
      "th></tr>\n");
  for (const Download& download : release.downloads) section += DownloadRow(download);
  return section + "</table>\n";
}

// The search resumes behind the inserted content, so a slot name inside that content stays as text
// and can't make the loop endless.
void Fill(std::string& page, std::string_view slot, std::string_view content) {
  for (auto at = page.find(slot); at != std::string::npos;
       at = page.find(slot, at + content.size())) {
    page.replace(at, slot.size(), content);
  }
}

using Section = std::map<std::string, std::string, std::less<>>;

// The list's sections as key-value maps; keys as written, values unchanged.
std::vector<Section> Sections(std::string_view list) {
  std::vector<Section> sections;
  while (!list.empty()) {
    const auto end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The section's name is dropped. Key lines before the first section are ignored, as are those
    // starting with ";", such as the ";serial=" line. The split is at the first "=", so "note=a=b"
    // gives "a=b", and a repeated key keeps its first value.
    if (line.starts_with('[')) {
      sections.emplace_back();
    } else if (const auto equals = line.find('=');
               equals != std::string_view::npos && !sections.empty() && !line.starts_with(';')) {
      sections.back().emplace(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  return sections;
}

// A missing key reads like an empty value. The view points into the section, which must outlive
// it.
std::string_view Value(const Section& section, std::string_view key) {
  const auto found = section.find(key);
  return found == section.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace

ReleaseInfo ReleaseOfList(std::string_view list) {
  ReleaseInfo release;
  // Starting below zero lets a version of 0 count. On equal versions the first section supplies
  // date and note.
  std::int64_t newest = -1;
  const std::vector<Section> sections = Sections(list);
  for (const Section& section : sections) {
    const auto version = VersionHundredths(Value(section, "Version"));
    if (!version || *version <= newest) continue;
    newest = *version;
    release.version = Value(section, "Version");
    release.date = Value(section, "Date");
    release.notes = Value(section, "note");
  }
  // A second pass is needed because the highest version is known only after the first. Versions
  // are matched as text here.
  for (const Section& section : sections) {
    std::uintmax_t bytes = 0;
    const std::string_view bytesText = Value(section, "DownloadBytes");
    // The whole value must be a number: "12 KB" stops before its end and an empty value is an
    // error, so both leave the section out.
    const auto [end, error] =
        std::from_chars(bytesText.data(), bytesText.data() + bytesText.size(), bytes);
    if (Value(section, "Version") != release.version || Value(section, "Download").empty() ||
        error != std::errc{} || end != bytesText.data() + bytesText.size()) {
      continue;
    }
    release.downloads.push_back({std::string(Value(section, "Machine")),
                                 std::string(Value(section, "Download")),
                                 std::string(Value(section, "DownloadURL")), bytes,
                                 std::string(Value(section, "DownloadSHA256"))});
  }
  return release;
}

// Single quotes stay as they are, so attributes holding escaped text must use double quotes.
std::string MarkupEscape(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string_view HelpPageSource() { return kHelpPage; }

std::string_view AboutPageSource() { return kHomePage; }

std::optional<std::string_view> SitePicture(std::string_view name) {
  for (const auto& [pictureName, bytes] : Pictures()) {
    if (pictureName == name) return bytes;
  }
  return std::nullopt;
}

// WriteSite dereferences SitePicture's result for these names without a check, so both must read
// the same table.
std::vector<std::string_view> SitePictureNames() {
  std::vector<std::string_view> names;
  for (const auto& picture : Pictures()) names.push_back(picture.first);
  return names;
}

std::string FillPage(std::string_view source, const ReleaseInfo& release) {
  std::string page(source);
  // Downloads go in last, so a release note containing "{{navigation}}" is shown as written.
  Fill(page, kNavigationSlot, EncodeGbk(kNavigation));
  Fill(page, kDownloadsSlot, DownloadSection(release));
  return page;
}

std::shared_ptr<const PublishedPages::Rendered> PublishedPages::For(std::uint64_t serial,
                                                                    std::string_view list) const {
  // The lock is held while rendering, so simultaneous callers wait for one result. Callers keep
  // their pair alive through the shared pointer after a newer one replaces it.
  const std::lock_guard lock(mutex_);
  // The null test matters for serial 0, which equals the initial serial_ before anything is
  // rendered. The list itself isn't compared.
  if (!rendered_ || serial != serial_) {
    const ReleaseInfo release = ReleaseOfList(list);
    rendered_ =
        std::make_shared<const Rendered>(Rendered{FillPage(EncodeGbk(HelpPageSource()), release),
                                                  FillPage(EncodeGbk(AboutPageSource()), release)});
    serial_ = serial;
  }
  return rendered_;
}

}  // namespace service
