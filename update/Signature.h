#pragma once
// The publisher's signatures: a file F is signed by F + ".sig", a raw ECDSA P-256 signature
// (r then s, 32 bytes each, big-endian) over the SHA-256 of F.
#include <string>

// True when `signaturePath` holds a valid signature of the file at `path` made with the private
// key of `publicKeyHex` (the uncompressed point: "04", then X and Y, 130 hex digits). False for
// anything else: a missing or unreadable file, a malformed key or signature, an empty key.
bool VerifyFileSignature(const std::string& path, const std::string& signaturePath,
                         const std::string& publicKeyHex);

// The publisher's check of a downloaded file: `path` + ".sig" against the PublisherCertificate
// setting. Nothing verifies while the setting is empty.
bool VerifyPublisherSignature(const std::string& path);
