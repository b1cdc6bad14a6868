#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "service/Gbk.h"
#include "service/ReleaseStatement.h"
#include "service/Signing.h"
#include "service/tests/TempFolder.h"

namespace service::fixtures {

// A release key and a list key, made once per fixture in a folder of their own.
struct Keys {
  TempFolder folder;
  std::string releaseHex = GenerateKeyPair(folder.Path(), SignatureRole::kRelease);
  std::string listHex = GenerateKeyPair(folder.Path(), SignatureRole::kList);
  SigningKey release{folder / "release.key"};
  SigningKey list{folder / "list.key"};
};

// Writes the package `name` (UTF-8) and its statement by `key`.
inline void WriteStatedPackage(const std::filesystem::path& folder, const std::string& name,
                               std::string_view content, const std::string& version,
                               const std::string& machine, const SigningKey& key) {
  WriteFile(folder / name, content);
  WriteFile(folder / (name + ".sig"),
            WriteReleaseStatement(
                FactsOfFile(folder / name, *EncodeGbkExactly(name), version, machine), key));
}

// The head of a PE file built for `machine` (0x8664 AMD64, 0x014C I386), with
// a version resource's FileVersion string when `version` is given.
inline std::string FakeExecutable(std::uint16_t machine, std::string_view version = {}) {
  std::string bytes(0x40, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3C] = 0x40;
  bytes += std::string("PE\0\0", 4);
  bytes += static_cast<char>(machine & 0xFF);
  bytes += static_cast<char>(machine >> 8);
  bytes += std::string(200, '\0');
  if (!version.empty()) {
    for (const char c : std::string_view("FileVersion\0\0", 13)) bytes += {c, '\0'};
    for (const char c : version) bytes += {c, '\0'};
    bytes += std::string(4, '\0');
  }
  return bytes;
}

}  // namespace service::fixtures
