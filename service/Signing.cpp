/*
 * Makes P-256 key pairs, signs and verifies bytes with ECDSA over SHA-256, and hashes files, all
 * through OpenSSL. What is signed is the role's tag followed by the bytes, so SigningKey::Sign and
 * VerifySignature must feed both in the same order. Callers see a signature as the raw numbers r
 * and s and a public key as a point in hex; RawFromDer and DerOfRaw translate to and from the DER
 * that OpenSSL uses. Signing and key handling throw on failure, while VerifySignature answers
 * false to malformed keys and signatures.
 */
#include "service/Signing.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/Hex.h"
#include "service/Freer.h"

namespace service {
namespace {

using Bio = std::unique_ptr<BIO, Freer<BIO_free_all>>;
using Bignum = std::unique_ptr<BIGNUM, Freer<BN_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX_free>>;
using EcdsaSignature = std::unique_ptr<ECDSA_SIG, Freer<ECDSA_SIG_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX_free>>;

// Bytes in one P-256 number, be it a point's coordinate or a signature's r or s. A raw signature
// is thus 64 bytes and a point 1 + 2 * 32 = 65.
constexpr std::size_t kCoordinateSize = 32;

// OpenSSL's reason for the failure is added; it never holds key material.
[[noreturn]] void Fail(const std::string& what) {
  // The reason is fetched before the queue is cleared, and clearing keeps it from turning up in a
  // later, unrelated failure. It is null when OpenSSL recorded nothing it can name.
  const char* reason = ERR_reason_error_string(ERR_peek_last_error());
  ERR_clear_error();
  throw std::runtime_error(reason ? what + ": " + reason : what);
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
  return hex::Lower(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

// Writes `number` as `kCoordinateSize` big-endian bytes at `out`.
void PutCoordinate(const BIGNUM* number, unsigned char* out) {
  // Pads with zero bytes on the left, so that the number 5 becomes 31 zero bytes and 0x05. Without
  // the fixed width a small number would shift whatever follows it.
  if (BN_bn2binpad(number, out, kCoordinateSize) != static_cast<int>(kCoordinateSize)) {
    Fail("a number does not fit in 32 bytes");
  }
}

Bignum Parameter(const EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  // Given a null pointer, OpenSSL allocates the number itself, and the caller has to free it.
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) Fail("the key lacks its public point");
  return Bignum(number);
}

std::string PublicPointHex(const EVP_PKEY* key) {
  // The leading 0x04 marks an uncompressed point, with X and then Y in full after it: 65 bytes, or
  // 130 hex digits.
  std::array<unsigned char, 1 + 2 * kCoordinateSize> point{0x04};
  PutCoordinate(Parameter(key, OSSL_PKEY_PARAM_EC_PUB_X).get(), point.data() + 1);
  PutCoordinate(Parameter(key, OSSL_PKEY_PARAM_EC_PUB_Y).get(), point.data() + 1 + kCoordinateSize);
  return Hex(point.data(), point.size());
}

// A key of another type fails the first test and an EC key on another curve the last. OpenSSL
// reports the curve as prime256v1 even though GenerateKeyPair asks for it as P-256.
bool IsP256(const EVP_PKEY* key) {
  std::array<char, 64> group{};
  std::size_t length = 0;
  return EVP_PKEY_is_a(key, "EC") &&
         EVP_PKEY_get_group_name(key, group.data(), group.size(), &length) == 1 &&
         std::string_view(group.data(), length) == "prime256v1";
}

// A new file that must not exist yet, as a BIO that owns its descriptor.
Bio CreateExclusive(const std::filesystem::path& file, mode_t mode) {
  // O_EXCL makes the check and the creation one step, so a file that appears after GenerateKeyPair
  // has looked is still not overwritten. The mode applies from creation on, so a private key is at
  // no moment open to others.
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (descriptor < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot create " + file.string());
  }
  Bio bio(BIO_new_fd(descriptor, BIO_CLOSE));
  // Until a BIO exists nothing owns the descriptor, so it is closed by hand.
  if (!bio) {
    ::close(descriptor);
    Fail("cannot write " + file.string());
  }
  return bio;
}

void WritePrivateKey(const EVP_PKEY* key, const std::filesystem::path& file) {
  const Bio bio = CreateExclusive(file, 0600);
  // No cipher is given, so the PEM is unencrypted: SigningKey can load it without a pass phrase,
  // and the file mode alone protects it. The flush is checked too, as a write error may show only
  // there.
  if (PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      BIO_flush(bio.get()) != 1) {
    Fail("cannot write " + file.string());
  }
}

void WritePublicKey(const std::string& publicHex, const std::filesystem::path& file) {
  const Bio bio = CreateExclusive(file, 0644);
  const std::string line = publicHex + "\n";
  if (BIO_write(bio.get(), line.data(), static_cast<int>(line.size())) !=
          static_cast<int>(line.size()) ||
      BIO_flush(bio.get()) != 1) {
    Fail("cannot write " + file.string());
  }
}

// Never asks on the terminal: a key protected by a pass phrase is refused.
int NoPassphrase(char*, int, int, void*) { return 0; }

// DER integers vary in length, since leading zero bytes are dropped and a zero is put before a
// high first bit. The raw form has fixed places: r in bytes 0 to 31, s in bytes 32 to 63.
RawSignature RawFromDer(const std::vector<unsigned char>& der) {
  const unsigned char* cursor = der.data();
  const EcdsaSignature signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
  if (!signature) Fail("cannot read the signature");
  RawSignature raw{};
  PutCoordinate(ECDSA_SIG_get0_r(signature.get()), raw.data());
  PutCoordinate(ECDSA_SIG_get0_s(signature.get()), raw.data() + kCoordinateSize);
  return raw;
}

// Takes digits of either case; "4f" gives 4 * 16 + 15 = 79. An odd length or any other character
// gives nullopt, but an empty string gives an empty vector.
std::optional<std::vector<unsigned char>> BytesOfHex(std::string_view hex) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return bytes;
}

// Null when the bytes are no point of P-256.
Pkey PublicKeyOfPoint(std::vector<unsigned char> point) {
  char group[] = "prime256v1";
  // The parameters only point at group and point, so both must live until EVP_PKEY_fromdata has
  // returned.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end()};
  const PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY,
                        const_cast<OSSL_PARAM*>(params)) != 1) {
    // A bad key is an ordinary answer here, so its errors must not stay queued for a later Fail to
    // report.
    ERR_clear_error();
    return nullptr;
  }
  return Pkey(key);
}

