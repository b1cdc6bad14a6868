// Release statements, versions, machines and the rules built on them.
#include "update/ReleaseRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Has the 64 lower-case hex digits of a SHA-256; the same length in capitals is refused further
// down.
const std::string kSha(64, 'a');
// The halves use different digits, so a decoder that swapped or repeated bytes would show: 128
// digits must become 32 bytes of 0x11 followed by 32 bytes of 0xFF.
const std::string kSignatureHex = std::string(64, '1') + std::string(64, 'f');

// The default text is valid as it stands. The refused cases are cut from it by searching for
// pieces such as "version=0.02\r\nmachine=x64\r\n", so a change of wording or line order here must
// be carried into those searches.
std::string Statement(const std::string& body =
                          "name=Quorvane.tmp\r\nversion=0.02\r\n"
                          "machine=x64\r\nbytes=1234\r\nsha256=" +
                          kSha + "\r\n") {
    return "talvoren-release=1\r\n" + body + "signature=" + kSignatureHex + "\r\n";
}

// A version is held as a whole number of hundredths, so "12.34" becomes 1234. Exactly two digits
// after the point are needed, and a sign, a blank, a comma or a missing whole part makes the text
// unreadable.
TEST(ReleaseVersionTest, ReadsHundredthsAndComparesAsNumbers) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"0.02", 2u},       {"0.10", 10u}, {"1.00", 100u}, {"12.34", 1234u},
        {"0.1", {}},        {"1", {}},     {".10", {}},    {"0.100", {}},
        {"+0.01", {}},      {"0,01", {}},  {" 0.01", {}},  {"0.01 ", {}},
        {"1234567.00", {}}, {"", {}},      {"0.0a", {}},   {"1.2.3", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseReleaseVersion(c.text), c.expected) << c.text;
    // The parsed values are 9, 10 and 100, so plain integer comparison gives the release order.
    EXPECT_LT(*ParseReleaseVersion("0.09"), *ParseReleaseVersion("0.10"));
    EXPECT_LT(*ParseReleaseVersion("0.10"), *ParseReleaseVersion("1.00"));
    // Formatting must undo parsing exactly: 9 has to come back as "0.09" and 1005 as "10.05", with
    // the hundredths padded to two digits.
    for (const char* text : {"0.00", "0.09", "0.10", "1.00", "10.05"})
        EXPECT_EQ(FormatReleaseVersion(*ParseReleaseVersion(text)), text);
}

TEST(ReleaseStatementTest, ReadsOnlyTheExactForm) {
    const std::optional<ReleaseStatement> good = ParseReleaseStatement(Statement());
    // Stops the test here on a failed parse, because the lines below dereference the result.
    ASSERT_TRUE(good);
    EXPECT_EQ(good->name, "Quorvane.tmp");
    EXPECT_EQ(good->version, 2u);
    EXPECT_EQ(good->machine, Machine::X64);
    EXPECT_EQ(good->bytes, 1234u);
    EXPECT_EQ(good->sha256, kSha);
    // The parser's signed text must match, byte for byte, what ReleaseStatementText builds from
    // the same values; otherwise signer and reader would work on different bytes.
    EXPECT_EQ(good->signedText,
              ReleaseStatementText("Quorvane.tmp", "0.02", Machine::X64, 1234, kSha));
    EXPECT_EQ(good->signature, std::string(32, '\x11') + std::string(32, '\xff'));

    const std::string valid = Statement();
    // Changes the first occurrence in a fresh copy, so the cases don't affect one another. The
    // searched piece must exist: find would otherwise return npos and replace would throw.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = valid;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"lines in another order",
         replaced("version=0.02\r\nmachine=x64\r\n", "machine=x64\r\nversion=0.02\r\n")},
        {"an extra line", replaced("bytes=", "note=x\r\nbytes=")},
        {"a line missing", replaced("machine=x64\r\n", "")},
        {"upper-case hash", replaced(kSha, std::string(64, 'A'))},
        {"upper-case signature", replaced(kSignatureHex, std::string(128, 'F'))},
        {"short signature", replaced(kSignatureHex, kSignatureHex.substr(2))},
        {"trailing bytes", valid + "x"},
        {"trailing line", valid + "\r\n"},
        {"no last line end", valid.substr(0, valid.size() - 2)},
        {"LF line ends", replaced("\r\nname", "\nname")},
        {"another format", replaced("talvoren-release=1", "talvoren-release=2")},
        {"unknown machine", replaced("machine=x64", "machine=arm64")},
        {"machine in capitals", replaced("machine=x64", "machine=X64")},
        {"version without hundredths", replaced("version=0.02", "version=2")},
        {"size with a leading zero", replaced("bytes=1234", "bytes=01234")},
        {"size not a number", replaced("bytes=1234", "bytes=12x4")},
        {"empty name", replaced("name=Quorvane.tmp", "name=")},
        {"blank before a value", replaced("bytes=1234", "bytes= 1234")},
        {"over 4 KiB", replaced("name=Quorvane.tmp", "name=" + std::string(4100, 'n'))},
        {"empty", ""},
    };
    for (const auto& c : refused) EXPECT_FALSE(ParseReleaseStatement(c.text)) << c.name;
}

