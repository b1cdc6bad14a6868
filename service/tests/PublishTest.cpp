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
#include "service/Publication.h"
#include "service/ReleaseStatement.h"
#include "service/Signing.h"
#include "service/tests/ReleaseFixtures.h"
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

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

constexpr const char* kReleaseTag = "talvoren-release-v1\n";
constexpr const char* kListTag = "talvoren-list-v1\n";

// A release key pair made once per test in a fresh folder, by the command.
class Publisher : public ::testing::Test {
 protected:
  void SetUp() override {
    publicHex_ = RunCommand({"keygen", "--role", "release", "--out", (folder_ / "keys").string()});
  }

  std::string KeyFile() const { return (folder_ / "keys" / "release.key").string(); }
  std::string PublicHex() const { return publicHex_.substr(0, publicHex_.size() - 1); }

  ReleaseFacts ReadStatement(const std::filesystem::path& file) const {
    return ReadReleaseStatement(ReadFile(file), std::vector{PublicHex()});
  }

  TempFolder folder_;
  std::string publicHex_;  // as printed, with its line end
};

TEST_F(Publisher, KeygenWritesAPrivatePemAndPrintsThePublicPointPerRole) {
  EXPECT_TRUE(std::regex_match(publicHex_, std::regex("04[0-9a-f]{128}\n"))) << publicHex_;
  EXPECT_EQ(ReadFile(folder_ / "keys" / "release.pub"), publicHex_);
  EXPECT_EQ(ReadFile(KeyFile()).rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  struct stat status {};
  ASSERT_EQ(stat(KeyFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(SigningKey(KeyFile()).PublicKeyHex(), PublicHex());

  const std::string listHex =
      RunCommand({"keygen", "--role", "list", "--out", (folder_ / "keys").string()});
  EXPECT_EQ(ReadFile(folder_ / "keys" / "list.pub"), listHex);
  EXPECT_NE(listHex, publicHex_);
}

TEST_F(Publisher, KeygenLeavesAnExistingKeyAlone) {
  const std::string before = ReadFile(KeyFile());
  EXPECT_THROW(RunCommand({"keygen", "--role", "release", "--out", (folder_ / "keys").string()}),
               std::runtime_error);
  EXPECT_EQ(ReadFile(KeyFile()), before);

  std::filesystem::create_directory(folder_ / "other");
  WriteFile(folder_ / "other" / "list.pub", "04ab\n");
  EXPECT_THROW(RunCommand({"keygen", "--role", "list", "--out", (folder_ / "other").string()}),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "other" / "list.key"));
}

// A signature carries its role's tag: checked here with OpenSSL alone.
TEST_F(Publisher, SignaturesCoverTheirRolesTagAndNoOther) {
  const SigningKey key(KeyFile());
  for (const std::string& data : {std::string(), std::string("升级"), RandomBytes(70000, 4)}) {
    const RawSignature release = key.Sign(SignatureRole::kRelease, data);
    const std::string raw(release.begin(), release.end());
    EXPECT_TRUE(Verifies(kReleaseTag + data, raw, PublicHex()));
    EXPECT_FALSE(Verifies(kListTag + data, raw, PublicHex()));
    EXPECT_FALSE(Verifies(data, raw, PublicHex()));
    EXPECT_TRUE(VerifySignature(SignatureRole::kRelease, data, raw, PublicHex()));
    EXPECT_FALSE(VerifySignature(SignatureRole::kList, data, raw, PublicHex()));
    const RawSignature list = key.Sign(SignatureRole::kList, data);
    EXPECT_TRUE(Verifies(kListTag + data, std::string(list.begin(), list.end()), PublicHex()));
  }
}

struct StatementCase {
  const char* what;
  // Turns a valid statement into the one read.
  std::string (*change)(const std::string& statement, const fixtures::Keys& keys,
                        const fixtures::Keys& rotated);
  bool accepted;
};

std::string SignedLines() {
  return "talvoren-release=1\r\nname=talvoren-0.02-x64.zip\r\nversion=0.02\r\nmachine=x64\r\n"
         "bytes=1234\r\nsha256=" +
         std::string(64, 'a') + "\r\n";
}

std::string WithSignature(const std::string& lines, const SigningKey& key, SignatureRole role) {
  const RawSignature signature = key.Sign(role, lines);
  return lines + "signature=" + hex::Lower(std::string(signature.begin(), signature.end())) +
         "\r\n";
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

class ReadsStatements : public ::testing::TestWithParam<StatementCase> {
 protected:
  static const fixtures::Keys& Keys() {
    static const fixtures::Keys keys;
    return keys;
  }
  static const fixtures::Keys& Rotated() {
    static const fixtures::Keys keys;
    return keys;
  }
};

TEST_P(ReadsStatements, OnlyInTheirExactFormByATrustedReleaseKey) {
  const std::string valid = WithSignature(SignedLines(), Keys().release, SignatureRole::kRelease);
  const std::string read = GetParam().change(valid, Keys(), Rotated());
  const std::vector<std::string> trusted{Keys().releaseHex, Rotated().releaseHex};
  if (!GetParam().accepted) {
    EXPECT_THROW(ReadReleaseStatement(read, trusted), std::runtime_error) << GetParam().what;
    return;
  }
  const ReleaseFacts facts = ReadReleaseStatement(read, trusted);
  EXPECT_EQ(facts,
            (ReleaseFacts{"talvoren-0.02-x64.zip", "0.02", "x64", 1234, std::string(64, 'a')}))
      << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadsStatements,
    ::testing::Values(
        StatementCase{"as written", [](const auto& s, const auto&, const auto&) { return s; },
                      true},
        StatementCase{"by the rotated key",
                      [](const auto&, const auto&, const auto& rotated) {
                        return WithSignature(SignedLines(), rotated.release,
                                             SignatureRole::kRelease);
                      },
                      true},
        StatementCase{"the same lines in the list role",
                      [](const auto&, const auto& keys, const auto&) {
                        return WithSignature(SignedLines(), keys.release, SignatureRole::kList);
                      },
                      false},
        StatementCase{"by the list key",
                      [](const auto&, const auto& keys, const auto&) {
                        return WithSignature(SignedLines(), keys.list, SignatureRole::kRelease);
                      },
                      false},
        StatementCase{"a changed version",
                      [](const auto& s, const auto&, const auto&) {
                        return Replace(s, "version=0.02", "version=0.03");
                      },
                      false},
        StatementCase{"upper-case signature",
                      [](const auto& s, const auto&, const auto&) {
                        std::string upper = s;
                        const auto at = upper.find("signature=") + 10;
                        for (auto i = at; i < upper.size(); ++i) upper[i] = std::toupper(upper[i]);
                        return upper;
                      },
                      false},
        StatementCase{"LF line ends",
                      [](const auto& s, const auto&, const auto&) {
                        return std::regex_replace(s, std::regex("\r\n"), "\n");
                      },
                      false},
        StatementCase{"trailing bytes",
                      [](const auto& s, const auto&, const auto&) { return s + "\r\n"; }, false},
        StatementCase{
            "no final line end",
            [](const auto& s, const auto&, const auto&) { return s.substr(0, s.size() - 2); },
            false},
        StatementCase{"an extra line",
                      [](const auto& s, const auto&, const auto&) {
                        return Replace(s, "machine=x64\r\n", "machine=x64\r\nextra=1\r\n");
                      },
                      false},
        StatementCase{"two lines swapped",
                      [](const auto& s, const auto&, const auto&) {
                        return Replace(s, "version=0.02\r\nmachine=x64",
                                       "machine=x64\r\nversion=0.02");
                      },
                      false},
        StatementCase{"the raw 64 bytes of old",
                      [](const auto&, const auto&, const auto&) { return std::string(64, 's'); },
                      false},
        StatementCase{
            "larger than 4 KiB",
            [](const auto& s, const auto&, const auto&) { return s + std::string(4096, ' '); },
            false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(Publisher, SignStatesEachFilesNameVersionMachineSizeAndHash) {
  const std::vector<std::pair<std::string, std::string>> files{
      {"empty.txt", ""},
      {"说明.txt", "升级"},
      {"large.bin", RandomBytes(200 * 1024 + 3, 1)},
      {"old.exe", fixtures::FakeExecutable(0x014C)}};
  std::vector<std::string> args{"sign", "--key", KeyFile(), "--version", "0.10"};
  for (const auto& [name, content] : files) {
    WriteFile(folder_ / name, content);
    args.push_back((folder_ / name).string());
  }
  RunCommand(args);
  for (const auto& [name, content] : files) {
    const ReleaseFacts facts = ReadStatement(folder_ / (name + ".sig"));
    EXPECT_EQ(facts.name, EncodeGbk(name));
    EXPECT_EQ(facts.version, "0.10");
    EXPECT_EQ(facts.machine, name == "old.exe" ? "x86" : "any");
    EXPECT_EQ(facts.bytes, content.size());
    EXPECT_EQ(facts.sha256, Sha256HexOfFile(folder_ / name));
  }
  EXPECT_THROW(RunCommand({"sign", "--key", KeyFile(), "--version", "0.10", "--machine", "x64",
                           (folder_ / "old.exe").string()}),
               std::invalid_argument);
}

TEST_F(Publisher, SigningRefusesKeysThatAreNoPrivateP256Key) {
  WriteFile(folder_ / "garbage.key",
            "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  const Pkey p384(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"));
  const std::unique_ptr<FILE, Freer<std::fclose>> file(
      std::fopen((folder_ / "p384.key").c_str(), "w"));
  ASSERT_EQ(PEM_write_PrivateKey(file.get(), p384.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
  std::fflush(file.get());
  for (const char* name : {"missing.key", "garbage.key", "p384.key", "keys/release.pub"}) {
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

TEST_F(Publisher, PackageHoldsTheFilesAndTheStatedExecutableAndIsStated) {
  const std::string executable =
      fixtures::FakeExecutable(0x8664, "0.02") + RandomBytes(150 * 1024, 2);
  const std::string readme = std::string(5000, 'x') + "说明";
  const std::string data = RandomBytes(70 * 1024 + 1, 3);
  WriteFile(folder_ / "Talvoren.exe", executable);
  WriteFile(folder_ / "说明.txt", readme);
  WriteFile(folder_ / "data.bin", data);
  const std::filesystem::path package = folder_ / "talvoren-0.02.zip";
  RunCommand({"package", "--key", KeyFile(), "--version", "0.02", "--out", package.string(),
              "--exe", (folder_ / "Talvoren.exe").string(), (folder_ / "说明.txt").string(),
              (folder_ / "data.bin").string()});

  EXPECT_EQ(ReadWithPython(folder_, package),
            "8 " + hex::Lower(EncodeGbk("说明.txt")) + "\n8 " + hex::Lower("data.bin") + "\n8 " +
                hex::Lower("Quorvane.tmp") + "\n8 " + hex::Lower("Quorvane.tmp.sig") + "\n");
  EXPECT_TRUE(ReadFile(folder_ / "out" / "0") == readme);
  EXPECT_TRUE(ReadFile(folder_ / "out" / "1") == data);
  EXPECT_TRUE(ReadFile(folder_ / "out" / "2") == executable);
  EXPECT_EQ(ReadStatement(folder_ / "out" / "3"),
            (ReleaseFacts{"Quorvane.tmp", "0.02", "x64", executable.size(),
                          Sha256HexOfFile(folder_ / "Talvoren.exe")}));
  EXPECT_EQ(ReadStatement(package.string() + ".sig"),
            (ReleaseFacts{"talvoren-0.02.zip", "0.02", "x64", std::filesystem::file_size(package),
                          Sha256HexOfFile(package)}));
}

TEST_F(Publisher, ReleaseNamesThePackageByVersionAndMachine) {
  WriteFile(folder_ / "Talvoren.exe", fixtures::FakeExecutable(0x014C, "0.10"));
  RunCommand({"release", "--key", KeyFile(), "--exe", (folder_ / "Talvoren.exe").string(),
              "--version", "0.10", "--machine", "x86", "--out", (folder_ / "out").string()});
  const std::filesystem::path package = folder_ / "out" / "talvoren-0.10-x86.zip";
  const ReleaseFacts facts = ReadStatement(package.string() + ".sig");
  EXPECT_EQ(facts.name, "talvoren-0.10-x86.zip");
  EXPECT_EQ(facts.machine, "x86");
  EXPECT_EQ(facts.version, "0.10");
  EXPECT_EQ(facts.bytes, std::filesystem::file_size(package));
}

struct ExecutableRefusal {
  const char* what;
  std::string executable;
  std::vector<std::string> options;
};

class ReleaseRefusesAnExecutable : public Publisher,
                                   public ::testing::WithParamInterface<ExecutableRefusal> {};

TEST_P(ReleaseRefusesAnExecutable, ThatSaysOtherwise) {
  WriteFile(folder_ / "Talvoren.exe", GetParam().executable);
  std::vector<std::string> args{"release",
                                "--key",
                                KeyFile(),
                                "--exe",
                                (folder_ / "Talvoren.exe").string(),
                                "--out",
                                (folder_ / "out").string()};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  EXPECT_THROW(RunCommand(args), std::invalid_argument) << GetParam().what;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "out")) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReleaseRefusesAnExecutable,
    ::testing::Values(ExecutableRefusal{"64-bit named x86",
                                        fixtures::FakeExecutable(0x8664),
                                        {"--version", "0.02", "--machine", "x86"}},
                      ExecutableRefusal{"32-bit named x64",
                                        fixtures::FakeExecutable(0x014C),
                                        {"--version", "0.02", "--machine", "x64"}},
                      ExecutableRefusal{"another version inside",
                                        fixtures::FakeExecutable(0x8664, "0.02"),
                                        {"--version", "0.03", "--machine", "x64"}},
                      ExecutableRefusal{"no executable",
                                        "MZ not really",
                                        {"--version", "0.02", "--machine", "x64"}},
                      ExecutableRefusal{"ARM64",
                                        fixtures::FakeExecutable(0xAA64),
                                        {"--version", "0.02", "--machine", "x64"}},
                      ExecutableRefusal{"machine any",
                                        fixtures::FakeExecutable(0x8664),
                                        {"--version", "0.02", "--machine", "any"}},
                      ExecutableRefusal{"version not in hundredths",
                                        fixtures::FakeExecutable(0x8664),
                                        {"--version", "0.2", "--machine", "x64"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(Publisher, PackageRefusesNamesThatWouldCollideAndLeavesNoArchive) {
  WriteFile(folder_ / "Talvoren.exe", fixtures::FakeExecutable(0x8664));
  WriteFile(folder_ / "quorvane.TMP", "clash on Windows");
  const std::filesystem::path package = folder_ / "p.zip";
  const std::string exe = (folder_ / "Talvoren.exe").string();
  EXPECT_THROW(RunCommand({"package", "--key", KeyFile(), "--version", "0.02", "--out",
                           package.string(), "--exe", exe, (folder_ / "quorvane.TMP").string()}),
               std::runtime_error);
  EXPECT_THROW(RunCommand({"package", "--key", KeyFile(), "--version", "0.02", "--out",
                           package.string(), "--exe", exe, (folder_ / "missing.txt").string()}),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(package));
  EXPECT_FALSE(std::filesystem::exists(package.string() + ".sig"));
}

// The whole way with the commands: a release made offline, published with
// the list key alone; the release key is refused as list key.
TEST_F(Publisher, PublishListsTheReleaseSignedWithTheListKey) {
  const std::string keys = (folder_ / "keys").string();
  const std::string listHex = RunCommand({"keygen", "--role", "list", "--out", keys});
  WriteFile(folder_ / "Talvoren.exe", fixtures::FakeExecutable(0x8664, "0.02"));
  const std::string update = (folder_ / "update").string();
  RunCommand({"release", "--key", KeyFile(), "--exe", (folder_ / "Talvoren.exe").string(),
              "--version", "0.02", "--machine", "x64", "--out", update});
  const std::vector<std::string> publish{"publish",
                                         "--update-dir",
                                         update,
                                         "--packages-url",
                                         "http://127.0.0.1:8640/drelmont/packages/",
                                         "--release-pub",
                                         keys + "/release.pub"};
  auto withKey = [&](const std::string& key) {
    std::vector<std::string> args = publish;
    args.insert(args.end(), {"--key", key});
    return args;
  };
  EXPECT_THROW(RunCommand(withKey(KeyFile())), std::invalid_argument);
  EXPECT_NE(RunCommand(withKey(keys + "/list.key")).find("published serial "), std::string::npos);
  const Publication publication =
      ParsePublication(ReadFile(folder_ / "update" / std::string(kPublicationFile)));
  EXPECT_TRUE(Verifies(kListTag + publication.list, publication.signature,
                       listHex.substr(0, listHex.size() - 1)));
  EXPECT_NE(publication.list.find("[talvoren-0.02-x64.zip]\r\n"), std::string::npos);
  EXPECT_NE(publication.list.find(
                "URL=http://127.0.0.1:8640/drelmont/packages/talvoren-0.02-x64.zip\r\n"),
            std::string::npos);
  EXPECT_NE(publication.list.find("Version=0.02\r\nMachine=x64\r\n"), std::string::npos);
}

class RefusesPublishCommandLine : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(RefusesPublishCommandLine, AsUsage) {
  EXPECT_THROW(RunCommand(GetParam()), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusesPublishCommandLine,
    ::testing::Values(
        std::vector<std::string>{"keygen"}, std::vector<std::string>{"keygen", "--out"},
        std::vector<std::string>{"keygen", "--out", "d"},
        std::vector<std::string>{"keygen", "--role", "both", "--out", "d"},
        std::vector<std::string>{"keygen", "--role", "list", "--out", "d", "extra"},
        std::vector<std::string>{"sign", "--key", "k", "--version", "0.02"},
        std::vector<std::string>{"sign", "--key", "k", "f"},
        std::vector<std::string>{"sign", "--key", "k", "--version", "1", "f"},
        std::vector<std::string>{"sign", "--verbose", "f"},
        std::vector<std::string>{"package", "--key", "k", "--version", "0.02", "f"},
        std::vector<std::string>{"package", "--key", "k", "--version", "0.02", "--out", "p.zip"},
        std::vector<std::string>{"release", "--key", "k", "--exe", "e", "--out", "d", "--version",
                                 "0.02"},
        std::vector<std::string>{"publish", "--key", "k", "--update-dir", "d", "--release-pub",
                                 "r"},
        std::vector<std::string>{"publish", "--key", "k", "--update-dir", "d", "--packages-url",
                                 "u", "--release-pub", "r", "--expiry-days", "0"}));

}  // namespace
}  // namespace service
