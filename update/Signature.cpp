/*
 * Checks ECDSA P-256 signatures through CNG and computes SHA-256 digests. A check hashes the
 * role's tag followed by the content, then tries that digest against one key after another until
 * one verifies. The keys for lists and for releases are gathered from string resources and a
 * setting. A release statement is parsed first and then checked over its own signed text, and a
 * file is measured against its statement only once that signature holds. Hash failures travel as
 * exceptions, which the role check and the file check turn into a refusal.
 */
#include "update/Signature.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "base/Hex.h"
#include "res/KeyStrings.h"
#include "settings/Settings.h"
#include "win/ByteFile.h"

namespace {

// P-256 works with 256-bit numbers, so a coordinate and each half of a signature take 32 bytes. X
// with Y comes to 64 bytes just as r with s does, which is why kSignatureBytes also sizes the
// point in PublicKeyBlob.
constexpr size_t kCoordinateBytes = 32;
constexpr size_t kSignatureBytes = 2 * kCoordinateBytes;
constexpr size_t kDigestBytes = 32;
constexpr size_t kReadPiece = 64 * 1024;
// LoadStringA cuts longer text to fit the buffer, so keys past this limit would not be read.
constexpr int kKeyStringLimit = 8192;

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, kDigestBytes>;

// unique_ptr calls its deleter for non-null handles only, so a failed open or import needs no
// special case in the three closers.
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
using HashHandle = std::unique_ptr<std::remove_pointer_t<BCRYPT_HASH_HANDLE>, HashDestroyer>;
using Key = std::unique_ptr<std::remove_pointer_t<BCRYPT_KEY_HANDLE>, KeyDestroyer>;

// Null instead of an exception, so that the caller chooses: Sha256 throws, VerifyDigest answers
// false.
Algorithm OpenAlgorithm(LPCWSTR id) {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, id, nullptr, 0))) return nullptr;
    return Algorithm(handle);
}

// A running SHA-256; throws std::runtime_error when the system's cryptography fails.
class Sha256 {
public:
    Sha256() : algorithm_(OpenAlgorithm(BCRYPT_SHA256_ALGORITHM)) {
        BCRYPT_HASH_HANDLE handle = nullptr;
        // The null object buffer leaves the allocation of the hash object's memory to CNG.
        if (!algorithm_ ||
            !BCRYPT_SUCCESS(BCryptCreateHash(algorithm_.get(), &handle, nullptr, 0, nullptr, 0, 0)))
            Fail();
        hash_.reset(handle);
    }
    void Add(std::string_view bytes) {
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        if (!BCRYPT_SUCCESS(BCryptHashData(hash_.get(), data, static_cast<ULONG>(bytes.size()), 0)))
            Fail();
    }
    // Ends the computation: the hash handle takes no further data afterwards, so one object yields
    // one digest.
    Digest Finish() {
        Digest digest;
        if (!BCRYPT_SUCCESS(BCryptFinishHash(hash_.get(), digest.data(), digest.size(), 0))) Fail();
        return digest;
    }

private:
    [[noreturn]] static void Fail() { throw std::runtime_error("SHA-256 failed"); }
    // Members are destroyed in reverse order, so the hash goes before the provider it was created
    // from; keep this order of declaration.
    Algorithm algorithm_;
    HashHandle hash_;
};

// The pieces are hashed as one stream without a separator: "ab" and "c" give the same digest as
// "abc". The role tag can thus precede the content without copying it.
Digest Sha256Of(std::initializer_list<std::string_view> pieces) {
    Sha256 hash;
    for (const std::string_view piece : pieces) hash.Add(piece);
    return hash.Finish();
}

int HexDigitValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// Two digits make a byte: "4f" gives 4 * 16 + 15 = 79. An odd length or one bad digit refuses the
// whole text.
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
    // A point has 1 + 64 = 65 bytes, so 130 hex digits. The size is tested before front(), which
    // must not be called on an empty vector.
    std::optional<Bytes> point = DecodeHex(publicKeyHex);
    if (!point || point->size() != 1 + kSignatureBytes || point->front() != 0x04)
        return std::nullopt;
    // The header's length field counts one coordinate, not both. The leading 04 is dropped below
    // because the blob has no place for it.
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(kCoordinateBytes)};
    Bytes blob(sizeof header);
    std::memcpy(blob.data(), &header, sizeof header);
    blob.insert(blob.end(), point->begin() + 1, point->end());
    return blob;
}

// By value: the calls take non-const buffers.
bool VerifyDigest(Digest digest, Bytes signature, Bytes keyBlob) {
    Algorithm algorithm = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!algorithm) return false;
    BCRYPT_KEY_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB,
                                            &handle, keyBlob.data(), keyBlob.size(), 0)))
        return false;
    // Declared after the algorithm, so the key is destroyed before its provider is closed.
    Key key(handle);
    // ECDSA uses no padding, hence the null padding information. A wrong signature and a failing
    // call both give false.
    return BCRYPT_SUCCESS(BCryptVerifySignature(key.get(), nullptr, digest.data(), digest.size(),
                                                signature.data(), signature.size(), 0));
}

