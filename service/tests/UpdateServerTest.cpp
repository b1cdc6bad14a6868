#include <gtest/gtest.h>
#include <httplib.h>

#include <random>
#include <string>
#include <thread>

#include "service/ServiceServer.h"
#include "service/tests/Connection.h"
#include "service/tests/ServerThread.h"
#include "service/tests/TempFolder.h"
#include "service/tests/TestRewriter.h"

namespace service {
namespace {

using fixtures::Connection;
using fixtures::Rewriter;
using fixtures::ServerThread;
using fixtures::TempFolder;
using fixtures::WriteFile;

std::string RandomBytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// A server whose update folder holds a package larger than one streamed
// piece, its signature, and beside the folder a package that must stay out
// of reach.
class UpdateServer : public ::testing::Test {
 protected:
  static std::filesystem::path MakeFolder(const TempFolder& root, const std::string& package) {
    const std::filesystem::path folder = root / "update";
    std::filesystem::create_directory(folder);
    WriteFile(folder / "big.zip", package);
    WriteFile(folder / "big.zip.sig", std::string(64, 's'));
    WriteFile(root / "secret.zip", "outside the folder");
    return folder;
  }

  // The answer to a request sent exactly as written, to the end of the stream.
  std::string RawGet(const std::string& target, const std::string& version = "HTTP/1.1",
                     const std::string& headers = "Host: h\r\n") const {
    Connection connection(port_);
    EXPECT_TRUE(connection.Connected());
    connection.Send("GET " + target + " " + version + "\r\n" + headers +
                    "Connection: close\r\n\r\n");
    return connection.ReadUntil("");
  }

  const std::string package_ = RandomBytes(300 * 1024 + 17);
  TempFolder root_;
  const std::filesystem::path folder_ = MakeFolder(root_, package_);
  RequestHandler handler_{Rewriter(), UpdateSite(folder_, "0.02")};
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
  EXPECT_TRUE(package->body == package_);

  const auto signature = client.Get("/drelmont/packages/big.zip.sig");
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->status, 200);
  EXPECT_EQ(signature->body, std::string(64, 's'));
}

TEST_F(UpdateServer, AnswersTheVersionDocumentAndTheListOnTheHostAsked) {
  httplib::Client client("127.0.0.1", port_);
  const auto document = client.Get("/drelmont/setxml.asp");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->get_header_value("Content-Type"), "text/xml; charset=GBK");
  EXPECT_NE(document->body.find("<banben>0.02</banben>"), std::string::npos);

  const auto list = client.Get("/drelmont/update.htm");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->get_header_value("Content-Type"), "text/plain; charset=GBK");
  EXPECT_NE(list->body.find("URL=http://127.0.0.1:" + std::to_string(port_) +
                            "/drelmont/packages/big.zip\r\n"),
            std::string::npos);
}

TEST_F(UpdateServer, BuildsUrlsOnItsOwnAddressWithoutAHostHeader) {
  const std::string answer = RawGet("/drelmont/update.htm", "HTTP/1.0", "");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("URL=http://127.0.0.1:" + std::to_string(port_) + "/drelmont/"),
            std::string::npos);
}

TEST_F(UpdateServer, RefusesPathsOutOfTheFolderAsWritten) {
  for (const char* target :
       {"/drelmont/packages/../secret.zip", "/drelmont/packages/%2e%2e/secret.zip",
        "/drelmont/packages/%2E%2E%2Fsecret.zip", "/drelmont/packages/..%2fsecret.zip",
        "/drelmont/packages/%2e%2e", "/drelmont/packages/%2Fetc%2Fpasswd",
        "/drelmont/packages/missing.zip"}) {
    EXPECT_EQ(RawGet(target).rfind("HTTP/1.1 404", 0), 0u) << target;
  }
}

}  // namespace
}  // namespace service
