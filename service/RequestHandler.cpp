/*
 * Answers the service's HTTP requests: the rewriting of posted text, the pages and their pictures,
 * and the update list, its signature and the packages. Handle decides by path first and by method
 * second, then passes on to AnswerRewrite or AnswerGet, which build the whole reply. What is
 * published is asked of updateSite_ on each request, and the pages are rendered through pages_.
 * Bad requests and damaged publications become error replies here.
 */
#include "service/RequestHandler.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "service/Form.h"
#include "service/Gbk.h"
#include "service/Pages.h"
#include "service/Paths.h"
#include "service/Utf8.h"

namespace service {
namespace {

constexpr std::string_view kPlainGbk = "text/plain; charset=GBK";
constexpr std::string_view kHtmlGbk = "text/html; charset=GBK";
constexpr std::string_view kXmlGbk = "text/xml; charset=GBK";
constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kPng = "image/png";
constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

// Every path let through here must have its answer in AnswerGet, whose last line takes whatever
// remains for a package.
bool IsReadOnlyPath(std::string_view path) {
  return path == kHelpPath || path == kAboutPath || path == kVersionPath ||
         path == kUpdateListPath || path == kUpdateListSignaturePath ||
         path.starts_with(kPackagesPath) || path.starts_with(kPicturesPath);
}

// Media type of a Content-Type header: before any ";", trimmed, lower case.
std::string MediaType(std::string_view contentType) {
  // Without a ";" find gives npos and substr keeps the whole text. "Text/HTML ; charset=GBK" comes
  // out as "text/html".
  auto type = contentType.substr(0, contentType.find(';'));
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!type.empty() && isSpace(type.front())) type.remove_prefix(1);
  while (!type.empty() && isSpace(type.back())) type.remove_suffix(1);
  std::string lower(type);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// A request without a Content-Type is taken as a form; only a different declared type is refused.
bool DeclaresOtherThanForm(std::string_view contentType) {
  return !contentType.empty() && MediaType(contentType) != kFormType;
}

// HTTP requires a 405 reply to name the methods allowed, so they go into `allow` as well as the
// text.
HttpReply MethodNotAllowed(std::string_view allow) {
  HttpReply reply = ErrorReply(405, "method not allowed here; use " + std::string(allow));
  reply.allow = allow;
  return reply;
}

HttpReply Ok(std::string_view contentType, std::string body) {
  return HttpReply{200, std::string(contentType), std::move(body), {}};
}

}  // namespace

HttpReply ErrorReply(int status, std::string_view reason) {
  return HttpReply{status, std::string(kPlainGbk), std::string(reason) + "\n", {}};
}

RequestHandler::RequestHandler(const ChineseRewriter& rewriter, UpdateSite updateSite)
    : rewriter_(rewriter), updateSite_(std::move(updateSite)) {}

// An unknown path gets 404 whatever the method, and a known one with the wrong method 405. HEAD
// gets the same reply as GET, body included.
HttpReply RequestHandler::Handle(const HttpRequest& request) const {
  if (request.path == kRewritePath) {
    return request.method == "POST" ? AnswerRewrite(request) : MethodNotAllowed("POST");
  }
  if (!IsReadOnlyPath(request.path)) return ErrorReply(404, "no such page");
  if (request.method != "GET" && request.method != "HEAD") return MethodNotAllowed("GET, HEAD");
  return AnswerGet(request);
}

HttpReply RequestHandler::AnswerGet(const HttpRequest& request) const {
  // The rendered pages are held only until the end of this statement; Ok takes its body as a
  // string of its own, so the reply does not depend on them.
  if (request.path == kHelpPath) return Ok(kHtmlGbk, Pages()->help);
  if (request.path == kAboutPath) return Ok(kHtmlGbk, Pages()->home);
  if (request.path == kVersionPath) return Ok(kXmlGbk, updateSite_.VersionDocument());
  if (request.path == kUpdateListPath) return AnswerUpdateList(false);
  if (request.path == kUpdateListSignaturePath) return AnswerUpdateList(true);
  if (request.path.starts_with(kPicturesPath)) {
    const auto picture = SitePicture(std::string_view(request.path).substr(kPicturesPath.size()));
    return picture ? Ok(kPng, std::string(*picture)) : ErrorReply(404, "no such picture");
  }
  // IsReadOnlyPath has let only the packages folder through to this point, so cutting off its
  // length leaves the package's name.
  return AnswerPackage(std::string_view(request.path).substr(kPackagesPath.size()));
}

// Serial 0 with an empty list stands for no release, so the help and home pages still answer when
// the publication cannot be read, while AnswerUpdateList reports 500.
std::shared_ptr<const PublishedPages::Rendered> RequestHandler::Pages() const {
  try {
    const auto publication = updateSite_.CurrentPublication();
    return pages_.For(publication->serial, publication->list);
  } catch (const std::runtime_error&) {  // a damaged publication: the guide without a release
    return pages_.For(0, {});
  }
}

HttpReply RequestHandler::AnswerUpdateList(bool signature) const {
  try {
    const auto publication = updateSite_.CurrentPublication();
    if (!signature) return Ok(kPlainGbk, publication->list);
    // An empty signature means that nothing has been published, which is 404 and not a failure;
    // the list itself is still answered in that case.
    if (publication->signature.empty()) return ErrorReply(404, "no update list is published");
    return Ok(kOctetStream, publication->signature);
  } catch (const std::runtime_error& error) {
    return ErrorReply(500, error.what());
  }
}

// The name is passed on as it stands in the path, so PackageFile has to decide which names it
// yields. The body stays empty and the reply names the file instead.
HttpReply RequestHandler::AnswerPackage(std::string_view name) const {
  const auto file = updateSite_.PackageFile(name);
  if (!file) return ErrorReply(404, "no such package");
  HttpReply reply = Ok(kOctetStream, {});
  reply.file = *file;
  return reply;
}

// Each check prepares the next: size and type are settled before the body is decoded, and the
// rewriter is given only valid UTF-8. The text arrives as UTF-8 and leaves as GBK, as the reply's
// type says.
HttpReply RequestHandler::AnswerRewrite(const HttpRequest& request) const {
  if (request.bodyTooLarge) return ErrorReply(413, "request body too large");
  if (DeclaresOtherThanForm(request.contentType)) {
    return ErrorReply(415, "the body must be application/x-www-form-urlencoded");
  }
  const auto fields = DecodeForm(request.body);
  if (!fields) return ErrorReply(400, "malformed form: a % must be followed by two hex digits");
  const auto text = FindField(*fields, "text");
  if (!text) return ErrorReply(400, "malformed form: the text field is missing");
  if (!IsValidUtf8(*text)) return ErrorReply(400, "the text field is not valid UTF-8");
  return Ok(kPlainGbk, EncodeGbk(rewriter_.Rewrite(*text)));
}

}  // namespace service
