// The publisher's signature check with the system's cryptography.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "dialogs/Saveiniset.h"
#include "update/Signature.h"
#include "update/tests/SignedFiles.h"

namespace {

using namespace testfiles;

struct SignatureCase {
    const char* name;
    std::string content;    // the signed file
    std::string signature;  // the ".sig" file; absent when `signaturePresent` is false
    std::string key;
    bool expected;
    bool contentPresent = true;
    bool signaturePresent = true;
};

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<SignatureCase> SignatureCases() {
    const std::string raw = FromHex(kRawSignatureHex);
    return {
        {"valid", kSignedContent, raw, kSignerKey, true},
        {"valid, key in capitals", kSignedContent, raw, Upper(kSignerKey), true},
        {"valid, hashed in pieces", LargeSignedContent(), FromHex(kLargeRawSignatureHex),
         kSignerKey, true},
        {"one byte of the file flipped", Flipped(kSignedContent, 5), raw, kSignerKey, false},
        {"one byte of the signature flipped", kSignedContent, Flipped(raw, 40), kSignerKey, false},
        {"signature cut short", kSignedContent, raw.substr(0, 63), kSignerKey, false},
        {"signature with a byte more", kSignedContent, raw + '\0', kSignerKey, false},
        {"another key", kSignedContent, raw, kOtherKey, false},
        {"empty key", kSignedContent, raw, "", false},
        {"key without its 04", kSignedContent, raw, kSignerKey.substr(2), false},
        {"DER signature instead of r and s", kSignedContent, FromHex(kDerSignatureHex), kSignerKey,
         false},
        {"no signature file", kSignedContent, raw, kSignerKey, false, true, false},
        // Key rotation: a signature by any key of the setting counts.
        {"second of two keys", kSignedContent, raw, kOtherKey + "," + kSignerKey, true},
        {"first of two keys, blanks around", kSignedContent, raw,
         " " + kSignerKey + " , " + kOtherKey, true},
        {"neither of two keys", kSignedContent, raw, kOtherKey + "," + kOtherKey, false},
        {"a malformed key before the signer's", kSignedContent, raw, "04zz," + kSignerKey, true},
        {"only commas", kSignedContent, raw, ",,", false},
        {"no signed file", kSignedContent, raw, kSignerKey, false, false, true},
    };
}

TEST(SignatureTest, AcceptsOnlyAnIntactFileWithItsRawSignatureUnderTheSignersKey) {
    for (const SignatureCase& c : SignatureCases()) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string file = folder.Path() + "Quorvane.tmp";
        if (c.contentPresent) Put(file, c.content);
        if (c.signaturePresent) Put(file + ".sig", c.signature);
        EXPECT_EQ(VerifyFileSignature(file, file + ".sig", c.key), c.expected);
    }
}

TEST(SignatureTest, ThePublishersCheckUsesTheSignatureBesideTheFileAndTheSetting) {
    TempFolder folder;
    const std::string file = folder.Path() + "新版本.tmp";
    Put(file, kSignedContent);
    Put(file + ".sig", FromHex(kRawSignatureHex));
    const std::string saved = Servers().PublisherCertificate;

    Servers().PublisherCertificate = kSignerKey;
    EXPECT_TRUE(VerifyPublisherSignature(file));
    Servers().PublisherCertificate = "";
    EXPECT_FALSE(VerifyPublisherSignature(file));

    Servers().PublisherCertificate = saved;
}

TEST(SignatureTest, BytesInMemoryVerifyAgainstEveryKeyOfTheSetting) {
    const std::string saved = Servers().PublisherCertificate;
    const std::string raw = FromHex(kRawSignatureHex);
    const struct {
        const char* name;
        std::string bytes, signature, setting;
        bool expected;
    } cases[] = {
        {"signer's key", kSignedContent, raw, kSignerKey, true},
        {"new key first, old key second", kSignedContent, raw, kOtherKey + "," + kSignerKey, true},
        {"unknown key", kSignedContent, raw, kOtherKey, false},
        {"bytes changed", Flipped(kSignedContent, 0), raw, kSignerKey, false},
        {"no signature", kSignedContent, "", kSignerKey, false},
        {"empty setting", kSignedContent, raw, "", false},
    };
    for (const auto& c : cases) {
        Servers().PublisherCertificate = c.setting;
        EXPECT_EQ(VerifyPublisherSignatureOfBytes(c.bytes, c.signature), c.expected) << c.name;
    }
    Servers().PublisherCertificate = saved;
}

TEST(SignatureTest, Sha256HexOfBytes) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
