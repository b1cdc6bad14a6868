#pragma once
// Test files for the signature checks and the hand-over: P-256 key pairs made at test time with
// the system's cryptography (never a publisher's), statements signed with them, and temporary
// folders. Paths are ANSI strings, used with the A functions and narrow stdio only.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "base/Hex.h"
#include "update/ReleaseRules.h"
#include "update/Signature.h"

namespace testfiles {

inline std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A key pair that signs as the publisher's tools do.
class TestSigner {
public:
    TestSigner() {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_ECDSA_P256_ALGORITHM,
                                                        nullptr, 0)) ||
            !BCRYPT_SUCCESS(BCryptGenerateKeyPair(algorithm_, &key_, 256, 0)) ||
            !BCRYPT_SUCCESS(BCryptFinalizeKeyPair(key_, 0)))
            throw std::runtime_error("cannot make a test key");
        ULONG size = 0;
        BCryptExportKey(key_, nullptr, BCRYPT_ECCPUBLIC_BLOB, nullptr, 0, &size, 0);
        std::string blob(size, '\0');
        if (!BCRYPT_SUCCESS(BCryptExportKey(key_, nullptr, BCRYPT_ECCPUBLIC_BLOB,
                                            reinterpret_cast<PUCHAR>(blob.data()), size, &size, 0)))
            throw std::runtime_error("cannot export a test key");
        publicKey_ = "04" + hex::Lower(std::string_view(blob).substr(sizeof(BCRYPT_ECCKEY_BLOB)));
    }
    ~TestSigner() {
        BCryptDestroyKey(key_);
        BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    // "04" + X + Y in lower-case hex.
    const std::string& PublicKey() const { return publicKey_; }

    // r || s over SHA-256(role tag || content).
    std::string Sign(SignatureRole role, std::string_view content) const {
        std::string digest = FromHex(Sha256Hex(std::string(RoleTag(role)) + std::string(content)));
        std::string signature(64, '\0');
        ULONG size = 0;
        if (!BCRYPT_SUCCESS(BCryptSignHash(key_, nullptr, reinterpret_cast<PUCHAR>(digest.data()),
                                           static_cast<ULONG>(digest.size()),
                                           reinterpret_cast<PUCHAR>(signature.data()),
                                           static_cast<ULONG>(signature.size()), &size, 0)))
            throw std::runtime_error("cannot sign");
        return signature;
    }

    // The statement of `content` as `name`, signed in `role`.
    std::string Statement(const std::string& name, const std::string& version, Machine machine,
                          const std::string& content,
                          SignatureRole role = SignatureRole::Release) const {
        const std::string text =
            ReleaseStatementText(name, version, machine, content.size(), Sha256Hex(content));
        return text + "signature=" + hex::Lower(Sign(role, text)) + "\r\n";
    }

private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_KEY_HANDLE key_ = nullptr;
    std::string publicKey_;
};

// An executable's bytes as far as the checks read them: "MZ", the PE header naming `machine`,
// then `body`.
inline std::string FakeExecutable(Machine machine, const std::string& body) {
    std::string head(0x80, '\0');
    head[0] = 'M';
    head[1] = 'Z';
    head[0x3C] = '\x80';
    head += std::string("PE\0\0", 4);
    const std::uint16_t code = machine == Machine::X64 ? 0x8664 : 0x014C;
    head += static_cast<char>(code & 0xFF);
    head += static_cast<char>(code >> 8);
    return head + std::string(18, '\0') + body;
}

// Longer than one read of the hash, so that the file is hashed in pieces.
inline std::string LargeContent() {
    std::string content(150001, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 31 + 7) % 251);
    return content;
}

inline std::string Flipped(std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

inline void Put(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot create " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

inline std::string Read(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return "<missing>";
    std::string bytes;
    char buffer[4096];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, count);
    std::fclose(file);
    return bytes;
}

inline bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Name -> content of the files (not folders) directly in `directory`.
inline std::map<std::string, std::string> Listing(const std::string& directory) {
    std::map<std::string, std::string> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files[found.cFileName] = Read(directory + found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

// A fresh folder under the system's temporary folder, with a blank in its name, removed with
// everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        path_ = std::string(temp) + "talvoren hand over " + std::to_string(GetCurrentProcessId()) +
                "-" + std::to_string(++counter) + "\\";
        if (!CreateDirectoryA(path_.c_str(), nullptr))
            throw std::runtime_error("cannot create " + path_);
    }
    ~TempFolder() {
        // A script that just ended may still hold the folder for a moment.
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::error_code error;
            std::filesystem::remove_all(path_, error);
            if (!error) return;
            Sleep(100);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // With its trailing separator.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace testfiles
