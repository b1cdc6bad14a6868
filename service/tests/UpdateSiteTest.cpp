#include "service/UpdateSite.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <ctime>
#include <memory>
#include <stdexcept>

#include "service/Gbk.h"
#include "service/RequestHandler.h"
#include "service/Signing.h"
#include "service/tests/TempFolder.h"
#include "service/tests/TestRewriter.h"

namespace service {
namespace {

using fixtures::TempFolder;
using fixtures::WriteFile;

// Noon of a local day, so that the day is the same in every time zone setting.
void SetModificationDay(const std::filesystem::path& file, int year, int month, int day) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Two packages, one dated by its file and with a note, one dated by a
// sidecar and with a Chinese name; and files that are no packages.
class UpdateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(folder_ / "a.zip", std::string(100, 'a'));
    SetModificationDay(folder_ / "a.zip", 2024, 3, 5);
    WriteFile(folder_ / "a.zip.note", "\xEF\xBB\xBF第一版\r\n修正错误\n");
    WriteFile(folder_ / "a.zip.sig", std::string(64, 's'));
    WriteFile(folder_ / "更新 2.zip", std::string(12 * 1024 + 100, 'b'));
    WriteFile(folder_ / "更新 2.zip.date", "2024-06-01\n");
    WriteFile(folder_ / "readme.txt", "not a package");
    WriteFile(folder_ / ".hidden.zip", "hidden");
    WriteFile(folder_ / "表情😀.zip", "no GBK name");
    std::filesystem::create_directory(folder_ / "folder.zip");
  }

  UpdateSite Site() const { return UpdateSite(folder_.Path(), "0.02"); }

  TempFolder folder_;
};

TEST_F(UpdateFolder, ListsEachPackageWithItsSidecarsInGbk) {
  const std::string list = Site().UpdateList("updates.example:8640");
  EXPECT_EQ(list,
            EncodeGbk("[a.zip]\r\n"
                      "Name=a.zip\r\n"
                      "Date=2024-03-05\r\n"
                      "Size=100 B\r\n"
                      "note=第一版 修正错误\r\n"
                      "URL=http://updates.example:8640/drelmont/packages/a.zip\r\n"
                      "SHA256=2816597888e4a0d3a36b82b83316ab32680eb8f00f8cd3b904d681246d285a0e\r\n"
                      "Bytes=100\r\n"
                      "\r\n"
                      "[更新 2.zip]\r\n"
                      "Name=更新 2.zip\r\n"
                      "Date=2024-06-01\r\n"
                      "Size=12 KB\r\n"
                      "note=\r\n"
                      "URL=http://updates.example:8640/drelmont/packages/"
                      "%E6%9B%B4%E6%96%B0%202.zip\r\n"
                      "SHA256=c7d79d913de83801c4647ae74a8c345d99db49bff8ef848b2cb01ef9c5c2f13f\r\n"
                      "Bytes=12388\r\n"));
  EXPECT_NE(list.find("Name=\xB8\xFC\xD0\xC2 2.zip\r\n"), std::string::npos);  // 更新 in GBK
}

