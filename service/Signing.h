#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct evp_pkey_st;  // OpenSSL's EVP_PKEY

namespace service {

// The publisher's key pair: ECDSA on P-256. A file F is signed by F + ".sig",
// the raw signature (r then s, 32 bytes each, big-endian) over the SHA-256 of
// F. The public key is written as the uncompressed point in hex: "04", X, Y.

inline constexpr const char* kPrivateKeyFile = "publisher.key";
inline constexpr const char* kPublicKeyFile = "publisher.pub";

using RawSignature = std::array<unsigned char, 64>;

// Makes a key pair in `directory` (created when missing): publisher.key, the
// private key as PEM, created with mode 0600, and publisher.pub, the public
// key in hex on one line. Returns the public key in hex. Throws
// std::runtime_error when either file exists already, and leaves it alone.
std::string GenerateKeyPair(const std::filesystem::path& directory);

// A private key loaded from a PEM file.
class SigningKey {
 public:
  // Throws std::runtime_error when the file cannot be read or holds no
  // private P-256 key.
  explicit SigningKey(const std::filesystem::path& pemFile);
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::string PublicKeyHex() const;

  // The signature of the file's content. Throws std::runtime_error when the
  // file cannot be read.
  RawSignature Sign(const std::filesystem::path& file) const;

  // The signature of bytes in memory.
  RawSignature SignBytes(std::string_view bytes) const;

  // Writes the file's signature to file + ".sig", replacing one there.
  void SignFile(const std::filesystem::path& file) const;

 private:
  struct KeyFree {
    void operator()(evp_pkey_st* key) const;
  };
  std::unique_ptr<evp_pkey_st, KeyFree> key_;
};

// The SHA-256 of the file's content in lower-case hex. Throws
// std::runtime_error when the file cannot be read.
std::string Sha256HexOfFile(const std::filesystem::path& file);

// The path of a file's signature: the file's path + ".sig".
std::filesystem::path SignaturePath(const std::filesystem::path& file);

}  // namespace service
