// Built for both platforms: natively against the C library files, under Wine
// against the Win32 ones. Files go into a folder made for each test in the
// current folder, named without anything beyond ASCII.

#include "win/ByteFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
void MakeFolder(const std::string& path) { CreateDirectoryA(path.c_str(), nullptr); }
void RemoveFolder(const std::string& path) { RemoveDirectoryA(path.c_str()); }
#else
constexpr char kSeparator = '/';
void MakeFolder(const std::string& path) { mkdir(path.c_str(), 0700); }
void RemoveFolder(const std::string& path) { rmdir(path.c_str()); }
#endif

// Bytes that text-mode I/O or a string routine would change or cut.
const std::string kAwkward("a\r\nb\0c\x1a\xff\n", 10);

// Named after the running test, so two tests of the fixture never share files. It needs a current
// test, which gtest has already set when it constructs the fixture.
std::string Folder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return std::string("bytefile-") + test->name();
}

// Gives each test its own folder for as long as the fixture lives. `folder_` has its initializer
// run before the constructor's body, so MakeFolder already sees the finished name.
class ByteFileTest : public testing::Test {
protected:
    ByteFileTest() { MakeFolder(folder_); }
    ~ByteFileTest() override {
        // Only an empty folder can be removed, so a test that leaves files under names other than
        // "a" and "b" would leave its folder behind too.
        for (const char* name : {"a", "b"}) RemoveFileQuietly(In(name));
        RemoveFolder(folder_);
    }

    std::string In(std::string_view name) const { return folder_ + kSeparator + std::string(name); }

    // A failed ASSERT returns from this helper only: the test is marked as failed but runs on
    // after the call. Close is checked as well as Write, so a file counts as written only when
    // both succeed.
    void Write(const std::string& path, const std::string& bytes) {
        const std::unique_ptr<FileSink> sink = CreateFileSink(path);
        ASSERT_NE(sink, nullptr) << path;
        ASSERT_TRUE(sink->Write(bytes.data(), bytes.size()));
        ASSERT_TRUE(sink->Close());
    }

    std::string folder_ = Folder();
};

TEST_F(ByteFileTest, WrittenBytesReadBackUnchanged) {
    // Three sizes: 10 awkward bytes, an empty file, which must read back as empty and not as
    // missing, and 200000 backslashes.
    for (const std::string& bytes : {kAwkward, std::string(), std::string(200000, '\x5c')}) {
        Write(In("a"), bytes);
        const auto read = ReadWholeFile(In("a"));
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(*read == bytes) << "size " << bytes.size();
    }
}

TEST_F(ByteFileTest, CreatingEmptiesAnExistingFile) {
    Write(In("a"), "a longer older content");
    // Shorter than the first content, so any old bytes left in place would show up behind "new".
    Write(In("a"), "new");
    EXPECT_EQ(ReadWholeFile(In("a")), "new");
}

TEST_F(ByteFileTest, ReadsAtAnyOffsetButNotPastTheEnd) {
    Write(In("a"), kAwkward);
    const std::unique_ptr<ByteSource> source = OpenFileSource(In("a"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Size(), kAwkward.size());
    char buffer[16] = {};
    // Out of order, as the zip reader reads: the end first, then the start.
    ASSERT_TRUE(source->ReadAt(4, buffer, 6));
    // 4 + 6 = 10 is exactly the file's size, so this read ends on the last byte and must succeed.
    EXPECT_EQ(std::string(buffer, 6), kAwkward.substr(4));
    ASSERT_TRUE(source->ReadAt(0, buffer, 3));
    EXPECT_EQ(std::string(buffer, 3), kAwkward.substr(0, 3));
    // Offset 10 with nothing to read still counts as inside. The next two do not: 5 + 6 = 11 runs
    // one byte over, and offset 11 starts beyond the end.
    EXPECT_TRUE(source->ReadAt(kAwkward.size(), buffer, 0));
    EXPECT_FALSE(source->ReadAt(5, buffer, 6));
    EXPECT_FALSE(source->ReadAt(kAwkward.size() + 1, buffer, 1));
}

TEST_F(ByteFileTest, MissingFilesAreReportedNotThrown) {
    EXPECT_EQ(OpenFileSource(In("a")), nullptr);
    EXPECT_EQ(ReadWholeFile(In("a")), std::nullopt);
    // The parent folder does not exist here, and creating a sink is expected to fail, not to make
    // the folder.
    EXPECT_EQ(CreateFileSink(In("missing") + kSeparator + "a"), nullptr);
    EXPECT_FALSE(MoveFileReplacing(In("a"), In("b")));
    // There is no result to check: the test passes if removing a missing file does not throw.
    RemoveFileQuietly(In("a"));
}

TEST_F(ByteFileTest, MoveReplacesTheTargetAndRemoveDeletes) {
    Write(In("a"), "new");
    Write(In("b"), "old and longer");
    ASSERT_TRUE(MoveFileReplacing(In("a"), In("b")));
    EXPECT_EQ(ReadWholeFile(In("b")), "new");
    // The old name must be gone, which tells a move from a copy.
    EXPECT_EQ(OpenFileSource(In("a")), nullptr);
    RemoveFileQuietly(In("b"));
    EXPECT_EQ(OpenFileSource(In("b")), nullptr);
}

TEST(MemorySourceTest, ReadsInsideItsBytesOnly) {
    MemorySource source(kAwkward);
    char buffer[16] = {};
    // 3 + 7 = 10 reaches the last byte; one offset further, 4 + 7 = 11, must fail.
    ASSERT_TRUE(source.ReadAt(3, buffer, 7));
    EXPECT_EQ(std::string(buffer, 7), kAwkward.substr(3));
    EXPECT_FALSE(source.ReadAt(4, buffer, 7));
    // Past the end even a read of zero bytes is refused.
    EXPECT_FALSE(source.ReadAt(11, buffer, 0));
}

struct JoinCase {
    std::string folder;
    std::string expected;  // '|' stands for the platform's separator
};

TEST(PathInFolderTest, OneSeparatorBetweenFolderAndName) {
    // A folder that already ends in a separator gains no second one, a forward slash is kept as it
    // is on both platforms, and an empty folder yields the bare name.
    const JoinCase cases[] = {
        {"dir", "dir|x.txt"}, {"dir|", "dir|x.txt"}, {"dir/", "dir/x.txt"}, {"", "x.txt"}};
    // Taken by value because the loop below replaces the placeholders in place, while the table is
    // const.
    for (JoinCase c : cases) {
        for (std::string* text : {&c.folder, &c.expected}) {
            for (char& ch : *text) ch = ch == '|' ? kSeparator : ch;
        }
        EXPECT_EQ(PathInFolder(c.folder, "x.txt"), c.expected) << c.folder;
    }
}

#ifdef _WIN32
TEST(PathInFolderTest, GbkTrailByteIsNoSeparator) {
    // 乗 in GBK is 81 5C: the folder does not end with a separator.
    EXPECT_EQ(PathInFolder("d:\\\x81\x5C", "x.txt"), "d:\\\x81\x5C\\x.txt");
    // Now the last 5C follows a complete two-byte character and is a real separator, so none is
    // added.
    EXPECT_EQ(PathInFolder("d:\\\x81\x5C\\", "x.txt"), "d:\\\x81\x5C\\x.txt");
}
#endif

}  // namespace