// One property is changed at a time, so a comparison that left out the name, the size or the hash
// would fail on its own line.
TEST(ReleaseStatementTest, DescribesOnlyItsOwnNameSizeAndHash) {
    const ReleaseStatement statement = *ParseReleaseStatement(Statement());
    EXPECT_TRUE(StatementDescribes(statement, "Quorvane.tmp", 1234, kSha));
    EXPECT_FALSE(StatementDescribes(statement, "other.tmp", 1234, kSha));
    EXPECT_FALSE(StatementDescribes(statement, "Quorvane.tmp", 1235, kSha));
    EXPECT_FALSE(StatementDescribes(statement, "Quorvane.tmp", 1234, std::string(64, 'b')));
}

// The final line feed is part of the tag. The two tags must stay different, or the roles could no
// longer be told apart by them.
TEST(RoleTagTest, EachRoleHashesItsOwnTag) {
    EXPECT_EQ(RoleTag(SignatureRole::List), "talvoren-list-v1\n");
    EXPECT_EQ(RoleTag(SignatureRole::Release), "talvoren-release-v1\n");
}

// The first bytes of an executable whose PE header names `machine`.
std::string PeHead(std::uint16_t machine, std::uint32_t at = 0x80) {
    // Reserves 24 bytes from the header's offset: the 4-byte PE signature and the 20-byte file
    // header. Whatever is not set below stays zero.
    std::string head(at + 24, '\0');
    head[0] = 'M';
    head[1] = 'Z';
    // Writes the header's offset at 0x3C with the low byte first, so 0x80 is stored as 80 00 00
    // 00.
    for (int i = 0; i < 4; ++i) head[0x3C + i] = static_cast<char>((at >> (8 * i)) & 0xFF);
    // The explicit length keeps the two NUL bytes; built from the bare literal, the string would
    // end after "PE".
    head.replace(at, 4, std::string("PE\0\0", 4));
    // The machine number follows the signature, low byte first: 0x8664 is stored as 64 86.
    head[at + 4] = static_cast<char>(machine & 0xFF);
    head[at + 5] = static_cast<char>(machine >> 8);
    return head;
}

TEST(PeMachineTest, NamesTheHeadersMachine) {
    EXPECT_EQ(PeMachine(PeHead(0x8664)), Machine::X64);
    EXPECT_EQ(PeMachine(PeHead(0x014C)), Machine::X86);
    EXPECT_EQ(PeMachine(PeHead(0xAA64)), std::nullopt);  // ARM64
    std::string noMz = PeHead(0x8664);
    noMz[0] = 'X';
    EXPECT_EQ(PeMachine(noMz), std::nullopt);
    std::string noPe = PeHead(0x8664);
    // With the header at 0x80, this is the 'E' of the PE signature; the MZ mark and the offset
    // stay valid.
    noPe[0x81] = 'X';
    EXPECT_EQ(PeMachine(noPe), std::nullopt);
    // Keeping 0x85 bytes leaves the whole signature but only the low byte of the machine number,
    // at 0x84.
    EXPECT_EQ(PeMachine(PeHead(0x8664).substr(0, 0x85)), std::nullopt);  // cut in the header
    std::string far = PeHead(0x8664);
    // Sets the highest byte of the stored offset, which becomes 0x7F000080, so the offset has to
    // be checked against the length before anything is read there.
    far[0x3F] = '\x7f';  // the header would lie 2 GiB in
    EXPECT_EQ(PeMachine(far), std::nullopt);
    // Too short even to hold the offset at 0x3C.
    EXPECT_EQ(PeMachine("MZ"), std::nullopt);
}

