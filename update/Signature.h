#pragma once
// The publisher's signatures: a file F is signed by F + ".sig", a raw ECDSA P-256 signature
// (r then s, 32 bytes each, big-endian) over the SHA-256 of F.
#include <string>

// True when `signaturePath` holds a valid signature of the file at `path` made with the private
// key of one of `publicKeys`: comma-separated uncompressed points ("04", then X and Y, 130 hex
// digits each), so that a publisher can move to a new key. False for anything else: a missing
// or unreadable file, a malformed signature, no key that verifies.
bool VerifyFileSignature(const std::string& path, const std::string& signaturePath,
                         const std::string& publicKeys);

// The publisher's check of a downloaded file: `path` + ".sig" against the PublisherCertificate
// setting. Nothing verifies while the setting is empty.
bool VerifyPublisherSignature(const std::string& path);

// The same check over bytes in memory and their raw signature.
bool VerifyPublisherSignatureOfBytes(const std::string& bytes, const std::string& signature);

// The SHA-256 of the bytes in lower-case hex; throws std::runtime_error when the system's
// cryptography fails.
std::string Sha256Hex(const std::string& bytes);