// The raw signature (r then s) checked with the key file's public half.
bool Verifies(const std::filesystem::path& keyFile, const std::string& bytes,
              const std::string& raw) {
  if (raw.size() != 64) return false;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(keyFile.c_str(), "r"), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  ECDSA_SIG* signature = ECDSA_SIG_new();
  const auto* data = reinterpret_cast<const unsigned char*>(raw.data());
  ECDSA_SIG_set0(signature, BN_bin2bn(data, 32, nullptr), BN_bin2bn(data + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int derSize = i2d_ECDSA_SIG(signature, &der);
  ECDSA_SIG_free(signature);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  const bool holds =
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), der, derSize,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  OPENSSL_free(der);
  return holds;
}

TEST_F(UpdateFolder, SignsTheListHeadedByThePublishTimeAndTheExpiry) {
  TempFolder keys;
  GenerateKeyPair(keys.Path());
  const std::filesystem::path keyFile = keys.Path() / kPrivateKeyFile;
  const UpdateSite site(folder_.Path(), "0.02", ListSigning{keyFile, 30});
  // The folder's newest time: a package dropped in now moves the serial on.
  struct stat folderStatus {};
  ASSERT_EQ(::stat(folder_.Path().c_str(), &folderStatus), 0);
  const std::time_t now = 1797321600 + 3600;  // 2026-12-15T09:00:00Z
  const SignedList signedList = site.SignedUpdateList("h", now);
  const std::string head =
      ";serial=" + std::to_string(folderStatus.st_mtime) + "\r\n;expires=2027-01-14T00:00:00Z\r\n";
  EXPECT_EQ(signedList.list, head + site.UpdateList("h"));
  EXPECT_TRUE(Verifies(keyFile, signedList.list, signedList.signature));
  EXPECT_FALSE(Verifies(keyFile, signedList.list + " ", signedList.signature));

  SetModificationDay(folder_ / "a.zip", 2037, 1, 1);
  const std::string later = site.SignedUpdateList("h", now).list;
  struct stat packageStatus {};
  ASSERT_EQ(::stat((folder_ / "a.zip").c_str(), &packageStatus), 0);
  EXPECT_EQ(later.rfind(";serial=" + std::to_string(packageStatus.st_mtime) + "\r\n", 0), 0u)
      << later;
  EXPECT_THROW(Site().SignedUpdateList("h", now), std::logic_error);
}

TEST_F(UpdateFolder, ListsAPackageDroppedInWhileRunning) {
  const UpdateSite site = Site();
  WriteFile(folder_ / "0.zip", "new");
  EXPECT_EQ(site.UpdateList("h").rfind("[0.zip]\r\nName=0.zip\r\n", 0), 0u);
}

TEST_F(UpdateFolder, RefusesSidecarsItCannotRead) {
  for (const char* date : {"2024-02-30", "05/03/2024", "2024-3-5"}) {
    WriteFile(folder_ / "a.zip.date", date);
    EXPECT_THROW(Site().UpdateList("h"), std::runtime_error) << date;
  }
  std::filesystem::remove(folder_ / "a.zip.date");
  WriteFile(folder_ / "a.zip.note", "\xB5\xDA\xD2\xBB");  // GBK, not UTF-8
  EXPECT_THROW(Site().UpdateList("h"), std::runtime_error);
}

TEST_F(UpdateFolder, RefusesAHostThatWouldBreakTheList) {
  for (const char* host : {"", "a b", "a\r\nURL=x", "evil/path", "h?q"}) {
    EXPECT_THROW(Site().UpdateList(host), std::invalid_argument) << host;
  }
  EXPECT_NO_THROW(Site().UpdateList("[::1]:8640"));
}

TEST_F(UpdateFolder, ServesOnlyPackagesAndSignaturesByPlainName) {
  EXPECT_EQ(Site().PackageFile("a.zip"), folder_ / "a.zip");
  EXPECT_EQ(Site().PackageFile("a.zip.sig"), folder_ / "a.zip.sig");
  EXPECT_EQ(Site().PackageFile("更新 2.zip"), folder_ / "更新 2.zip");
  for (const char* name :
       {"", ".", "..", "../a.zip", "a/../a.zip", "/a.zip", "..\\a.zip", ".hidden.zip",
        "missing.zip", "readme.txt", "a.zip.note", "folder.zip"}) {
    EXPECT_FALSE(Site().PackageFile(name)) << name;
  }
}

TEST(UpdateSite, WithoutFolderListsNothingAndServesNothing) {
  const UpdateSite site;
  EXPECT_EQ(site.UpdateList("127.0.0.1:8640"), "");
  EXPECT_FALSE(site.PackageFile("a.zip"));
}

TEST(UpdateSite, RefusesAMissingFolderAndAVersionThatIsNotUtf8) {
  EXPECT_THROW(UpdateSite("/nonexistent/talvoren-updates", "0.01"), std::invalid_argument);
  EXPECT_THROW(UpdateSite({}, "\xB0\xE6"), std::invalid_argument);
}

TEST(UpdateSite, VersionDocumentNamesTheVersionInBanben) {
  constexpr const char* kDocument =
      "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<update>\r\n  <banben>%s</banben>\r\n"
      "</update>\r\n";
  const auto expected = [&](const char* version) {
    return std::string(kDocument).replace(std::string(kDocument).find("%s"), 2, version);
  };
  EXPECT_EQ(UpdateSite().VersionDocument(), expected("0.01"));
  EXPECT_EQ(UpdateSite({}, "0.02").VersionDocument(), expected("0.02"));
  EXPECT_EQ(UpdateSite({}, "1<2&3").VersionDocument(), expected("1&lt;2&amp;3"));
}

struct SizeCase {
  std::uintmax_t bytes;
  const char* text;
};

class SizeTextCases : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextCases, RoundsToTheUnitPeopleRead) {
  EXPECT_EQ(SizeText(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, SizeTextCases,
                         ::testing::Values(SizeCase{0, "0 B"}, SizeCase{1023, "1023 B"},
                                           SizeCase{1024, "1 KB"},
                                           SizeCase{12 * 1024 + 100, "12 KB"},
                                           SizeCase{1048063, "1023 KB"},
                                           SizeCase{1048064, "1.0 MB"}, SizeCase{3565158, "3.4 MB"},
                                           SizeCase{5ull << 30, "5.0 GB"}));

// The update side as the handler answers it, without sockets.
class UpdateEndpoints : public UpdateFolder {
 protected:
  HttpReply Get(std::string path, std::string host = "127.0.0.1:8640",
                std::string method = "GET") const {
    return handler_.Handle(
        HttpRequest{std::move(method), std::move(path), {}, {}, false, std::move(host)});
  }

  RequestHandler handler_{fixtures::Rewriter(), Site()};
};

TEST_F(UpdateEndpoints, AnswerTheVersionDocumentAsGbkXml) {
  const HttpReply reply = Get("/drelmont/setxml.asp");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "text/xml; charset=GBK");
  EXPECT_NE(reply.body.find("<banben>0.02</banben>"), std::string::npos);
}

TEST_F(UpdateEndpoints, AnswerTheListWithUrlsOnTheRequestsHost) {
  const HttpReply reply = Get("/drelmont/update.htm", "10.0.0.7:9000");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "text/plain; charset=GBK");
  EXPECT_EQ(reply.body, Site().UpdateList("10.0.0.7:9000"));
  EXPECT_NE(reply.body.find("URL=http://10.0.0.7:9000/drelmont/packages/a.zip\r\n"),
            std::string::npos);
}

