/*
 * Reads, writes and weighs release statements, versions and machine names, without any state
 * between calls. ParseReleaseStatement takes the text apart line by line, turns the values into
 * typed fields and keeps the signed lines as raw bytes beside the decoded signature; it does not
 * check that signature itself. StatementDescribes then compares name, size and digest with a file,
 * and JudgeHandOver weighs machine and version against the running program. IsOfferedRelease
 * applies version rules to rows of the update list, and ReadTrustedKeys sorts the keys by role.
 * Malformed text yields an empty result or false, not an exception.
 */
#include "update/ReleaseRules.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/LittleEndian.h"
#include "update/ListRules.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kSha256Digits = 64;
constexpr std::size_t kSignatureDigits = 128;
constexpr std::size_t kNameLimit = 255;
// Six digits keep the largest version, 999999.99, at 99999999 hundredths, which fits 32 bits.
constexpr std::size_t kWholeDigitsLimit = 6;

constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::size_t kNewHeaderOffsetField = 0x3C;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

bool AllOf(std::string_view text, bool (*test)(char)) {
    return std::all_of(text.begin(), text.end(), test);
}

// Decimal digits without a needless leading zero, within the type.
std::optional<std::uint64_t> ParseCount(std::string_view text) {
    // "0" passes and "007" does not, so that a number has just one spelling.
    if (text.empty() || !AllOf(text, IsDigit) || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports a number beyond 64 bits, such as twenty nines, as an error instead of
    // wrapping.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Capitals are refused, not folded. An empty text decodes to empty bytes, so the caller checks the
// length. "4f" gives 4 * 16 + 15 = 79.
std::optional<std::string> DecodeLowerHex(std::string_view digits) {
    if (digits.size() % 2 != 0 || !AllOf(digits, IsLowerHex)) return std::nullopt;
    const auto value = [](char c) { return IsDigit(c) ? c - '0' : c - 'a' + 10; };
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<char>(value(digits[i]) * 16 + value(digits[i + 1])));
    return bytes;
}

bool IsNameText(std::string_view name) {
    // The explicit length 3 keeps the NUL in the set. A lone CR or LF has to be caught here,
    // because TakeLine splits only at the pair.
    return !name.empty() && name.size() <= kNameLimit &&
           name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Splits off the next line, which must read key=value; its value, or nothing.
std::optional<std::string_view> TakeLine(std::string_view& text, std::string_view key) {
    const std::size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    // The line is gone from the text even when its key proves wrong below; without a CR LF the
    // text stays as it was.
    text.remove_prefix(end + kLineEnd.size());
    // The length test keeps line[key.size()] inside the line. "name=" passes with an empty value,
    // which is left to the caller to judge.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=')
        return std::nullopt;
    return line.substr(key.size() + 1);
}

}  // namespace

std::string_view RoleTag(SignatureRole role) {
    return role == SignatureRole::List ? "talvoren-list-v1\n" : "talvoren-release-v1\n";
}

std::optional<std::uint32_t> ParseReleaseVersion(std::string_view text) {
    const std::size_t point = text.find('.');
    // "12.34" has its point at 2 and 2 + 3 = 5 characters, and becomes 12 * 100 + 34 = 1234.
    // ".50", "1.5" and "1.234" fail here.
    if (point == 0 || point == std::string_view::npos || point > kWholeDigitsLimit ||
        text.size() != point + 3)
        return std::nullopt;
    const std::string_view whole = text.substr(0, point), hundredths = text.substr(point + 1);
    if (!AllOf(whole, IsDigit) || !AllOf(hundredths, IsDigit)) return std::nullopt;
    std::uint32_t value = 0;
    for (const char digit : whole) value = value * 10 + static_cast<std::uint32_t>(digit - '0');
    return value * 100 +
           static_cast<std::uint32_t>((hundredths[0] - '0') * 10 + hundredths[1] - '0');
}

std::string FormatReleaseVersion(std::uint32_t hundredths) {
    // 109 gives part 9 and "1.09"; without the added zero it would read "1.9", which
    // ParseReleaseVersion refuses.
    const std::uint32_t part = hundredths % 100;
    return std::to_string(hundredths / 100) + (part < 10 ? ".0" : ".") + std::to_string(part);
}

std::optional<Machine> ParseMachine(std::string_view text) {
    if (text == "x64") return Machine::X64;
    if (text == "x86") return Machine::X86;
    if (text == "any") return Machine::Any;
    return std::nullopt;
}

std::string_view MachineName(Machine machine) {
    switch (machine) {
    case Machine::X64: return "x64";
    case Machine::X86: return "x86";
    case Machine::Any: break;
    }
    return "any";
}

std::optional<Machine> PeMachine(std::string_view fileHead) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(fileHead.data());
    if (fileHead.size() < kNewHeaderOffsetField + 4 || fileHead.substr(0, 2) != "MZ")
        return std::nullopt;
    // Held in 64 bits, so that adding 6 to an offset read from the file cannot wrap round.
    const std::uint64_t header = le::Read32(bytes + kNewHeaderOffsetField);
    // Six bytes must lie within the head: the four of the mark and the two of the machine field
    // read next.
    if (header + 6 > fileHead.size() || fileHead.substr(header, 4) != std::string_view("PE\0\0", 4))
        return std::nullopt;
    switch (le::Read16(bytes + header + 4)) {
    case kMachineAmd64: return Machine::X64;
    case kMachineI386: return Machine::X86;
    default: return std::nullopt;
    }
}