std::string ResourceString(UINT id) {
    std::string text(kKeyStringLimit, '\0');
    const int length = LoadStringA(GetModuleHandleA(nullptr), id, text.data(), kKeyStringLimit);
    // A missing resource makes LoadStringA return 0, which leaves an empty string.
    text.resize(static_cast<size_t>(std::max(length, 0)));
    return text;
}

// The whole file, or nothing when it is missing, unreadable or larger than `limit`.
std::optional<std::string> ReadSmallFile(const std::string& path, std::uint64_t limit) {
    const std::unique_ptr<ByteSource> in = OpenFileSource(path);
    // The size is tested before the buffer is allocated, so an oversized file costs no memory; a
    // file of exactly `limit` bytes is still read.
    if (!in || in->Size() > limit) return std::nullopt;
    std::string bytes(static_cast<size_t>(in->Size()), '\0');
    if (!in->ReadAt(0, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

// The file's size and SHA-256 in lower-case hex, read in pieces; nothing on a read error.
std::optional<std::pair<std::uint64_t, std::string>> SizeAndSha256OfFile(const std::string& path) {
    const std::unique_ptr<ByteSource> in = OpenFileSource(path);
    if (!in) return std::nullopt;
    Sha256 hash;
    std::string buffer(kReadPiece, '\0');
    // A file of 150000 bytes is read as 65536, 65536 and 18928 bytes. An empty file skips the loop
    // and gets the digest of no bytes.
    for (std::uint64_t offset = 0; offset < in->Size();) {
        const auto count =
            static_cast<size_t>(std::min<std::uint64_t>(buffer.size(), in->Size() - offset));
        if (!in->ReadAt(offset, buffer.data(), count)) return std::nullopt;
        hash.Add(std::string_view(buffer.data(), count));
        offset += count;
    }
    const Digest digest = hash.Finish();
    return std::pair{in->Size(), hex::Lower(std::string_view(
                                     reinterpret_cast<const char*>(digest.data()), digest.size()))};
}

}  // namespace

bool VerifyRoleSignature(SignatureRole role, std::string_view content, std::string_view signature,
                         const std::vector<std::string>& keys) {
    try {
        if (signature.size() != kSignatureBytes) return false;
        // The tag is part of what is signed: the same content under a different tag has another
        // digest.
        const Digest digest = Sha256Of({RoleTag(role), content});
        const Bytes raw(signature.begin(), signature.end());
        for (const std::string& key : keys) {
            std::optional<Bytes> keyBlob = PublicKeyBlob(key);
            // A key that gives no blob is skipped and the next one tried; an empty key list ends
            // in false.
            if (keyBlob && VerifyDigest(digest, raw, std::move(*keyBlob))) return true;
        }
        return false;
    } catch (...) {  // out of memory or a failing hash: nothing is trusted
        return false;
    }
}

TrustedKeys CurrentTrustedKeys() {
    return ReadTrustedKeys(ResourceString(IDS_RELEASE_KEYS), ResourceString(IDS_LIST_KEYS),
                           Servers().PublisherCertificate);
}

bool VerifyListSignature(const std::string& list, const std::string& signature) {
    return VerifyRoleSignature(SignatureRole::List, list, signature, CurrentTrustedKeys().list);
}

std::optional<ReleaseStatement> VerifiedReleaseStatement(std::string_view text) {
    std::optional<ReleaseStatement> statement = ParseReleaseStatement(text);
    // Signed text and signature both come out of the parsed statement, so its fields must not be
    // used before this check has passed.
    if (!statement || !VerifyRoleSignature(SignatureRole::Release, statement->signedText,
                                           statement->signature, CurrentTrustedKeys().release))
        return std::nullopt;
    return statement;
}

std::optional<ReleaseStatement> VerifiedReleaseFile(const std::string& path,
                                                    std::string_view name) {
    try {
        const std::optional<std::string> text = ReadSmallFile(path + ".sig", kStatementLimit);
        if (!text) return std::nullopt;
        // The small statement is verified before the file is read, so a bad signature spares
        // hashing the whole file.
        std::optional<ReleaseStatement> statement = VerifiedReleaseStatement(*text);
        if (!statement) return std::nullopt;
        const auto file = SizeAndSha256OfFile(path);
        if (!file || !StatementDescribes(*statement, name, file->first, file->second))
            return std::nullopt;
        return statement;
    } catch (...) {  // out of memory or a failing hash: the file is not trusted
        return std::nullopt;
    }
}

// The 32 bytes become 64 characters. DownloadVerifiedPackage compares them as plain text, so the
// letter case matters.
std::string Sha256Hex(std::string_view bytes) {
    const Digest digest = Sha256Of({bytes});
    return hex::Lower(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}
