#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct evp_pkey_st;  // OpenSSL's EVP_PKEY

namespace service {

// The publisher's key pairs: ECDSA on P-256, signatures raw (r then s, 32
// bytes each, big-endian) over SHA-256(role tag || content). The tag keeps the
// roles apart: a signature made for one role never verifies as the other.
// The public key is written as the uncompressed point in hex: "04", X, Y.

enum class SignatureRole {
  kList,     // the update list; the online key, held by whoever publishes the list
  kRelease,  // release statements; the offline key, never on the server
};

// The tag signed ahead of the content: "talvoren-list-v1\n" or
// "talvoren-release-v1\n".
std::string_view RoleTag(SignatureRole role);

// "list" or "release", which also names the role's key files.
std::string_view RoleName(SignatureRole role);

// The role named "list" or "release". Throws std::invalid_argument otherwise.
SignatureRole ParseRole(std::string_view name);

using RawSignature = std::array<unsigned char, 64>;

// Makes a key pair of `role` in `directory` (created when missing): NAME.key,
// the private key as PEM, created with mode 0600, and NAME.pub, the public key
// in hex on one line, NAME being RoleName(role). Returns the public key in hex.
// Throws std::runtime_error when either file exists already, and leaves it alone.
std::string GenerateKeyPair(const std::filesystem::path& directory, SignatureRole role);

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

  // The signature of `bytes` in `role`: over SHA-256(RoleTag(role) || bytes).
  RawSignature Sign(SignatureRole role, std::string_view bytes) const;

 private:
  struct KeyFree {
    void operator()(evp_pkey_st* key) const;
  };
  std::unique_ptr<evp_pkey_st, KeyFree> key_;
};

// Whether `signature` (64 raw bytes) is one of `bytes` in `role` by the key
// whose public point is `publicHex`. A malformed key or signature is false.
bool VerifySignature(SignatureRole role, std::string_view bytes, std::string_view signature,
                     std::string_view publicHex);

// The SHA-256 of the file's content in lower-case hex. Throws
// std::runtime_error when the file cannot be read.
std::string Sha256HexOfFile(const std::filesystem::path& file);

// The path of a file's signature: the file's path + ".sig".
std::filesystem::path SignaturePath(const std::filesystem::path& file);

}  // namespace service