// Empty when the numbers cannot be taken.
std::vector<unsigned char> DerOfRaw(std::string_view raw) {
  // Reads 64 bytes without looking at the size; the caller must have checked it, as
  // VerifySignature does.
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  EcdsaSignature signature(ECDSA_SIG_new());
  Bignum r(BN_bin2bn(bytes, kCoordinateSize, nullptr));
  Bignum s(BN_bin2bn(bytes + kCoordinateSize, kCoordinateSize, nullptr));
  if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1) return {};
  // After a successful ECDSA_SIG_set0 the signature owns both numbers, and keeping them here would
  // free them twice. On failure it takes neither, so they are released only now.
  r.release();
  s.release();
  // A null pointer makes i2d_ECDSA_SIG allocate the buffer, which has to go back through
  // OPENSSL_free.
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(signature.get(), &der);
  if (length <= 0) return {};
  std::vector<unsigned char> out(der, der + length);
  OPENSSL_free(der);
  return out;
}

// A private key that group or others may read or write is no longer the publisher's alone.
void RefuseKeyOpenToOthers(const std::filesystem::path& pemFile) {
  struct stat status {};
  if (::stat(pemFile.c_str(), &status) != 0) return;  // reading it will fail with its own reason
  // 077 covers every permission bit of group and others: 0600 and 0400 pass, while 0640 leaves 040
  // and is refused.
  if ((status.st_mode & 077) == 0) return;
  char mode[8];
  // The mask drops the file type, so that a regular file's 0100640 is shown as 0640.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  throw std::runtime_error(pemFile.string() + " may be used by other users (mode " + mode +
                           "); refused: make it readable by its owner alone (chmod 600)");
}

}  // namespace

// The tag binds a signature to its role: one made for a list does not verify as one for a release,
// even over the same bytes. Changing a tag invalidates every signature made with it.
std::string_view RoleTag(SignatureRole role) {
  return role == SignatureRole::kList ? "talvoren-list-v1\n" : "talvoren-release-v1\n";
}

std::string_view RoleName(SignatureRole role) {
  return role == SignatureRole::kList ? "list" : "release";
}

SignatureRole ParseRole(std::string_view name) {
  // The names come from RoleName, so the two cannot drift apart, but a new role must also be added
  // to this list.
  for (const SignatureRole role : {SignatureRole::kList, SignatureRole::kRelease}) {
    if (name == RoleName(role)) return role;
  }
  throw std::invalid_argument("no key role \"" + std::string(name) + "\"; use list or release");
}