TEST_F(UpdateEndpoints, AnswerAPackageAsAFile) {
  for (const char* name : {"a.zip", "a.zip.sig"}) {
    const HttpReply reply = Get(std::string("/drelmont/packages/") + name);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "application/octet-stream");
    EXPECT_EQ(reply.file, folder_ / name);
  }
}

struct EndpointRefusal {
  const char* path;
  const char* host;
  const char* method;
  int status;
};

class RefusesUpdateRequests : public UpdateEndpoints,
                              public ::testing::WithParamInterface<EndpointRefusal> {};

TEST_P(RefusesUpdateRequests, WithoutAFile) {
  const HttpReply reply = Get(GetParam().path, GetParam().host, GetParam().method);
  EXPECT_EQ(reply.status, GetParam().status);
  EXPECT_TRUE(reply.file.empty());
}

// Paths arrive percent-decoded: "%2e%2e" is "..", "%2F" is "/".
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesUpdateRequests,
    ::testing::Values(EndpointRefusal{"/drelmont/packages/..", "h", "GET", 404},
                      EndpointRefusal{"/drelmont/packages/../a.zip", "h", "GET", 404},
                      EndpointRefusal{"/drelmont/packages//etc/passwd", "h", "GET", 404},
                      EndpointRefusal{"/drelmont/packages/", "h", "GET", 404},
                      EndpointRefusal{"/drelmont/packages/missing.zip", "h", "GET", 404},
                      EndpointRefusal{"/drelmont/packages/a.zip.note", "h", "GET", 404},
                      EndpointRefusal{"/drelmont/update.htm", "a b", "GET", 400},
                      EndpointRefusal{"/drelmont/update.htm.sig", "h", "GET", 404},
                      EndpointRefusal{"/drelmont/update.htm", "h", "POST", 405},
                      EndpointRefusal{"/drelmont/packages/a.zip", "h", "DELETE", 405}));

TEST_F(UpdateEndpoints, AnswerABrokenSidecarWithAServerError) {
  WriteFile(folder_ / "a.zip.date", "soon");
  const HttpReply reply = Get("/drelmont/update.htm");
  EXPECT_EQ(reply.status, 500);
  EXPECT_NE(reply.body.find("a.zip.date"), std::string::npos);
}

}  // namespace
}  // namespace service