std::optional<ReleaseStatement> ParseReleaseStatement(std::string_view text) {
    if (text.size() > kStatementLimit) return std::nullopt;
    // TakeLine shortens text, so the full view is kept for measuring and copying the signed part.
    const std::string_view whole = text;
    const std::optional<std::string_view> format = TakeLine(text, "talvoren-release");
    const std::optional<std::string_view> name = TakeLine(text, "name");
    const std::optional<std::string_view> version = TakeLine(text, "version");
    const std::optional<std::string_view> machine = TakeLine(text, "machine");
    const std::optional<std::string_view> bytes = TakeLine(text, "bytes");
    const std::optional<std::string_view> sha256 = TakeLine(text, "sha256");
    // Must stand between the sha256 and signature lines: what has been taken so far is exactly
    // what the signature covers.
    const std::size_t signedLength = whole.size() - text.size();
    const std::optional<std::string_view> signature = TakeLine(text, "signature");
    // The lines are tested together after the last one is taken; text left over behind the
    // signature line refuses the statement.
    if (!format || *format != "1" || !name || !version || !machine || !bytes || !sha256 ||
        !signature || !text.empty())
        return std::nullopt;
    ReleaseStatement statement;
    const std::optional<std::uint32_t> versionValue = ParseReleaseVersion(*version);
    const std::optional<Machine> machineValue = ParseMachine(*machine);
    const std::optional<std::uint64_t> size = ParseCount(*bytes);
    std::optional<std::string> signatureBytes = DecodeLowerHex(*signature);
    // The digest stays text; decoding it serves only to test its digits.
    if (!IsNameText(*name) || !versionValue || !machineValue || !size ||
        sha256->size() != kSha256Digits || !DecodeLowerHex(*sha256) ||
        signature->size() != kSignatureDigits || !signatureBytes)
        return std::nullopt;
    statement.name = *name;
    statement.version = *versionValue;
    statement.machine = *machineValue;
    statement.bytes = *size;
    statement.sha256 = *sha256;
    // Copied from the input, not rebuilt from the fields: "00.05" and "0.05" both read as 5, so a
    // rebuilt line could differ from the signed one.
    statement.signedText = whole.substr(0, signedLength);
    statement.signature = std::move(*signatureBytes);
    return statement;
}

// Values are written as given. ParseReleaseStatement reads the lines back only if version and
// sha256 have its strict form and a signature line is added.
std::string ReleaseStatementText(std::string_view name, std::string_view version, Machine machine,
                                 std::uint64_t bytes, std::string_view sha256) {
    std::string text = "talvoren-release=1\r\n";
    const std::array<std::pair<std::string_view, std::string>, 5> lines{{
        {"name", std::string(name)},
        {"version", std::string(version)},
        {"machine", std::string(MachineName(machine))},
        {"bytes", std::to_string(bytes)},
        {"sha256", std::string(sha256)},
    }};
    for (const auto& [key, value] : lines)
        text.append(key).append("=").append(value).append(kLineEnd);
    return text;
}

bool StatementDescribes(const ReleaseStatement& statement, std::string_view name,
                        std::uint64_t bytes, std::string_view sha256) {
    return statement.name == name && statement.bytes == bytes && statement.sha256 == sha256;
}

HandOverVerdict JudgeHandOver(const ReleaseStatement& statement, std::optional<Machine> peMachine,
                              std::uint32_t runningVersion, Machine runningMachine) {
    // An empty peMachine equals no machine, so an unreadable header ends here. So does a statement
    // for "any" when the running machine is x64 or x86.
    if (statement.machine != runningMachine || peMachine != runningMachine)
        return HandOverVerdict::WrongMachine;
    // An equal version is refused too, so the same release is not handed over to itself.
    if (statement.version <= runningVersion) return HandOverVerdict::NotNewer;
    return HandOverVerdict::Accepted;
}

bool IsOfferedRelease(std::string_view listMachine, std::string_view listVersion,
                      std::string_view installedVersion, bool byDate, std::uint32_t runningVersion,
                      Machine runningMachine) {
    const std::optional<Machine> machine = ParseMachine(listMachine);
    const std::optional<std::uint32_t> version = ParseReleaseVersion(listVersion);
    if (!machine || !version) return false;
    // An "any" package skips the running program's version: at 0.05 it can still be offered to a
    // program at 0.10.
    if (*machine != Machine::Any && (*machine != runningMachine || *version <= runningVersion))
        return false;
    // A readable recorded version decides alone: with 0.05 in both places the row is not offered,
    // even if byDate is true.
    if (const std::optional<std::uint32_t> installed = ParseReleaseVersion(installedVersion))
        return *version > *installed;
    return byDate;
}

TrustedKeys ReadTrustedKeys(std::string_view builtInRelease, std::string_view builtInList,
                            std::string_view setting) {
    // The setting can only add to the built-in keys, not remove one.
    TrustedKeys keys{PublisherKeys(builtInRelease), PublisherKeys(builtInList)};
    constexpr std::string_view kRelease = "release:", kList = "list:";
    for (const std::string& entry : PublisherKeys(setting)) {
        const std::string_view text = entry;
        // substr stops at the end of a short entry, so no length test is needed. "release:AB,CD"
        // adds AB and CD for releases, but only CD for lists.
        if (text.substr(0, kRelease.size()) == kRelease) {
            keys.release.emplace_back(text.substr(kRelease.size()));
        } else if (text.substr(0, kList.size()) == kList) {
            keys.list.emplace_back(text.substr(kList.size()));
        } else {
            keys.release.push_back(entry);
            keys.list.push_back(entry);
        }
    }
    return keys;
}
