/*
 * Writes and reads the short signed text that ties a file's name, version and machine to its size
 * and hash, and finds the machine in a PE header. Writer and reader share CheckStatable, so facts
 * that one refuses the other refuses as well. Reading goes from cheap to costly: size, lines,
 * keys, values, and the signature last; facts are returned only after a key has verified it. The
 * functions keep no state between calls.
 */
#include "service/ReleaseStatement.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "base/Hex.h"
#include "base/LittleEndian.h"
#include "service/Signing.h"

namespace service {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kFirstLine = "talvoren-release=1";
// Seven digits and the two after the point make at most 999999999, so VersionHundredths cannot
// overflow.
constexpr std::size_t kMaxVersionDigits = 7;

// Upper-case digits are refused, so a hash or signature has a single spelling.
bool IsLowerHex(std::string_view text, std::size_t size) {
  return text.size() == size && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool IsDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Control characters include CR and LF, which would start a new line inside the statement. As
// unsigned char, GBK bytes above 0x7F do not count as negative and so below 0x20.
bool IsStatableName(std::string_view name) {
  return !name.empty() && std::ranges::none_of(name, [](unsigned char c) { return c < 0x20; });
}

// Throws std::invalid_argument for the writer's caller; ReadReleaseStatement turns it into a
// refusal.
void CheckStatable(const ReleaseFacts& facts) {
  if (!IsStatableName(facts.name)) throw std::invalid_argument("no name to state");
  if (!VersionHundredths(facts.version)) {
    throw std::invalid_argument("the version \"" + facts.version +
                                "\" is not digits, a point and two digits, as 0.02");
  }
  if (!IsMachine(facts.machine)) {
    throw std::invalid_argument("the machine \"" + facts.machine + "\" is not x64, x86 or any");
  }
  if (!IsLowerHex(facts.sha256, 64)) throw std::invalid_argument("no SHA-256 to state");
}

// The exact bytes that are signed. ReadReleaseStatement finds the lines by position, so their
// order can change only in both places.
std::string SignedPart(const ReleaseFacts& facts) {
  std::string text;
  for (const std::string& line :
       {std::string(kFirstLine), "name=" + facts.name, "version=" + facts.version,
        "machine=" + facts.machine, "bytes=" + std::to_string(facts.bytes),
        "sha256=" + facts.sha256}) {
    text += line;
    text += kLineEnd;
  }
  return text;
}

[[noreturn]] void Refuse(const std::string& why) {
  throw std::runtime_error("release statement refused: " + why);
}

// The value of `line` after "key=", refusing any other key.
std::string_view Value(std::string_view line, std::string_view key) {
  // After starts_with, substr cannot run past the end. For the key "name", the line "name" yields
  // nothing and "names=x" yields "s", and both are refused.
  if (!line.starts_with(key) || line.substr(key.size(), 1) != "=") {
    Refuse("expected the line " + std::string(key) + "=");
  }
  return line.substr(key.size() + 1);
}

std::uintmax_t ParseBytes(std::string_view text) {
  std::uintmax_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit and reports overflow, so both `end` and `error` count.
  // "0" passes; "007" is refused, which leaves one spelling for each size.
  if (!IsDigits(text) || (text.size() > 1 && text.front() == '0') || error != std::errc{} ||
      end != text.data() + text.size()) {
    Refuse("bytes is no decimal size");
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> VersionHundredths(std::string_view version) {
  const auto point = version.find('.');
  if (point == std::string_view::npos || point == 0 || point > kMaxVersionDigits)
    return std::nullopt;
  const std::string_view whole = version.substr(0, point);
  const std::string_view hundredths = version.substr(point + 1);
  if (!IsDigits(whole) || hundredths.size() != 2 || !IsDigits(hundredths)) return std::nullopt;
  std::int64_t value = 0;
  // "12.05" becomes the digits 1205, built up as 1, 12, 120, 1205.
  for (const char c : std::string(whole) + std::string(hundredths)) value = value * 10 + (c - '0');
  return value;
}

bool IsMachine(std::string_view machine) {
  return machine == "x64" || machine == "x86" || machine == "any";
}

ReleaseFacts FactsOfFile(const std::filesystem::path& file, std::string name, std::string version,
                         std::string machine) {
  // Size and hash are read one after the other, so the file must not change in between.
  return ReleaseFacts{std::move(name), std::move(version), std::move(machine),
                      std::filesystem::file_size(file), Sha256HexOfFile(file)};
}

std::string WriteReleaseStatement(const ReleaseFacts& facts, const SigningKey& releaseKey) {
  CheckStatable(facts);
  const std::string signedPart = SignedPart(facts);
  const RawSignature signature = releaseKey.Sign(SignatureRole::kRelease, signedPart);
  // The 64 signature bytes become 128 hex digits on a last line that the signature itself does not
  // cover.
  return signedPart + "signature=" +
         hex::Lower(
             std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size())) +
         std::string(kLineEnd);
}

ReleaseFacts ReadReleaseStatement(std::string_view text, std::span<const std::string> releaseKeys) {
  if (text.size() > kMaxStatementSize) Refuse("larger than " + std::to_string(kMaxStatementSize));
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find(kLineEnd);
    // The last line needs its CR LF too; the loop ends only when nothing is left after one.
    if (end == std::string_view::npos) Refuse("a line without CR LF");
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + kLineEnd.size());
  }
  // The count has to be checked before lines[1] to lines[6] are read.
  if (lines.size() != 7 || lines[0] != kFirstLine) Refuse("not the seven lines of a statement");
  ReleaseFacts facts;
  facts.name = Value(lines[1], "name");
  facts.version = Value(lines[2], "version");
  facts.machine = Value(lines[3], "machine");
  facts.bytes = ParseBytes(Value(lines[4], "bytes"));
  facts.sha256 = Value(lines[5], "sha256");
  const std::string_view signatureHex = Value(lines[6], "signature");
  try {
    CheckStatable(facts);
  } catch (const std::invalid_argument& error) {
    Refuse(error.what());
  }
  if (!IsLowerHex(signatureHex, 128)) Refuse("the signature is not 128 lower-case hex digits");
  std::string signature;
  // Two digits make one byte, 128 make 64. IsLowerHex has passed them all, so std::stoi finds only
  // valid digits.
  for (std::size_t i = 0; i < signatureHex.size(); i += 2) {
    signature += static_cast<char>(std::stoi(std::string(signatureHex.substr(i, 2)), nullptr, 16));
  }
  // Cuts off the signature line and its two bytes of CR LF. The check runs on the text as
  // received, not on one rebuilt from the facts.
  const std::string_view signedPart = text.substr(0, text.size() - lines[6].size() - 2);
  // One matching key is enough; with no keys at all, every statement is refused.
  const bool trusted = std::ranges::any_of(releaseKeys, [&](const std::string& key) {
    return VerifySignature(SignatureRole::kRelease, signedPart, signature, key);
  });
  if (!trusted) Refuse("not signed by a trusted release key");
  return facts;
}

std::optional<std::string> PeMachine(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<std::uint8_t, 64> dos{};
  if (!in.read(reinterpret_cast<char*>(dos.data()), dos.size()) || dos[0] != 'M' || dos[1] != 'Z') {
    return std::nullopt;
  }
  // The DOS header holds the offset of the PE header at 0x3C.
  const std::uint32_t peOffset = le::Read32(&dos[0x3C]);
  // Four bytes of PE signature, then two bytes of machine. An offset beyond the end of the file
  // makes the read fail, which gives nothing.
  std::array<std::uint8_t, 6> header{};
  if (!in.seekg(peOffset) || !in.read(reinterpret_cast<char*>(header.data()), header.size()) ||
      std::string_view(reinterpret_cast<const char*>(header.data()), 4) !=
          std::string_view("PE\0\0", 4)) {
    return std::nullopt;
  }
  switch (le::Read16(&header[4])) {
    case 0x8664: return "x64";
    case 0x014C: return "x86";
    default: return std::nullopt;
  }
}

}  // namespace service
