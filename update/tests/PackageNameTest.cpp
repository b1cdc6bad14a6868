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
