#include "update/Signature.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "base/Hex.h"
#include "dialogs/Saveiniset.h"
#include "update/ByteFile.h"
#include "update/ListRules.h"

namespace {

constexpr size_t kCoordinateBytes = 32;
constexpr size_t kSignatureBytes = 2 * kCoordinateBytes;
constexpr size_t kDigestBytes = 32;

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, kDigestBytes>;

struct AlgorithmCloser {
    void operator()(BCRYPT_ALG_HANDLE handle) const { BCryptCloseAlgorithmProvider(handle, 0); }
};
struct HashDestroyer {
    void operator()(BCRYPT_HASH_HANDLE handle) const { BCryptDestroyHash(handle); }
};
struct KeyDestroyer {
    void operator()(BCRYPT_KEY_HANDLE handle) const { BCryptDestroyKey(handle); }
};
using Algorithm = std::unique_ptr<std::remove_pointer_t<BCRYPT_ALG_HANDLE>, AlgorithmCloser>;
using Hash = std::unique_ptr<std::remove_pointer_t<BCRYPT_HASH_HANDLE>, HashDestroyer>;
using Key = std::unique_ptr<std::remove_pointer_t<BCRYPT_KEY_HANDLE>, KeyDestroyer>;

Algorithm OpenAlgorithm(LPCWSTR id) {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, id, nullptr, 0))) return nullptr;
    return Algorithm(handle);
}

int HexDigitValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

std::optional<Bytes> DecodeHex(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    Bytes bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = HexDigitValue(hex[i]);
        int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

// The key as CNG imports it: the blob header, then X and Y.
std::optional<Bytes> PublicKeyBlob(const std::string& publicKeyHex) {
    std::optional<Bytes> point = DecodeHex(publicKeyHex);
    if (!point || point->size() != 1 + kSignatureBytes || point->front() != 0x04)
        return std::nullopt;
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(kCoordinateBytes)};
    Bytes blob(sizeof header);
    std::memcpy(blob.data(), &header, sizeof header);
    blob.insert(blob.end(), point->begin() + 1, point->end());
    return blob;
}

std::optional<Bytes> ReadSignature(const std::string& path) {
    const std::unique_ptr<ByteSource> in = OpenFileSource(path);
    if (!in || in->Size() != kSignatureBytes) return std::nullopt;
    Bytes signature(kSignatureBytes);
    if (!in->ReadAt(0, signature.data(), signature.size())) return std::nullopt;
    return signature;
}

// Feeds the hash through `read` (which fills a buffer and returns the count, 0 at the end, or
// nothing on a read error).
template <typename Read>
std::optional<Digest> Sha256Of(Read read) {
    Algorithm algorithm = OpenAlgorithm(BCRYPT_SHA256_ALGORITHM);
    if (!algorithm) return std::nullopt;
    BCRYPT_HASH_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm.get(), &handle, nullptr, 0, nullptr, 0, 0)))
        return std::nullopt;
    Hash hash(handle);
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        std::optional<size_t> count = read(buffer);
        if (!count) return std::nullopt;
        if (*count == 0) break;
        if (!BCRYPT_SUCCESS(BCryptHashData(hash.get(), reinterpret_cast<PUCHAR>(buffer.data()),
                                           static_cast<ULONG>(*count), 0)))
            return std::nullopt;
    }
    Digest digest;
    if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest.data(), digest.size(), 0)))
        return std::nullopt;
    return digest;
}

std::optional<Digest> Sha256OfFile(const std::string& path) {
    const std::unique_ptr<ByteSource> in = OpenFileSource(path);
    if (!in) return std::nullopt;
    std::uint64_t offset = 0;
    return Sha256Of([&](std::vector<char>& buffer) -> std::optional<size_t> {
        const auto count =
            static_cast<size_t>(std::min<std::uint64_t>(buffer.size(), in->Size() - offset));
        if (!in->ReadAt(offset, buffer.data(), count)) return std::nullopt;
        offset += count;
        return count;
    });
}

std::optional<Digest> Sha256OfBytes(const std::string& bytes) {
    size_t offset = 0;
    return Sha256Of([&](std::vector<char>& buffer) -> std::optional<size_t> {
        const size_t count = std::min(buffer.size(), bytes.size() - offset);
        std::memcpy(buffer.data(), bytes.data() + offset, count);
        offset += count;
        return count;
    });
}

// By value: the calls take non-const buffers.
bool VerifyDigest(Digest digest, Bytes signature, Bytes keyBlob) {
    Algorithm algorithm = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!algorithm) return false;
    BCRYPT_KEY_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB,
                                            &handle, keyBlob.data(), keyBlob.size(), 0)))
        return false;
    Key key(handle);
    return BCRYPT_SUCCESS(BCryptVerifySignature(key.get(), nullptr, digest.data(), digest.size(),
                                                signature.data(), signature.size(), 0));
}

// True when any of the comma-separated keys verifies the signature over the digest.
bool VerifyWithAnyKey(const Digest& digest, const Bytes& signature, const std::string& publicKeys) {
    for (const std::string& key : PublisherKeys(publicKeys)) {
        std::optional<Bytes> keyBlob = PublicKeyBlob(key);
        if (keyBlob && VerifyDigest(digest, signature, std::move(*keyBlob))) return true;
    }
    return false;
}

}  // namespace

bool VerifyFileSignature(const std::string& path, const std::string& signaturePath,
                         const std::string& publicKeys) {
    try {
        std::optional<Bytes> signature = ReadSignature(signaturePath);
        if (!signature) return false;
        std::optional<Digest> digest = Sha256OfFile(path);
        return digest && VerifyWithAnyKey(*digest, *signature, publicKeys);
    } catch (...) {  // out of memory: the file is not trusted
        return false;
    }
}

bool VerifyPublisherSignature(const std::string& path) {
    return VerifyFileSignature(path, path + ".sig", Servers().PublisherCertificate);
}

bool VerifyPublisherSignatureOfBytes(const std::string& bytes, const std::string& signature) {
    try {
        if (signature.size() != kSignatureBytes) return false;
        std::optional<Digest> digest = Sha256OfBytes(bytes);
        return digest && VerifyWithAnyKey(*digest, Bytes(signature.begin(), signature.end()),
                                          Servers().PublisherCertificate);
    } catch (...) {  // out of memory: the bytes are not trusted
        return false;
    }
}

std::string Sha256Hex(const std::string& bytes) {
    std::optional<Digest> digest = Sha256OfBytes(bytes);
    if (!digest) throw std::runtime_error("SHA-256 failed");
    return hex::Lower(
        std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size()));
}
