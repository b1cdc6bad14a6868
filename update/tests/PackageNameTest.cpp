#include "update/PackageName.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

struct NameCase {
    std::string_view name;
    bool plain;
};

class IsPlainFileNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(IsPlainFileNameTest, AcceptsOnlyNamesWithoutFolderOrDrive) {
    EXPECT_EQ(IsPlainFileName(GetParam().name), GetParam().plain) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsPlainFileNameTest,
    testing::Values(NameCase{"a.zip", true}, NameCase{"...", true}, NameCase{".a", true},
                    NameCase{"a b.zip", true}, NameCase{"", false}, NameCase{".", false},
                    NameCase{"..", false}, NameCase{"..\\x.zip", false},
                    NameCase{"../x.zip", false}, NameCase{"sub/x.zip", false},
                    NameCase{"c:x.zip", false}, NameCase{"x.zip:stream", false},
                    NameCase{"\\x.zip", false},
                    // 乗 in GBK ends with the byte of '\': one character, no separator.
                    NameCase{"\x81\x5C.zip", true},
                    // A lead byte before a real '/' stays on its own.
                    NameCase{"\x81/x.zip", false}));

TEST(InstalledSectionNameTest, ReplacesEveryDot) {
    EXPECT_EQ(InstalledSectionName("a.zip"), "a_zip");
    EXPECT_EQ(InstalledSectionName("v1.2.pack.zip"), "v1_2_pack_zip");
    EXPECT_EQ(InstalledSectionName("nodot"), "nodot");
    EXPECT_EQ(InstalledSectionName(""), "");
}

TEST(IsProgramFileNameTest, RefusesTheProgramsOwnFilesAsWindowsResolvesThem) {
    const std::vector<std::string> running{"我的工具.exe", "8A4F~1.EXE"};
    const struct {
        std::string_view name;
        bool own;
    } cases[] = {
        {"setdate.ini", true},
        {"update.ini", true},
        {"tmp.ini", true},
        {"banben.rt", true},
        {"$del$.bat", true},
        {"txttmp.tmp", true},
        {"Quorvane.tmp", true},
        {"Quorvane.tmp.sig", true},
        {"Talvoren.exe", true},
        {"SETDATE.INI", true},
        {"setdate.ini.", true},
        {"setdate.ini . .", true},
        {"我的工具.exe", true},
        {"8a4f~1.exe", true},
        {"a.zip", false},
        {"setdate.ini.zip", false},
        {"tmp.ini2", false},
        {"我的工具.zip", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsProgramFileName(c.name, running), c.own) << c.name;
}

TEST(FileNamePartTest, TakesWhatFollowsTheLastSeparator) {
    EXPECT_EQ(FileNamePart("C:\\prog dir\\Talvoren.exe"), "Talvoren.exe");
    EXPECT_EQ(FileNamePart("/a/b"), "b");
    EXPECT_EQ(FileNamePart("name.exe"), "name.exe");
    EXPECT_EQ(FileNamePart("C:\\dir\\"), "");
    // The trail byte of 乗 has the code of '\': no separator.
    EXPECT_EQ(FileNamePart("C:\\\x81\x5C.exe"), "\x81\x5C.exe");
}

}  // namespace

