#pragma once
// Rules of signed releases, platform-free. Two roles sign with keys of their own, and each
// signature covers SHA-256(role tag || content), so that one role's signature never passes as
// the other's: the list key signs only update lists, the release key (kept offline) only
// release statements. A released file F travels with F + ".sig", its statement: ASCII text,
// CR LF after every line, exactly
//   talvoren-release=1
//   name=<F's name>  version=<0.02>  machine=<x64|x86|any>  bytes=<size>  sha256=<64 hex>
//   signature=<128 hex: r||s over the tagged digest of the lines before it>
// each key on a line of its own, in this order, lower-case hex.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class SignatureRole { List, Release };

// The bytes hashed before the signed content: "talvoren-list-v1\n" or "talvoren-release-v1\n".
std::string_view RoleTag(SignatureRole role);

// A version as a count of hundredths: "0.09" < "0.10" < "1.00". Only digits, one point and
// exactly two digits after it; nothing otherwise.
std::optional<std::uint32_t> ParseReleaseVersion(std::string_view text);
std::string FormatReleaseVersion(std::uint32_t hundredths);

enum class Machine { X64, X86, Any };
std::optional<Machine> ParseMachine(std::string_view text);
std::string_view MachineName(Machine machine);

// The machine an executable's PE header names (AMD64: x64, I386: x86), from the file's first
// bytes (at least up to the header); nothing for anything else.
std::optional<Machine> PeMachine(std::string_view fileHead);

// How many bytes of a file PeMachine may need.
constexpr std::size_t kPeHeadBytes = 4096;
// No statement is longer.
constexpr std::size_t kStatementLimit = 4096;

struct ReleaseStatement {
    std::string name;
    std::uint32_t version = 0;  // hundredths
    Machine machine = Machine::Any;
    std::uint64_t bytes = 0;
    std::string sha256;      // lower-case hex
    std::string signedText;  // the lines the signature covers, CR LF included
    std::string signature;   // r||s, 64 bytes
};

// The statement written exactly in the form above; nothing for anything else.
std::optional<ReleaseStatement> ParseReleaseStatement(std::string_view text);

// The lines of a statement that its signature covers.
std::string ReleaseStatementText(std::string_view name, std::string_view version, Machine machine,
                                 std::uint64_t bytes, std::string_view sha256);

// True when the statement describes exactly these bytes under this name.
bool StatementDescribes(const ReleaseStatement& statement, std::string_view name,
                        std::uint64_t bytes, std::string_view sha256);

enum class HandOverVerdict { Accepted, NotNewer, WrongMachine };

// Whether a verified executable's statement may replace the running program: its version above
// the running one, its machine the running program's, in the statement and in the PE header.
HandOverVerdict JudgeHandOver(const ReleaseStatement& statement, std::optional<Machine> peMachine,
                              std::uint32_t runningVersion, Machine runningMachine);

// Whether a row of the update list is offered: its Machine is the running program's or "any";
// its Version reads; a package for one machine (it holds the executable) is above the running
// program's version; and when "update.ini" recorded a Version for the name, the list's is above
// it. `byDate`: the date rule's answer, which decides when no Version was recorded.
bool IsOfferedRelease(std::string_view listMachine, std::string_view listVersion,
                      std::string_view installedVersion, bool byDate, std::uint32_t runningVersion,
                      Machine runningMachine);

// The keys trusted for each role. Built-in lists: comma-separated hex points. The setting
// PublisherCertificate adds comma-separated entries "release:HEX", "list:HEX", and a bare HEX
// (its old form) for both roles.
struct TrustedKeys {
    std::vector<std::string> release;
    std::vector<std::string> list;
};
TrustedKeys ReadTrustedKeys(std::string_view builtInRelease, std::string_view builtInList,
                            std::string_view setting);
