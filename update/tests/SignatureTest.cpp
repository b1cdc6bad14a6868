// The publisher's signatures with the system's cryptography: roles, keys and release statements.
#include "update/Signature.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "update/tests/SignedFiles.h"

namespace {

using namespace testfiles;

// Twenty bytes. The tests flip the bytes at offsets 3 and 5, and Flipped does no range check, so a
// shorter text would have to keep both inside.
const std::string kContent = "Quorvane new build\r\n";

// The cast to unsigned char comes first because std::toupper is undefined for negative values
// other than EOF, which a plain char can hold.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Keeps the setting of a test from the next one.
class SettingScope {
public:
    // The member is initialised before the body runs, so the old value is already copied when the
    // setting is overwritten.
    explicit SettingScope(const std::string& value) : saved_(Servers().PublisherCertificate) {
        Servers().PublisherCertificate = value;
    }
    // Runs as well when a failed assertion or an exception leaves the test early, so the old
    // setting comes back on those paths too.
    ~SettingScope() { Servers().PublisherCertificate = saved_; }
    SettingScope(const SettingScope&) = delete;
    SettingScope& operator=(const SettingScope&) = delete;

private:
    std::string saved_;
};

// Rows that must fail differ from a passing row in a single input, so a wrong result points at
// that input. The signers draw new key pairs on each run.
TEST(SignatureTest, ASignatureHoldsOnlyForItsRoleItsContentAndATrustedKey) {
    const TestSigner signer, other;
    // Sign hashes the role's tag in front of the content, so the same bytes and the same key give
    // signatures that do not pass for each other's role.
    const std::string release = signer.Sign(SignatureRole::Release, kContent);
    const std::string list = signer.Sign(SignatureRole::List, kContent);
    const std::string large = signer.Sign(SignatureRole::Release, LargeContent());
    // The sizes behind the rows: a signature is 64 bytes, so 63 and 65 bytes are one too few and
    // one too many, and offset 40 lies in its second half. A key is 130 characters, "04" and twice
    // 64 hex digits; substr(2) leaves 128.
    const struct {
        const char* name;
        SignatureRole role;
        std::string content, signature;
        std::vector<std::string> keys;
        bool expected;
    } cases[] = {
        {"right role", SignatureRole::Release, kContent, release, {signer.PublicKey()}, true},
        {"right role, list", SignatureRole::List, kContent, list, {signer.PublicKey()}, true},
        {"list signature as a release",
         SignatureRole::Release,
         kContent,
         list,
         {signer.PublicKey()},
         false},
        {"release signature as a list",
         SignatureRole::List,
         kContent,
         release,
         {signer.PublicKey()},
         false},
        {"wrong key", SignatureRole::Release, kContent, release, {other.PublicKey()}, false},
        {"rotated: the signer's key second",
         SignatureRole::Release,
         kContent,
         release,
         {other.PublicKey(), signer.PublicKey()},
         true},
        {"key in capitals",
         SignatureRole::Release,
         kContent,
         release,
         {Upper(signer.PublicKey())},
         true},
        {"a malformed key before the signer's",
         SignatureRole::Release,
         kContent,
         release,
         {"04zz", signer.PublicKey()},
         true},
        {"key without its 04",
         SignatureRole::Release,
         kContent,
         release,
         {signer.PublicKey().substr(2)},
         false},
        {"no keys", SignatureRole::Release, kContent, release, {}, false},
        {"content changed",
         SignatureRole::Release,
         Flipped(kContent, 5),
         release,
         {signer.PublicKey()},
         false},
        {"signature changed",
         SignatureRole::Release,
         kContent,
         Flipped(release, 40),
         {signer.PublicKey()},
         false},
        {"signature cut short",
         SignatureRole::Release,
         kContent,
         release.substr(0, 63),
         {signer.PublicKey()},
         false},
        {"signature with a byte more",
         SignatureRole::Release,
         kContent,
         release + '\0',
         {signer.PublicKey()},
         false},
        {"hashed in pieces",
         SignatureRole::Release,
         LargeContent(),
         large,
         {signer.PublicKey()},
         true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VerifyRoleSignature(c.role, c.content, c.signature, c.keys), c.expected)
            << c.name;
}

// Checks both verifiers under one setting: a prefix limits a key to its role, and a key without a
// prefix serves both. The signer is new, so keys built into the resources cannot make a row hold.
TEST(SignatureTest, TheSettingGivesKeysTheirRolesAndABareKeyBoth) {
    const TestSigner signer;
    const std::string list = "[a]\r\nName=a.zip\r\n";
    const std::string listSignature = signer.Sign(SignatureRole::List, list);
    const std::string statement = signer.Statement("a.zip", "0.02", Machine::Any, kContent);
    const struct {
        std::string setting;
        bool listHolds, statementHolds;
    } cases[] = {
        {signer.PublicKey(), true, true},
        {"list:" + signer.PublicKey(), true, false},
        {"release:" + signer.PublicKey(), false, true},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Lives for one pass of the loop, so the former setting is back before the next row sets
        // its own.
        const SettingScope setting(c.setting);
        EXPECT_EQ(VerifyListSignature(list, listSignature), c.listHolds);
        EXPECT_EQ(VerifiedReleaseStatement(statement).has_value(), c.statementHolds);
    }
}

TEST(SignatureTest, AReleasedFileHoldsOnlyWithItsOwnStatementByAReleaseKey) {
    // A release key being rotated: the current one and its successor are both trusted.
    const TestSigner signer, successor, listSigner, stranger;
    // Entries are separated by commas and each carries its own prefix; a role may be named more
    // than once, which is how two release keys are trusted together.
    const SettingScope setting("release:" + signer.PublicKey() + ",release:" +
                               successor.PublicKey() + ",list:" + listSigner.PublicKey());
    const struct {
        const char* name;
        std::string content, statement;
        bool expected;
        // Set to false in the last row alone, which then has no .sig file at all instead of an
        // empty one.
        bool statementPresent = true;
    } cases[] = {
        {"valid", kContent, signer.Statement("Quorvane.tmp", "0.02", Machine::X64, kContent), true},
        {"valid, hashed in pieces", LargeContent(),
         signer.Statement("Quorvane.tmp", "0.02", Machine::X64, LargeContent()), true},
        {"file changed", Flipped(kContent, 3),
         signer.Statement("Quorvane.tmp", "0.02", Machine::X64, kContent), false},
        {"statement of another name", kContent,
         signer.Statement("other.tmp", "0.02", Machine::X64, kContent), false},
        {"statement signed in the list role", kContent,
         signer.Statement("Quorvane.tmp", "0.02", Machine::X64, kContent, SignatureRole::List),
         false},
        {"statement signed with the list key", kContent,
         listSigner.Statement("Quorvane.tmp", "0.02", Machine::X64, kContent), false},
        {"statement by the successor release key", kContent,
         successor.Statement("Quorvane.tmp", "0.02", Machine::X64, kContent), true},
        {"statement by a key the program does not trust", kContent,
         stranger.Statement("Quorvane.tmp", "0.02", Machine::X64, kContent), false},
        {"statement of a file with a byte more", kContent + "x",
         signer.Statement("Quorvane.tmp", "0.02", Machine::X64, kContent), false},
        {"statement changed after signing", kContent,
         [&] {
             // The new version has the same four characters in length, so the statement keeps its
             // form and its signature line, and only the signed text no longer matches.
             std::string text = signer.Statement("Quorvane.tmp", "0.02", Machine::X64, kContent);
             text.replace(text.find("0.02"), 4, "9.99");
             return text;
         }(),
         false},
        {"raw signature of the old form", kContent, signer.Sign(SignatureRole::Release, kContent),
         false},
        {"no statement", kContent, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row: a .sig file left by an earlier row would otherwise stand
        // beside the file of the row that must have none.
        TempFolder folder;
        const std::string file = folder.Path() + "Quorvane.tmp";
        Put(file, c.content);
        if (c.statementPresent) Put(file + ".sig", c.statement);
        EXPECT_EQ(VerifiedReleaseFile(file, "Quorvane.tmp").has_value(), c.expected);
    }
}

// Built-in keys come before those of the setting, and the bare "04cd" is added to both roles while
// "04ab" joins the list keys alone. Such short keys are kept here: the collection does not check
// their form.
TEST(SignatureTest, KeysBuiltIntoTheResourcesComeFirstInTheirRoles) {
    const SettingScope setting("list:04ab,04cd");
    const TrustedKeys keys = CurrentTrustedKeys();
    // One key takes 130 characters, so substr(0, 130) is the first built-in key.
    EXPECT_EQ(keys.release, (std::vector<std::string>{
                                std::string(TALVOREN_TEST_RELEASE_KEYS).substr(0, 130), "04cd"}));
    const std::string list = TALVOREN_TEST_LIST_KEYS;
    // Two built-in list keys are expected: characters 0 to 129, then, after one separator at 130,
    // the rest from 131.
    EXPECT_EQ(keys.list,
              (std::vector<std::string>{list.substr(0, 130), list.substr(131), "04ab", "04cd"}));
}

TEST(SignatureTest, Sha256HexOfBytes) {
    // Empty input must give a digest and not an error; the expected texts also fix lower-case hex
    // as the output form.
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
