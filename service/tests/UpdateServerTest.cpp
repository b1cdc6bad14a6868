/*
 * Tests the update pages over HTTP: the fixture fills a folder, publishes it and serves it, and
 * the tests compare the answers with the package, the signature file and the Publication that
 * Publish returned. httplib sends the plain requests. A raw connection sends those whose path,
 * version or headers must arrive exactly as written.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <ctime>
#include <random>
#include <string>
#include <thread>

#include "service/ServiceServer.h"
#include "service/tests/Connection.h"
#include "service/tests/ServerThread.h"
#include "service/tests/ReleaseFixtures.h"
#include "service/tests/TempFolder.h"
#include "service/tests/TestRewriter.h"

namespace service {
namespace {

using fixtures::Connection;
using fixtures::ReadFile;
using fixtures::Rewriter;
using fixtures::ServerThread;
using fixtures::TempFolder;
using fixtures::WriteFile;

// The fixed seed gives the same bytes on every run, so a failure can be repeated. The cast keeps
// the low eight bits of each number.
std::string RandomBytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// A server whose update folder holds a published package larger than one
// streamed piece with its statement, and beside the folder a package that
// must stay out of reach.
class UpdateServer : public ::testing::Test {
 protected:
  // Runs while the fixture's members are still being built, so it is static and takes what it
  // needs as arguments.
  static std::filesystem::path MakeFolder(const TempFolder& root, const std::string& package,
                                          const fixtures::Keys& keys) {
    const std::filesystem::path folder = root / "update";
    std::filesystem::create_directory(folder);
    fixtures::WriteStatedPackage(folder, "big.zip", package, "0.02", "x64", keys.release);
    WriteFile(root / "secret.zip", "outside the folder");
    return folder;
  }

  // Reads folder_ and keys_, so publication_ must be declared after both.
  Publication PublishFolder() const {
    return Publish({folder_, "https://updates.example/drelmont/packages/", {keys_.releaseHex}, 7},
                   keys_.list, std::time(nullptr));
  }

  // The answer to a request sent exactly as written, to the end of the stream.
  std::string RawGet(const std::string& target, const std::string& version = "HTTP/1.1",
                     const std::string& headers = "Host: h\r\n") const {
    // EXPECT, since ASSERT would need a function that returns void. Each of the headers must bring
    // its own line end; an empty string sends none besides Connection.
    Connection connection(port_);
    EXPECT_TRUE(connection.Connected());
    connection.Send("GET " + target + " " + version + "\r\n" + headers +
                    "Connection: close\r\n\r\n");
    return connection.ReadUntil("");
  }

  // From here on the order of declaration is the order of work: package and keys, folder,
  // publication, handler, server. In reverse, the server stops before root_ removes the files. The
  // package has 300 * 1024 + 17 = 307217 bytes, not a whole number of KiB, so its end does not
  // fall on a round boundary.
  const std::string package_ = RandomBytes(300 * 1024 + 17);
  const fixtures::Keys keys_;
  TempFolder root_;
  const std::filesystem::path folder_ = MakeFolder(root_, package_, keys_);
  const Publication publication_ = PublishFolder();
  RequestHandler handler_{Rewriter(), UpdateSite(folder_, "0.02")};
  // The 1024 bytes limit the bodies of requests, not of answers: the package sent is some 300
  // times larger.
  ServerThread server_{handler_, 1024};
  const int port_ = server_.Port();
};

TEST_F(UpdateServer, StreamsAPackageAndItsSignatureWhole) {
  httplib::Client client("127.0.0.1", port_);
  const auto package = client.Get("/drelmont/packages/big.zip");
  ASSERT_TRUE(package);
  EXPECT_EQ(package->status, 200);
  EXPECT_EQ(package->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(package->get_header_value("Content-Length"), std::to_string(package_.size()));
  // Compared inside EXPECT_TRUE so that a failure does not print 300 KiB of binary data.
  EXPECT_TRUE(package->body == package_);

  const auto signature = client.Get("/drelmont/packages/big.zip.sig");
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->status, 200);
  EXPECT_EQ(signature->body, ReadFile(folder_ / "big.zip.sig"));
}

// The version is the one given to UpdateSite; the list and its signature must match what Publish
// returned, byte for byte.
TEST_F(UpdateServer, AnswersTheVersionDocumentAndThePublishedPair) {
  httplib::Client client("127.0.0.1", port_);
  const auto document = client.Get("/drelmont/setxml.asp");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->get_header_value("Content-Type"), "text/xml; charset=GBK");
  EXPECT_NE(document->body.find("<banben>0.02</banben>"), std::string::npos);

  const auto list = client.Get("/drelmont/update.htm");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->get_header_value("Content-Type"), "text/plain; charset=GBK");
  EXPECT_EQ(list->body, publication_.list);
  const auto signature = client.Get("/drelmont/update.htm.sig");
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->body, publication_.signature);
}

// Whatever Host a request names, or none, the bytes are the published ones.
TEST_F(UpdateServer, ServesTheSameBytesWhateverTheHostHeader) {
  // HTTP/1.1 requires a Host header and HTTP/1.0 does not, so the case without one uses the older
  // version.
  for (const auto& [version, headers] :
       std::vector<std::pair<std::string, std::string>>{{"HTTP/1.1", "Host: evil.example:81\r\n"},
                                                        {"HTTP/1.1", "Host: h\r\n"},
                                                        {"HTTP/1.0", ""}}) {
    for (const auto& [path, body] :
         {std::pair{"/drelmont/update.htm", publication_.list},
          std::pair{"/drelmont/update.htm.sig", publication_.signature}}) {
      const std::string answer = RawGet(path, version, headers);
      EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
      EXPECT_TRUE(answer.ends_with("\r\n\r\n" + body)) << headers << path;
      EXPECT_EQ(answer.find("evil.example"), std::string::npos);
    }
  }
  // The address in the list is the base given to Publish followed by the file's name, with nothing
  // from the request.
  EXPECT_NE(publication_.list.find("URL=https://updates.example/drelmont/packages/big.zip\r\n"),
            std::string::npos);
}

// %2e is a dot and %2f a slash, so the first four targets all spell ../secret.zip. That file
// exists one level up, so their 404 is a refusal and not a missing file. It is also the answer for
// missing.zip, which is simply absent.
TEST_F(UpdateServer, RefusesPathsOutOfTheFolderAsWritten) {
  for (const char* target :
       {"/drelmont/packages/../secret.zip", "/drelmont/packages/%2e%2e/secret.zip",
        "/drelmont/packages/%2E%2E%2Fsecret.zip", "/drelmont/packages/..%2fsecret.zip",
        "/drelmont/packages/%2e%2e", "/drelmont/packages/%2Fetc%2Fpasswd",
        "/drelmont/packages/missing.zip"}) {
    // Sent raw because an HTTP client may resolve or re-encode such a path before sending it.
    EXPECT_EQ(RawGet(target).rfind("HTTP/1.1 404", 0), 0u) << target;
  }
}

}  // namespace
}  // namespace service
