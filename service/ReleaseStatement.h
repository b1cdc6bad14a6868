#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace service {

class SigningKey;

// What the publisher states, with the release key, of one released file F.
// The statement travels as F + ".sig": CR LF lines, in this order and nothing else,
//   talvoren-release=1, name=, version=, machine=, bytes=, sha256=, signature=
// where the signature (128 lower-case hex digits) is made in the release role
// over every byte of the lines before it.
struct ReleaseFacts {
  std::string name;     // the file's name as the program sees it (GBK)
  std::string version;  // "0.02": decimal, two digits after the point
  std::string machine;  // "x64", "x86", or "any" for a package without executable
  std::uintmax_t bytes = 0;
  std::string sha256;  // 64 lower-case hex digits

  bool operator==(const ReleaseFacts&) const = default;
};

// The largest statement a reader takes.
inline constexpr std::size_t kMaxStatementSize = 4096;

// The version in hundredths (0.09 -> 9, 0.10 -> 10, 1.00 -> 100), so that
// versions compare as numbers and never as names; nothing for a text that is
// not digits, a point and two digits (at most seven digits before the point).
std::optional<std::int64_t> VersionHundredths(std::string_view version);

// Whether `machine` is "x64", "x86" or "any".
bool IsMachine(std::string_view machine);

// The facts of the file as it lies: its size and SHA-256 under the given
// name, version and machine. Throws std::runtime_error when it cannot be read.
ReleaseFacts FactsOfFile(const std::filesystem::path& file, std::string name, std::string version,
                         std::string machine);

// The signed statement of `facts`. Throws std::invalid_argument for facts no
// reader would take (an empty name or one with control characters, a bad
// version, machine or hash).
std::string WriteReleaseStatement(const ReleaseFacts& facts, const SigningKey& releaseKey);

// The facts of a statement signed by one of `releaseKeys` (public points in
// hex). Throws std::runtime_error saying why a statement is refused: too
// large, any deviation from the form above, or no trusted signature.
ReleaseFacts ReadReleaseStatement(std::string_view text, std::span<const std::string> releaseKeys);

// The machine a PE executable is built for: "x64" (AMD64) or "x86" (I386);
// nothing for a file that is no PE executable or is built for another one.
std::optional<std::string> PeMachine(const std::filesystem::path& file);

}  // namespace service
