/*
 * Checks what RequestHandler answers to hand-built requests, calling Handle directly with no
 * socket between, and how the pages are filled. Post and Request build the HttpRequest, the
 * fixture supplies the handler, and the refusals run as one table through a single parameterized
 * test. The Pages tests leave the handler out and call FillPage and ReleaseOfList themselves.
 * Replies are GBK while the literals here are UTF-8, so expected Chinese text goes through
 * EncodeGbk or is spelled out in hex.
 */
#include "service/RequestHandler.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "service/Gbk.h"
#include "service/Pages.h"
#include "service/tests/ClientForm.h"
#include "service/tests/TestRewriter.h"

namespace service {
namespace {

// The body comes first because only the type has a default, but HttpRequest takes the type before
// the body. Both are strings, so swapping them in the braces would still compile.
HttpRequest Post(std::string body, std::string contentType = std::string(client::kFormType)) {
  return HttpRequest{"POST", "/drelmont.php", std::move(contentType), std::move(body), false};
}

HttpRequest Request(std::string method, std::string path) {
  return HttpRequest{std::move(method), std::move(path), {}, {}, false};
}

class RequestHandlerTest : public ::testing::Test {
 protected:
  RequestHandler handler_{fixtures::Rewriter()};
};

TEST_F(RequestHandlerTest, AnswersTheClientsPostWithGbkBytes) {
  const HttpReply reply = handler_.Handle(Post(client::Body("標題正文")));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "text/plain; charset=GBK");
  // Raw bytes, two for each character, so that a fault in EncodeGbk cannot hide on both sides of
  // the comparison.
  EXPECT_EQ(reply.body, "\xB1\xEA\xCC\xE2\xD5\xFD\xCE\xC4");  // 标题正文
}

TEST_F(RequestHandlerTest, AnswersRewrittenAndTidiedText) {
  const HttpReply reply = handler_.Handle(Post(client::Body("標題 正文,結束.😀")));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, EncodeGbk("标题正文，结束。?"));
}

TEST_F(RequestHandlerTest, AcceptsFormTypeWithParametersOrNoTypeAtAll) {
  // Case and the parameters after the semicolon do not matter, and an empty type passes as a form.
  for (const char* type : {"application/x-www-form-urlencoded; charset=UTF-8",
                           "Application/X-WWW-Form-Urlencoded", ""}) {
    EXPECT_EQ(handler_.Handle(Post(client::Body("文"), type)).status, 200) << type;
  }
}

// An empty text field is a valid request with nothing to rewrite; a body without the field gets
// 400, as NoTextField below shows.
TEST_F(RequestHandlerTest, AnswersAnEmptyTextWithAnEmptyBody) {
  const HttpReply reply = handler_.Handle(Post(client::Body("")));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "");
}

struct Refusal {
  const char* name;
  HttpRequest request;
  int status;
  const char* allow;
};

// Adds only the parameter interface to the fixture, because TestWithParam would bring in a second
// Test base.
class RefusesBadRequests : public RequestHandlerTest,
                           public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusesBadRequests, WithAPlainTextReason) {
  const HttpReply reply = handler_.Handle(GetParam().request);
  EXPECT_EQ(reply.status, GetParam().status);
  EXPECT_EQ(reply.allow, GetParam().allow);
  EXPECT_EQ(reply.contentType, "text/plain; charset=GBK");
  EXPECT_FALSE(reply.body.empty());
}

// The body is empty, yet the answer must be 413 and not the 400 of EmptyBody: the flag outweighs
// the missing text field.
HttpRequest TooLarge() {
  HttpRequest request = Post("");
  request.bodyTooLarge = true;
  return request;
}

