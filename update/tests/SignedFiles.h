#pragma once
// Test files for the signature check and the hand-over: a P-256 key pair made for these tests
// only (never a publisher's), a file signed with it, and temporary folders. Paths are ANSI
// strings, used with the A functions and narrow stdio only.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testfiles {

// "04" + X + Y of the key that made the signatures below.
inline const std::string kSignerKey =
    "04d1de6bd292e922f56c3fc428fe56f3b3c962902513235b6ed4a9055b132624ba"
    "a1b95be9fba65bcc69f53d5de6af913032ba08cf0671c854c400f8ce36815144";
// A second key of the curve: it verifies nothing here.
inline const std::string kOtherKey =
    "047d7e0c0c94e5221bf16edb8b08e9e8734f30ceebf5104f92d313ff7d506f7ac2"
    "44c1eb72b6e32fa272a90d0231f88fc5e079690d44402acf6a2e430c91929bd4";

inline const std::string kSignedContent = "Quorvane new build 0.02\r\n";
// r || s over SHA-256 of kSignedContent.
inline const std::string kRawSignatureHex =
    "b7731a3568fd1875e8ef6e0a155d7de399cfb1707c48f1bbf87165236b48312f"
    "9eeacd31ef39830f55547de0aaeb6d8b8a6951c9fefd75c6c48158e80eb87ec0";
// The same signature as OpenSSL writes it: a DER sequence of two integers.
inline const std::string kDerSignatureHex =
    "3046022100b7731a3568fd1875e8ef6e0a155d7de399cfb1707c48f1bbf87165236b48312f"
    "0221009eeacd31ef39830f55547de0aaeb6d8b8a6951c9fefd75c6c48158e80eb87ec0";

// Longer than one read of the hash, so that the file is hashed in pieces.
inline std::string LargeSignedContent() {
    std::string content(150001, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 31 + 7) % 251);
    return content;
}
inline const std::string kLargeRawSignatureHex =
    "f604dd2c9070c5b1c29d26161c91c090c9af5340ab512d94890e0d9cf6cef893"
    "95dcda9d686a3a7f60ea846c59e02625448da1bd4ca45a281f489565d3473449";

inline std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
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
