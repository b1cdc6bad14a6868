#include "service/Pages.h"

#include <array>
#include <utility>

#include "SitePages.inc"
#include "service/UpdateSite.h"

namespace service {
namespace {

constexpr std::string_view kNavigationSlot = "{{navigation}}";
constexpr std::string_view kDownloadsSlot = "{{downloads}}";

constexpr std::string_view kNavigation =
    R"(<nav><a href="/">首页</a><a href="/drelmont/index.htm">使用说明</a><a href="/#download">下载</a></nav>)";

using Picture = std::pair<std::string_view, std::string_view>;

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

std::string HtmlEscape(std::string_view text) {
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

std::string MachineText(std::string_view machine) {
  if (machine == "x64") return "64 位 Windows（win64）";
  if (machine == "x86") return "32 位 Windows（win32）";
  return HtmlEscape(machine);
}

std::string DownloadRow(const Download& download) {
  return "<tr><td>" + MachineText(download.machine) + "</td><td><a href=\"" +
         HtmlEscape(download.url) + "\">" + HtmlEscape(download.name) + "</a></td><td>" +
         SizeText(download.bytes) + "</td><td class=\"hash\">" + HtmlEscape(download.sha256) +
         "</td><td><a href=\"" + HtmlEscape(download.signatureUrl) + "\">签名</a></td></tr>\n";
}

std::string DownloadSection(const ReleaseInfo& release) {
  std::string section = "<h2 id=\"download\">下载最新版本</h2>\n";
  if (release.downloads.empty()) return section + "<p>现在没有可以下载的版本。</p>\n";
  section += "<p>当前版本 <b>" + HtmlEscape(release.version) + "</b>，发布于 " +
             HtmlEscape(release.date) + "。</p>\n";
  if (!release.notes.empty()) section += "<p>更新内容：" + HtmlEscape(release.notes) + "</p>\n";
  section +=
      "<table>\n<tr><th>适用于</th><th>文件</th><th>大小</th><th>SHA-256</th><th>发布者签名</"
      "th></tr>\n";
  for (const Download& download : release.downloads) section += DownloadRow(download);
  return section + "</table>\n";
}

void Fill(std::string& page, std::string_view slot, std::string_view content) {
  for (auto at = page.find(slot); at != std::string::npos;
       at = page.find(slot, at + content.size())) {
    page.replace(at, slot.size(), content);
  }
}

}  // namespace

std::string_view HelpPageSource() { return kHelpPage; }

std::string_view AboutPageSource() { return kHomePage; }

std::optional<std::string_view> SitePicture(std::string_view name) {
  for (const auto& [pictureName, bytes] : Pictures()) {
    if (pictureName == name) return bytes;
  }
  return std::nullopt;
}

std::vector<std::string_view> SitePictureNames() {
  std::vector<std::string_view> names;
  for (const auto& picture : Pictures()) names.push_back(picture.first);
  return names;
}

std::string FillPage(std::string_view source, const ReleaseInfo& release) {
  std::string page(source);
  Fill(page, kNavigationSlot, kNavigation);
  Fill(page, kDownloadsSlot, DownloadSection(release));
  return page;
}

}  // namespace service