// BadEscape decodes to E6 A8, but E6 opens a three-byte UTF-8 character, so its last byte is
// missing; CutEscape ends inside an escape. C0 AF is an overlong form of "/", and B1 cannot begin
// a UTF-8 character. A known path with the wrong method gets 405 and the methods it allows, while
// one that differs by a slash or by case gets 404. GoogleTest takes only letters, digits and
// underscores in case names, which must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesBadRequests,
    ::testing::Values(
        Refusal{"BadEscape", Post(std::string(client::kBodyPrefix) + "%E6%A8"), 400, ""},
        Refusal{"CutEscape", Post(std::string(client::kBodyPrefix) + "%E6%A"), 400, ""},
        Refusal{"NoTextField", Post("js=n&prev=_t&hl=zh-CN"), 400, ""},
        Refusal{"EmptyBody", Post(""), 400, ""},
        Refusal{"OverlongUtf8", Post(client::Body("\xC0\xAF")), 400, ""},
        Refusal{"GbkInsteadOfUtf8", Post(client::Body("\xB1\xEA\xCC\xE2")), 400, ""},
        Refusal{"BodyTooLarge", TooLarge(), 413, ""},
        Refusal{"Multipart", Post(client::Body("文"), "multipart/form-data; boundary=x"), 415, ""},
        Refusal{"Json", Post(client::Body("文"), "application/json"), 415, ""},
        Refusal{"GetOnRewrite", Request("GET", "/drelmont.php"), 405, "POST"},
        Refusal{"PutOnRewrite", Request("PUT", "/drelmont.php"), 405, "POST"},
        Refusal{"PostOnHelp", Request("POST", "/drelmont/index.htm"), 405, "GET, HEAD"},
        Refusal{"DeleteOnRoot", Request("DELETE", "/"), 405, "GET, HEAD"},
        Refusal{"UnknownPage", Request("GET", "/drelmont/setup.asp"), 404, ""},
        Refusal{"TrailingSlash", Request("POST", "/drelmont.php/"), 404, ""},
        Refusal{"CaseDiffers", Request("GET", "/Drelmont/Index.htm"), 404, ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(RequestHandlerTest, ServesTheHelpPageInGbk) {
  const HttpReply reply = handler_.Handle(Request("GET", "/drelmont/index.htm"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "text/html; charset=GBK");
  EXPECT_NE(reply.body.find("<meta charset=\"GBK\">"), std::string::npos);
  for (const char* name :
       {"改名",        "编辑",         "保存编辑",     "记事本打开",    "只朗读",
        "续存",        "朗读",         "暂停",         "继续",          "停止",
        "保存WAV语音", "打开保存目录", "选择保存目录", "使用说明/更新", "下载附加功能",
        "关于",        "退出",         ".txt",         ".url",          "托盘",
        "气球"}) {
    EXPECT_NE(reply.body.find(EncodeGbk(name)), std::string::npos) << name;
  }
}

TEST_F(RequestHandlerTest, ServesTheAboutPageWithALinkToHelp) {
  const HttpReply reply = handler_.Handle(Request("GET", "/"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "text/html; charset=GBK");
  EXPECT_NE(reply.body.find("href=\"/drelmont/index.htm\""), std::string::npos);
}

TEST_F(RequestHandlerTest, AnswersHeadLikeGet) {
  const HttpReply head = handler_.Handle(Request("HEAD", "/drelmont/index.htm"));
  EXPECT_EQ(head.status, 200);
  // The handler gives HEAD the full body, so leaving it off the wire is up to its caller.
  EXPECT_EQ(head.body, handler_.Handle(Request("GET", "/drelmont/index.htm")).body);
}

TEST_F(RequestHandlerTest, ServesTheHomePagePictures) {
  for (const std::string_view name : SitePictureNames()) {
    const HttpReply reply = handler_.Handle(Request("GET", "/images/" + std::string(name)));
    EXPECT_EQ(reply.status, 200) << name;
    EXPECT_EQ(reply.contentType, "image/png");
    EXPECT_TRUE(reply.body.starts_with("\x89PNG\r\n")) << name;
    // The path is relative and resolves to /images/ from the root page. A name added to the list
    // fails here until the home page shows it.
    const std::string img = "src=\"images/" + std::string(name) + "\"";
    EXPECT_NE(handler_.Handle(Request("GET", "/")).body.find(img), std::string::npos) << name;
  }
  EXPECT_EQ(handler_.Handle(Request("GET", "/images/../Pages.cpp")).status, 404);
  EXPECT_EQ(handler_.Handle(Request("GET", "/images/")).status, 404);
}

TEST(Pages, FillEverySlotAndEscapeWhatTheReleaseSays) {
  // 312000 bytes are about 304.7 units of 1024 and show as 305 KB. The note carries markup, and
  // the URL an ampersand and quotes, so escaping is tried in text and in attributes.
  const ReleaseInfo release{
      .version = "0.02",
      .date = "2026-12-01",
      .notes = EncodeGbk("<script>alert(1)</script> & 新版"),
      .downloads = {{.machine = "x64",
                     .name = "Talvoren-0.02-win64.zip",
                     .url = "http://example.test/d/Talvoren-0.02-win64.zip?a=1&b=\"2\"",
                     .bytes = 312000,
                     .sha256 = std::string(64, 'a')}}};
  for (const std::string_view source : {HelpPageSource(), AboutPageSource()}) {
    const std::string page = FillPage(EncodeGbk(source), release);
    EXPECT_EQ(page.find("{{"), std::string::npos);
    for (const std::string& shown :
         {std::string("id=\"download\""), std::string("href=\"/drelmont/index.htm\""),
          EncodeGbk("当前版本 <b>0.02</b>"), std::string("305 KB"), std::string(64, 'a'),
          EncodeGbk("&lt;script&gt;alert(1)&lt;/script&gt; &amp; 新版"),
          std::string("?a=1&amp;b=&quot;2&quot;\">Talvoren-0.02-win64.zip</a>"),
          std::string("?a=1&amp;b=&quot;2&quot;.sig\">")}) {
      EXPECT_NE(page.find(shown), std::string::npos) << shown;
    }
    EXPECT_EQ(page.find("<script>"), std::string::npos);
  }
  EXPECT_NE(FillPage(EncodeGbk(AboutPageSource()), {}).find(EncodeGbk("现在没有可以下载的版本")),
            std::string::npos);
}

// The page's release is the list's: the newest version, its date and note,
// and the download of each machine's section of that version.
TEST(Pages, TakeTheReleaseFromThePublishedList) {
  // The older version stands first, so simply taking the first section would fail. The two 0.10
  // sections share a date and note and differ by machine.
  const std::string list = EncodeGbk(
      ";serial=7\r\n;expires=2027-01-01T00:00:00Z\r\n"
      "[a.zip]\r\nName=a.zip\r\nDate=2026-11-01\r\nnote=旧\r\nVersion=0.09\r\nMachine=any\r\n\r\n"
      "[t32.zip]\r\nName=t32.zip\r\nDate=2026-12-01\r\nnote=新版\r\nVersion=0.10\r\nMachine=x86\r\n"
      "Download=T-0.10-win32.zip\r\nDownloadURL=http://h/p/downloads/T-0.10-win32.zip\r\n"
      "DownloadSHA256=bb\r\nDownloadBytes=2048\r\n\r\n"
      "[t64.zip]\r\nName=t64.zip\r\nDate=2026-12-01\r\nnote=新版\r\nVersion=0.10\r\nMachine=x64\r\n"
      "Download=T-0.10-win64.zip\r\nDownloadURL=http://h/p/downloads/T-0.10-win64.zip\r\n"
      "DownloadSHA256=cc\r\nDownloadBytes=oops\r\n");
  // The unreadable size costs the x64 section its download, but the release keeps its version,
  // date and note.
  const ReleaseInfo release = ReleaseOfList(list);
  EXPECT_EQ(release.version, "0.10");
  EXPECT_EQ(release.date, "2026-12-01");
  EXPECT_EQ(release.notes, EncodeGbk("新版"));
  ASSERT_EQ(release.downloads.size(), 1u);  // the x64 section's size is no number
  EXPECT_EQ(release.downloads[0].machine, "x86");
  EXPECT_EQ(release.downloads[0].url, "http://h/p/downloads/T-0.10-win32.zip");
  EXPECT_EQ(release.downloads[0].bytes, 2048u);
  EXPECT_EQ(ReleaseOfList("").version, "");
}

// A character GBK lacks would silently turn into "?" on the page.
TEST(Pages, HaveNoCharacterThatGbkLacks) {
  for (const std::string_view page : {HelpPageSource(), AboutPageSource()}) {
    // Counting bytes works in both encodings: the second byte of a GBK pair is 0x40 or higher, and
    // UTF-8 writes non-ASCII characters with bytes from 0x80 up, so 0x3F is always a real question
    // mark.
    EXPECT_EQ(std::ranges::count(EncodeGbk(page), '?'), std::ranges::count(page, '?'));
  }
}

}  // namespace
}  // namespace service
