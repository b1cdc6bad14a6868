#pragma once
// The publisher's signatures, checked with the system's cryptography: ECDSA P-256, raw r||s
// (32 bytes each, big-endian), over SHA-256(role tag || content) (see ReleaseRules.h). Keys are
// uncompressed points, "04" then X and Y, as hex.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/ReleaseRules.h"

// True when `signature` is a valid signature of `content` in `role` by one of `keys`. Malformed
// keys are passed over; false for anything else.
bool VerifyRoleSignature(SignatureRole role, std::string_view content, std::string_view signature,
                         const std::vector<std::string>& keys);

// The keys the program trusts: those built into its resources, and the PublisherCertificate
// setting's.
TrustedKeys CurrentTrustedKeys();

// The update list's bytes and their raw signature, under the trusted list keys.
bool VerifyListSignature(const std::string& list, const std::string& signature);

// The statement when `text` is one, signed by a trusted release key; nothing otherwise.
std::optional<ReleaseStatement> VerifiedReleaseStatement(std::string_view text);

// The statement `path` + ".sig" when it is signed by a trusted release key and describes the
// file at `path` under `name`: its size and SHA-256. Reads at most kStatementLimit bytes of the
// statement; nothing on any failure.
std::optional<ReleaseStatement> VerifiedReleaseFile(const std::string& path, std::string_view name);

// The SHA-256 of the bytes in lower-case hex; throws std::runtime_error when the system's
// cryptography fails.
std::string Sha256Hex(std::string_view bytes);
