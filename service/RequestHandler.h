#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "service/Pages.h"
#include "service/Rewriter.h"
#include "service/UpdateSite.h"

namespace service {

// A request as the handler sees it, free of any socket.
struct HttpRequest {
  std::string method;       // "GET", "HEAD", "POST", ...
  std::string path;         // without the query
  std::string contentType;  // the Content-Type header, empty when there is none
  std::string body;         // empty when bodyTooLarge
  bool bodyTooLarge = false;
};

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::string allow;           // the Allow header of a 405 answer, else empty
  std::filesystem::path file;  // when set, the body is this file's content
};

// Answers the service's requests:
// - POST "/drelmont.php" with a form-encoded body: 200 with the rewritten
//   `text` field encoded in GBK. 413 when the body was too large, 415 for a
//   body declared as anything but a form, 400 for a malformed form, a missing
//   `text` field or text that is not UTF-8.
// - GET (or HEAD) "/" and "/drelmont/index.htm": the home and help pages, and
//   "/images/NAME" the pictures the home page shows.
// - GET (or HEAD) the update side: "/drelmont/setxml.asp", the version
//   document; "/drelmont/update.htm", the published update list, the same
//   bytes for every request, with "/drelmont/update.htm.sig" its signature
//   (404 while nothing is published); and
//   "/drelmont/packages/NAME", a package or signature as a file reply.
// - 404 for an unknown path, 405 with Allow for a method the path does not take.
// Every text the service sends is in GBK and says so in its Content-Type.
// Handle is safe to call from several threads at once.
class RequestHandler {
 public:
  explicit RequestHandler(const ChineseRewriter& rewriter, UpdateSite updateSite = {});

  HttpReply Handle(const HttpRequest& request) const;

 private:
  HttpReply AnswerRewrite(const HttpRequest& request) const;
  HttpReply AnswerGet(const HttpRequest& request) const;
  // The published list, or with `signature` its signature.
  HttpReply AnswerUpdateList(bool signature) const;
  HttpReply AnswerPackage(std::string_view name) const;

  // The help and home pages, whose release section follows the publication.
  std::shared_ptr<const PublishedPages::Rendered> Pages() const;

  const ChineseRewriter& rewriter_;
  const UpdateSite updateSite_;
  PublishedPages pages_;
};

// The reply to a refused request: `status` with a one-line plain-text reason.
HttpReply ErrorReply(int status, std::string_view reason);

}  // namespace service