namespace {

// Every byte a character of its own, as in the Latin code pages.
std::size_t SingleByte(std::string_view, std::size_t) { return 1; }

const NameContext kGbk{{"我的工具.exe", "8A4F~1.EXE"}};
const NameContext kLatin{{"tool.exe"}, SingleByte};

// The name rule for packages and entries alike, but for the hand-over's input.
TEST(NameRuleTest, RefusesEveryShapeThatIsNoOrdinaryFileOfTheFolder) {
    const struct {
        std::string_view name;
        bool package;
        bool entry;
        const NameContext& context = kGbk;
    } cases[] = {
        {"a.zip", true, true},
        {"readme.txt", true, true},
        {"a b.zip", true, true},
        {".a", true, true},
        {"a..b.zip", true, true},
        {"下载.zip", true, true},
        {"\x81\x5C.zip", true, true},            // 乗: its trail byte is no separator in GBK
        {"\x81\x5C.zip", false, false, kLatin},  // ... but a separator in a Latin code page
        {"caf\xE9.zip", true, true, kLatin},
        {"com10.zip", true, true},
        {"comx.zip", true, true},
        {"console.zip", true, true},
        {"nul_.zip", true, true},
        {"auxiliary", true, true},
        {"Quorvane.tmp", false, true},
        {"quorvane.TMP.", false, true},
        {"Quorvane.tmp.sig", false, true},
        // Path parts, streams and drives.
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"...", false, false},
        {". .", false, false},
        {"../x.zip", false, false},
        {"..\\x.zip", false, false},
        {"sub/x.zip", false, false},
        {"\\x.zip", false, false},
        {"c:x.zip", false, false},
        {"x.zip:stream", false, false},
        {"x.zip::$DATA", false, false},
        {"\x81/x.zip", false, false},  // a lead byte before a real '/' stays on its own
        // Characters Windows does not hold in a name.
        {"a?.zip", false, false},
        {"a*.zip", false, false},
        {"a<b.zip", false, false},
        {"a>b.zip", false, false},
        {"a|b.zip", false, false},
        {"a\"b.zip", false, false},
        {"a\tb.zip", false, false},
        {std::string_view("a\0b.zip", 7), false, false},
        // Devices, with or without extension, any case, trailing dots and blanks.
        {"CON", false, false},
        {"con.zip", false, false},
        {"Prn.txt", false, false},
        {"aux", false, false},
        {"nul.zip", false, false},
        {"NUL.tar.gz", false, false},
        {"nul .zip", false, false},
        {"nul. . ", false, false},
        {"COM1.zip", false, false},
        {"com9", false, false},
        {"COM0.zip", false, false},
        {"lpt1", false, false},
        {"LPT9.txt", false, false},
        {"lpt0", false, false},
        {"CONIN$", false, false},
        {"conout$.txt", false, false},
        {"COM\xB9.zip", false, false, kLatin},   // COM¹
        {"LPT\xB2", false, false, kLatin},       // LPT²
        {"com\xB3 .txt", false, false, kLatin},  // COM³
        // The program's own files under any spelling.
        {"setdate.ini", false, false},
        {"SETDATE.INI", false, false},
        {"SETDATE.INI.", false, false},
        {"setdate.ini . .", false, false},
        {"update.ini", false, false},
        {"Update.Ini", false, false},
        {"tmp.ini", false, false},
        {"banben.rt", false, false},
        {"$del$.bat", false, false},
        {"txttmp.tmp", false, false},
        {"Talvoren.exe", false, false},
        {"talvoren.exe.", false, false},
        {"我的工具.exe", false, false},
        {"8a4f~1.exe", false, false},
        {"tool.EXE", false, false, kLatin},
        {"setdate.ini.zip", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MayWritePackage(c.name, c.context), c.package) << "package " << c.name;
        EXPECT_EQ(MayWriteEntry(c.name, c.context), c.entry) << "entry " << c.name;
    }
}

TEST(NameRuleTest, AnEntryIsUnpackedUnderItsLastPartWhenEveryFolderPartIsPlain) {
    const struct {
        std::string_view entry;
        bool isFolder;
        std::optional<std::string_view> file;
    } cases[] = {
        {"readme.txt", false, "readme.txt"},
        {"docs/readme.txt", false, "readme.txt"},
        {"a/b\\c.txt", false, "c.txt"},
        {"gbk/\x81\x5C.txt", false, "\x81\x5C.txt"},
        {"Quorvane.tmp", false, "Quorvane.tmp"},
        {"docs/", true, ""},
        {"a/b/", true, ""},
        {"docs", true, ""},  // a folder by its attribute alone
        {"../up.txt", false, std::nullopt},
        {"d/..", false, std::nullopt},
        {"dir/../setdate.ini", false, std::nullopt},
        {"./x.txt", false, std::nullopt},
        {"/abs.txt", false, std::nullopt},
        {"\\abs.txt", false, std::nullopt},
        {"a//b.txt", false, std::nullopt},
        {"c:/x.txt", false, std::nullopt},
        {"d/alt:stream", false, std::nullopt},
        {"con/x.txt", false, std::nullopt},
        {"docs/setdate.ini", false, std::nullopt},
        {"docs/SETDATE.INI.", false, std::nullopt},
        {"docs/COM1.txt", false, std::nullopt},
        {"docs/", false, std::nullopt},  // a file without a name
        {"../", true, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EntryFileName(c.entry, c.isFolder, kGbk), c.file) << c.entry;
    }
}

TEST(FileNamePartTest, WalksTheCodePageItIsGiven) {
    // In a Latin code page 0x81 is a letter of its own and the '\' after it a separator.
    EXPECT_EQ(FileNamePart("C:\\caf\x81\\Talvoren.exe", SingleByte), "Talvoren.exe");
    EXPECT_EQ(FileNamePart("C:\\caf\x81\\Talvoren.exe"), "caf\x81\\Talvoren.exe");
}

}  // namespace