// The version must be strictly higher, and both the signed statement and the file's own header
// must name the running machine. A statement for any machine is not enough for an executable.
TEST(HandOverRuleTest, OnlyAHigherVersionForTheRunningMachine) {
    constexpr std::uint32_t kRunning = 5;
    const struct {
        const char* name;
        std::uint32_t version;
        Machine stated;
        // Empty stands for a file in which no PE header could be read.
        std::optional<Machine> header;
        HandOverVerdict expected;
    } cases[] = {
        {"higher", 6, Machine::X64, Machine::X64, HandOverVerdict::Accepted},
        {"equal", 5, Machine::X64, Machine::X64, HandOverVerdict::NotNewer},
        {"lower", 4, Machine::X64, Machine::X64, HandOverVerdict::NotNewer},
        {"stated for x86", 6, Machine::X86, Machine::X64, HandOverVerdict::WrongMachine},
        {"header of x86", 6, Machine::X64, Machine::X86, HandOverVerdict::WrongMachine},
        {"no PE header", 6, Machine::X64, std::nullopt, HandOverVerdict::WrongMachine},
        {"stated for any", 6, Machine::Any, Machine::X64, HandOverVerdict::WrongMachine},
    };
    for (const auto& c : cases) {
        // Only the version and the machine are set; the verdict has to come from these and the
        // arguments.
        ReleaseStatement statement;
        statement.version = c.version;
        statement.machine = c.stated;
        EXPECT_EQ(JudgeHandOver(statement, c.header, kRunning, Machine::X64), c.expected) << c.name;
    }
}

// A readable installed version outranks the date: 0.07 against 0.07 is not offered even when the
// date says newer. Entries for the running machine must also be above the running program, while
// those for any machine need not be: 0.02 is offered although 0.05 runs.
TEST(OfferRuleTest, OwnMachineOrAnyAndAboveWhatIsInstalled) {
    constexpr std::uint32_t kRunning = 5;  // 0.05
    const struct {
        const char* name;
        const char* machine;
        const char* version;
        const char* installed;
        // Whether the entry counts as newer by date; it decides only when the installed version is
        // empty or unreadable.
        bool byDate;
        bool expected;
    } cases[] = {
        {"own machine, higher than installed", "x64", "0.07", "0.06", false, true},
        {"own machine, equal to installed", "x64", "0.07", "0.07", true, false},
        {"own machine, lower than installed", "x64", "0.07", "0.08", true, false},
        {"any, higher than installed", "any", "0.02", "0.01", false, true},
        {"any, lower than installed", "any", "0.01", "0.02", true, false},
        {"nothing installed: the date decides", "any", "0.01", "", true, true},
        {"nothing installed, not newer by date", "any", "0.01", "", false, false},
        {"installed version unreadable: the date decides", "x64", "0.07", "new", true, true},
        {"other machine", "x86", "0.07", "", true, false},
        {"unknown machine", "arm64", "0.07", "", true, false},
        {"no machine", "", "0.07", "", true, false},
        {"no version", "x64", "", "", true, false},
        {"executable not above the running program", "x64", "0.05", "", true, false},
        {"executable below the running program", "x64", "0.04", "0.01", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            IsOfferedRelease(c.machine, c.version, c.installed, c.byDate, kRunning, Machine::X64),
            c.expected)
            << c.name;
    }
}

// A bare key in the setting gets both roles, a prefixed one only the role named. With
// "list:04cc,04dd", 04cc joins the list keys alone and 04dd joins both, after the built-in keys.
// Blanks around entries are dropped, and empty entries add no key.
TEST(TrustedKeysTest, BuiltInKeysAndTheSettingsRoles) {
    const struct {
        const char* name;
        const char* release;
        const char* list;
        const char* setting;
        std::vector<std::string> releaseKeys, listKeys;
    } cases[] = {
        {"built in only", "04aa,04bb", "04cc", "", {"04aa", "04bb"}, {"04cc"}},
        {"bare key: both roles", "", "", "04dd", {"04dd"}, {"04dd"}},
        {"roles named", "", "", "release:04aa, list:04bb", {"04aa"}, {"04bb"}},
        {"added to the built-in ones",
         "04aa",
         "04bb",
         "list:04cc,04dd",
         {"04aa", "04dd"},
         {"04bb", "04cc", "04dd"}},
        {"empty everywhere", "", "", " , ", {}, {}},
    };
    for (const auto& c : cases) {
        const TrustedKeys keys = ReadTrustedKeys(c.release, c.list, c.setting);
        EXPECT_EQ(keys.release, c.releaseKeys) << c.name;
        EXPECT_EQ(keys.list, c.listKeys) << c.name;
    }
}

}  // namespace