std::string GenerateKeyPair(const std::filesystem::path& directory, SignatureRole role) {
  std::filesystem::create_directories(directory);
  const std::string name(RoleName(role));
  const std::filesystem::path privateFile = directory / (name + ".key");
  const std::filesystem::path publicFile = directory / (name + ".pub");
  // Both names are checked before anything is written, so an existing half of a pair stops the
  // whole step. symlink_status does not follow links, so even a dangling link counts as existing.
  for (const auto& file : {privateFile, publicFile}) {
    if (std::filesystem::exists(std::filesystem::symlink_status(file))) {
      throw std::runtime_error(file.string() + " exists already; it is left as it is");
    }
  }
  const Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) Fail("cannot make a P-256 key");
  // Taken before the first file is created, so that a failure here leaves nothing on disk.
  const std::string publicHex = PublicPointHex(key.get());
  WritePrivateKey(key.get(), privateFile);
  try {
    WritePublicKey(publicHex, publicFile);
  } catch (...) {
    // A private key without its public half would only block the next try.
    std::filesystem::remove(privateFile);
    throw;
  }
  return publicHex;
}

void SigningKey::KeyFree::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

SigningKey::SigningKey(const std::filesystem::path& pemFile) {
  // Comes before the key is read, so a key open to others is refused whatever the file holds.
  RefuseKeyOpenToOthers(pemFile);
  const Bio bio(BIO_new_file(pemFile.c_str(), "r"));
  if (!bio) Fail("cannot read the key file " + pemFile.string());
  key_.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
  if (!key_) Fail(pemFile.string() + " holds no private key without pass phrase");
  if (!IsP256(key_.get())) throw std::runtime_error(pemFile.string() + " is no P-256 key");
}

SigningKey::~SigningKey() = default;

std::string SigningKey::PublicKeyHex() const { return PublicPointHex(key_.get()); }

RawSignature SigningKey::Sign(SignatureRole role, std::string_view bytes) const {
  const std::string_view tag = RoleTag(role);
  const DigestContext context(EVP_MD_CTX_new());
  std::size_t length = 0;
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
      EVP_DigestSignUpdate(context.get(), tag.data(), tag.size()) != 1 ||
      EVP_DigestSignUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestSignFinal(context.get(), nullptr, &length) != 1) {
    Fail("cannot sign");
  }
  std::vector<unsigned char> der(length);
  if (EVP_DigestSignFinal(context.get(), der.data(), &length) != 1) Fail("cannot sign");
  // The first EVP_DigestSignFinal, without a buffer, gave only the largest possible length. The
  // second sets the real one, and the unused tail is cut off.
  der.resize(length);
  return RawFromDer(der);
}

bool VerifySignature(SignatureRole role, std::string_view bytes, std::string_view signature,
                     std::string_view publicHex) {
  const auto point = BytesOfHex(publicHex);
  // The size check must precede DerOfRaw, which reads all 64 bytes unasked.
  if (!point || signature.size() != 2 * kCoordinateSize) return false;
  const Pkey key = PublicKeyOfPoint(*point);
  const auto der = DerOfRaw(signature);
  const std::string_view tag = RoleTag(role);
  const DigestContext context(EVP_MD_CTX_new());
  // Each result is compared with 1, because OpenSSL may report an error as a negative number,
  // which a plain truth test would take for success.
  const bool valid =
      key && !der.empty() && context &&
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
      EVP_DigestVerifyUpdate(context.get(), tag.data(), tag.size()) == 1 &&
      EVP_DigestVerifyUpdate(context.get(), bytes.data(), bytes.size()) == 1 &&
      EVP_DigestVerifyFinal(context.get(), der.data(), der.size()) == 1;
  // A failed verification may leave entries in the thread's error queue, which a later Fail would
  // give as its own reason.
  ERR_clear_error();
  return valid;
}

std::string Sha256HexOfFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  const DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    Fail("cannot start a hash");
  }
  std::vector<char> buffer(64 * 1024);
  // The last read usually comes up short and sets the fail bit, yet its bytes still count, hence
  // the gcount test. A file of 100000 bytes is hashed as 65536 and then 34464; the next read
  // yields 0 and ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // The loop ends alike at the end of the file and on a read error; only bad() tells them apart,
  // so that no hash of a partly read file is returned.
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1) Fail("cannot hash");
  // The buffer has room for OpenSSL's largest digest; size is 32 for SHA-256, which gives 64 hex
  // digits.
  return Hex(digest.data(), size);
}

std::filesystem::path SignaturePath(const std::filesystem::path& file) {
  // Appends to the full name and keeps the extension: "a.zip" becomes "a.zip.sig".
  return file.string() + ".sig";
}

}  // namespace service
