#include "service/PublishCommands.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/Hex.h"
#include "service/Freer.h"
#include "service/Gbk.h"
#include "service/Signing.h"
#include "service/tests/TempFolder.h"

namespace service {
namespace {

using fixtures::ReadFile;
using fixtures::TempFolder;
using fixtures::WriteFile;

using Pkey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;

struct OpensslFree {
  void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};

std::string RunCommand(std::vector<std::string> args) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  std::ostringstream out;
  RunPublishCommand(views, out);
  return out.str();
}

std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The verifier's side, written against OpenSSL alone: the public key from its
// point, the raw r|s turned into DER, and ECDSA with SHA-256.
Pkey PublicKey(const std::string& hex) {
  std::vector<unsigned char> point = FromHex(hex);
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end()};
  const std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX_free>> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    throw std::runtime_error("no public key in " + hex);
  }
  return Pkey(key);
}

bool Verifies(const std::string& data, const std::string& signature, const std::string& publicHex) {
  if (signature.size() != 64) return false;
  const auto* raw = reinterpret_cast<const unsigned char*>(signature.data());
  const std::unique_ptr<ECDSA_SIG, Freer<ECDSA_SIG_free>> parsed(ECDSA_SIG_new());
  ECDSA_SIG_set0(parsed.get(), BN_bin2bn(raw, 32, nullptr), BN_bin2bn(raw + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int derLength = i2d_ECDSA_SIG(parsed.get(), &der);
  const std::unique_ptr<unsigned char, OpensslFree> derOwner(der);
  const Pkey key = PublicKey(publicHex);
  const std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX_free>> context(EVP_MD_CTX_new());
  return EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), der, static_cast<std::size_t>(derLength),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

bool FileVerifies(const std::filesystem::path& file, const std::string& publicHex) {
  return Verifies(ReadFile(file), ReadFile(file.string() + ".sig"), publicHex);
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// A key pair made once per test in a fresh folder.
class Publisher : public ::testing::Test {
 protected:
  void SetUp() override {
    publicHex_ = RunCommand({"keygen", "--out", (folder_ / "keys").string()});
  }

  std::string KeyFile() const { return (folder_ / "keys" / "publisher.key").string(); }
  std::string PublicHex() const { return publicHex_.substr(0, publicHex_.size() - 1); }

  TempFolder folder_;
  std::string publicHex_;  // as printed, with its line end
};

TEST_F(Publisher, KeygenWritesAPrivatePemAndPrintsThePublicPoint) {
  EXPECT_TRUE(std::regex_match(publicHex_, std::regex("04[0-9a-f]{128}\n"))) << publicHex_;
  EXPECT_EQ(ReadFile(folder_ / "keys" / "publisher.pub"), publicHex_);
  EXPECT_EQ(ReadFile(KeyFile()).rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  struct stat status {};
  ASSERT_EQ(stat(KeyFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(SigningKey(KeyFile()).PublicKeyHex(), PublicHex());
}

TEST_F(Publisher, ListWritesTheSignedListAndItsSignatureForAStaticServer) {
  const std::filesystem::path updates = folder_ / "updates";
  std::filesystem::create_directory(updates);
  WriteFile(updates / "a.zip", "package");
  const std::filesystem::path list = folder_ / "update.htm";
  RunCommand({"list", "--key", KeyFile(), "--update-dir", updates.string(), "--host",
              "updates.example", "--out", list.string(), "--expiry-days", "7"});
  const std::string text = ReadFile(list);
  EXPECT_TRUE(std::regex_search(
      text,
      std::regex(
          "^;serial=[0-9]+\r\n;expires=[0-9]{4}-[0-9]{2}-[0-9]{2}T00:00:00Z\r\n\\[a\\.zip\\]\r\n")))
      << text;
  EXPECT_NE(text.find("URL=http://updates.example/drelmont/packages/a.zip\r\n"), std::string::npos);
  EXPECT_TRUE(FileVerifies(list, PublicHex()));
  EXPECT_THROW(RunCommand({"list", "--key", KeyFile(), "--update-dir", updates.string(), "--host",
                           "h", "--out", list.string(), "--expiry-days", "0"}),
               std::invalid_argument);
}

TEST_F(Publisher, KeygenLeavesAnExistingKeyAlone) {
  const std::string before = ReadFile(KeyFile());
  EXPECT_THROW(RunCommand({"keygen", "--out", (folder_ / "keys").string()}), std::runtime_error);
  EXPECT_EQ(ReadFile(KeyFile()), before);

  std::filesystem::create_directory(folder_ / "other");
  WriteFile(folder_ / "other" / "publisher.pub", "04ab\n");
  EXPECT_THROW(RunCommand({"keygen", "--out", (folder_ / "other").string()}), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "other" / "publisher.key"));
}

TEST_F(Publisher, SignaturesVerifyAgainstThePublicKeyAndOnlyForTheirFile) {
  const std::vector<std::pair<std::string, std::string>> files{
      {"empty.txt", ""}, {"small.txt", "升级"}, {"large.bin", RandomBytes(200 * 1024 + 3, 1)}};
  std::vector<std::string> args{"sign", "--key", KeyFile()};
  for (const auto& [name, content] : files) {
    WriteFile(folder_ / name, content);
    args.push_back((folder_ / name).string());
  }
  RunCommand(args);
  for (const auto& [name, content] : files) {
    const std::string signature = ReadFile(folder_ / (name + ".sig"));
    EXPECT_TRUE(Verifies(content, signature, PublicHex())) << name;
    std::string flipped = content.empty() ? std::string("\x01") : content;
    flipped[flipped.size() / 2] ^= 0x01;
    EXPECT_FALSE(Verifies(flipped, signature, PublicHex())) << name;
    std::string badSignature = signature;
    badSignature[5] ^= 0x01;
    EXPECT_FALSE(Verifies(content, badSignature, PublicHex())) << name;
  }
}

TEST_F(Publisher, SigningRefusesKeysThatAreNoPrivateP256Key) {
  WriteFile(folder_ / "garbage.key",
            "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  const Pkey p384(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"));
  const std::unique_ptr<FILE, Freer<std::fclose>> file(
      std::fopen((folder_ / "p384.key").c_str(), "w"));
  ASSERT_EQ(PEM_write_PrivateKey(file.get(), p384.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
  std::fflush(file.get());
  for (const char* name : {"missing.key", "garbage.key", "p384.key", "keys/publisher.pub"}) {
    EXPECT_THROW(SigningKey(folder_ / name), std::runtime_error) << name;
  }
}

// Lists the archive with Python's zipfile (which checks every CRC-32) as
// "method name-in-hex" lines and writes entry i's content to OUT/i.
constexpr const char* kPythonReader = R"py(
import sys, zipfile, pathlib
with zipfile.ZipFile(sys.argv[1]) as archive:
    assert archive.testzip() is None
    for index, info in enumerate(archive.infolist()):
        print(info.compress_type, info.filename.encode("cp437").hex())
        pathlib.Path(sys.argv[2], str(index)).write_bytes(archive.read(info))
)py";

std::string ReadWithPython(const TempFolder& folder, const std::filesystem::path& archive) {
  WriteFile(folder / "reader.py", kPythonReader);
  std::filesystem::create_directory(folder / "out");
  const std::string command = std::string(TALVOREN_PYTHON) + " '" +
                              (folder / "reader.py").string() + "' '" + archive.string() + "' '" +
                              (folder / "out").string() + "'";
  const std::unique_ptr<FILE, Freer<pclose>> pipe(popen(command.c_str(), "r"));
  std::string listing;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) listing += buffer;
  return listing;
}

TEST_F(Publisher, PackageHoldsTheFilesAndTheSignedExecutableAndIsSigned) {
  const std::string executable = RandomBytes(150 * 1024, 2);
  const std::string readme = std::string(5000, 'x') + "说明";
  const std::string data = RandomBytes(70 * 1024 + 1, 3);
  WriteFile(folder_ / "Talvoren.exe", executable);
  WriteFile(folder_ / "说明.txt", readme);
  WriteFile(folder_ / "data.bin", data);
  const std::filesystem::path package = folder_ / "talvoren-0.02.zip";
  RunCommand({"package", "--key", KeyFile(), "--out", package.string(), "--exe",
              (folder_ / "Talvoren.exe").string(), (folder_ / "说明.txt").string(),
              (folder_ / "data.bin").string()});

  EXPECT_EQ(ReadWithPython(folder_, package),
            "8 " + hex::Lower(EncodeGbk("说明.txt")) + "\n8 " + hex::Lower("data.bin") + "\n8 " +
                hex::Lower("Quorvane.tmp") + "\n8 " + hex::Lower("Quorvane.tmp.sig") + "\n");
  EXPECT_TRUE(ReadFile(folder_ / "out" / "0") == readme);
  EXPECT_TRUE(ReadFile(folder_ / "out" / "1") == data);
  EXPECT_TRUE(ReadFile(folder_ / "out" / "2") == executable);
  EXPECT_TRUE(Verifies(executable, ReadFile(folder_ / "out" / "3"), PublicHex()));
  EXPECT_TRUE(FileVerifies(package, PublicHex()));
}

TEST_F(Publisher, PackageRefusesNamesThatWouldCollideAndLeavesNoArchive) {
  WriteFile(folder_ / "Talvoren.exe", "new");
  WriteFile(folder_ / "quorvane.TMP", "clash on Windows");
  const std::filesystem::path package = folder_ / "p.zip";
  const std::string exe = (folder_ / "Talvoren.exe").string();
  EXPECT_THROW(RunCommand({"package", "--key", KeyFile(), "--out", package.string(), "--exe", exe,
                           (folder_ / "quorvane.TMP").string()}),
               std::runtime_error);
  EXPECT_THROW(RunCommand({"package", "--key", KeyFile(), "--out", package.string(), "--exe", exe,
                           (folder_ / "missing.txt").string()}),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(package));
  EXPECT_FALSE(std::filesystem::exists(package.string() + ".sig"));
}

class RefusesPublishCommandLine : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(RefusesPublishCommandLine, AsUsage) {
  EXPECT_THROW(RunCommand(GetParam()), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusesPublishCommandLine,
    ::testing::Values(std::vector<std::string>{"keygen"},
                      std::vector<std::string>{"keygen", "--out"},
                      std::vector<std::string>{"keygen", "--out", "d", "extra"},
                      std::vector<std::string>{"sign", "--key", "k"},
                      std::vector<std::string>{"sign", "--verbose", "f"},
                      std::vector<std::string>{"package", "--key", "k", "f"},
                      std::vector<std::string>{"package", "--key", "k", "--out", "p.zip"}));

}  // namespace
}  // namespace service
