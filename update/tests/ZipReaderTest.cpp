// The archives come from make_zip_fixtures.py (Python's zipfile), written at
// build time into TALVOREN_ZIP_FIXTURES.

#include "update/ZipReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/tests/Repeat.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The macro must expand to a string literal or something else a path can be built from; every
// fixture is looked up beneath it.
const fs::path kFixtures = TALVOREN_ZIP_FIXTURES;

constexpr std::string_view kHello = "hello, stored\r\n";
// 乗.txt in GBK: its second byte is '\'.
constexpr std::string_view kGbkName = "\x81\x5C.txt";

// Binary mode keeps "\r\n" as two bytes on Windows, which the comparisons with kHello rely on. A
// file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the content can be read back right after the call.
void WriteFile(const fs::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

using fixtures::Repeat;

// Returns the first entry of that exact name, folders included. The reference points into the
// archive's own list, so the archive has to outlive it. A name that is absent throws instead of
// letting the end iterator be dereferenced.
const ZipEntry& EntryNamed(const ZipArchive& archive, std::string_view name) {
    const auto& entries = archive.Entries();
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const ZipEntry& entry) { return entry.name == name; });
    if (found == entries.end()) throw std::runtime_error("no entry " + std::string(name));
    return *found;
}

// Keeps what is written, or refuses it all when told to.
class StringSink : public ByteSink {
public:
    explicit StringSink(bool refuses = false) : refuses_(refuses) {}
    bool Write(const void* data, std::size_t size) override {
        // Returning false is how a sink reports a failed write; the reader is expected to turn it
        // into a ZipError.
        if (refuses_) return false;
        // Appends, because an entry's content may arrive in several pieces.
        text_.append(static_cast<const char*>(data), size);
        return true;
    }
    const std::string& Text() const { return text_; }

private:
    bool refuses_;
    std::string text_;
};

// An error from Extract passes through to the caller, and what the sink had gathered by then is
// lost with it.
std::string ExtractToString(ZipArchive& archive, std::string_view name) {
    StringSink out;
    archive.Extract(EntryNamed(archive, name), out);
    return out.Text();
}

// A fresh, empty folder, removed with everything in it at the end of the test.
class ScratchFolder {
public:
    // The random number in the name keeps tests that run at the same time in separate processes
    // out of each other's folders.
    ScratchFolder()
        : path_(fs::temp_directory_path() /
                ("talvoren-unzip-" + std::to_string(std::random_device()()))) {
        fs::create_directories(path_);
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    // A copy would remove the folder while the other object still used it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& Path() const { return path_; }

    // Names of the files and folders in it, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        // Looks at the top level without descending, so a folder that should not have been created
        // shows up under its own name.
        for (const auto& item : fs::directory_iterator(path_)) {
            names.push_back(item.path().filename().string());
        }
        // The iterator's order is unspecified, while ElementsAre compares position by position.
        // Bytes compare as unsigned, so a name starting with 0x81 sorts after the ASCII ones.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

TEST(ZipArchiveTest, ListsTheCentralDirectoryInOrder) {
    const ZipArchive archive(kFixtures / "deflated.zip");
    const auto& entries = archive.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "readme.txt");
    EXPECT_EQ(entries[0].method, 8);
    EXPECT_EQ(entries[0].uncompressedSize, 680u);
    EXPECT_EQ(entries[0].crc32, 0x41b074bdu);
    // The first entry's local header opens the file; the check on big.txt below shows that offsets
    // are read for each entry and not left at zero.
    EXPECT_EQ(entries[0].localHeaderOffset, 0u);
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_EQ(entries[1].name, "big.txt");
    EXPECT_EQ(entries[1].uncompressedSize, 850000u);
    EXPECT_LT(entries[1].compressedSize, entries[1].uncompressedSize);
    EXPECT_GT(entries[1].localHeaderOffset, 0u);
    EXPECT_EQ(entries[2].name, "empty.txt");
    EXPECT_EQ(entries[2].uncompressedSize, 0u);
}

TEST(ZipArchiveTest, MarksFolderEntries) {
    const ZipArchive archive(kFixtures / "nested.zip");
    EXPECT_TRUE(EntryNamed(archive, "a/").isDirectory);
    EXPECT_TRUE(EntryNamed(archive, "a/b/").isDirectory);
    EXPECT_FALSE(EntryNamed(archive, "a/b/two.txt").isDirectory);
    // The name holds a 0x5C byte as half of a two-byte character, which must not count as a folder
    // separator.
    EXPECT_FALSE(EntryNamed(archive, "gbk/" + std::string(kGbkName)).isDirectory);
}

std::string Expected(std::string_view name) { return ReadFile(kFixtures / "expected" / name); }

// The entry's content is `content`, or the file of that name in expected/.
struct ContentCase {
    std::string_view archive;
    std::string_view entry;
    std::string_view content;
    // Chooses how content is read: false takes it as the expected bytes themselves, true as a file
    // name under expected/, which suits content too large to spell out here.
    bool inExpectedFolder = false;
};

// gtest finds this by argument-dependent lookup. Without it a failing case would be shown as the
// raw bytes of the struct, which say nothing about the archive.
void PrintTo(const ContentCase& param, std::ostream* out) {
    *out << param.archive << ": " << param.entry;
}

class ExtractTest : public testing::TestWithParam<ContentCase> {};

TEST_P(ExtractTest, WritesTheEntrysContent) {
    const ContentCase& param = GetParam();
    ZipArchive archive(kFixtures / param.archive);
    const std::string content = ExtractToString(archive, param.entry);
    const std::string expected =
        param.inExpectedFolder ? Expected(param.content) : std::string(param.content);
    // The sizes are compared first, and the contents below as a plain bool, so that a mismatch
    // does not print hundreds of thousands of bytes into the log.
    ASSERT_EQ(content.size(), expected.size());
    EXPECT_TRUE(content == expected);
}

// The text is 17 bytes long, and 40 times 17 gives the 680 bytes that the directory test expects
// for readme.txt. The cases hold just a view of this string, so it has to be a static object that
// lives as long as the tests.
const std::string kReadme = Repeat("readme: deflated ", 40);

INSTANTIATE_TEST_SUITE_P(Methods, ExtractTest,
                         testing::Values(ContentCase{"stored.zip", "hello.txt", kHello},
                                         ContentCase{"stored.zip", "big.bin", "big.bin", true},
                                         ContentCase{"deflated.zip", "readme.txt", kReadme},
                                         ContentCase{"deflated.zip", "big.txt", "big.txt", true},
                                         ContentCase{"deflated.zip", "empty.txt", ""},
                                         // Sizes and CRC only after the data, in data descriptors.
                                         ContentCase{"descriptors.zip", "streamed.txt", kReadme},
                                         ContentCase{"descriptors.zip", "stored-streamed.bin",
                                                     kHello},
                                         // The end record is found behind its comment.
                                         ContentCase{"comment.zip", "hello.txt", kHello}));

TEST(ZipArchiveTest, ReadsAnArchiveHeldInMemory) {
    auto source = std::make_unique<MemorySource>(ReadFile(kFixtures / "stored.zip"));
    // The archive takes over the source. As there is no path to name it by, the second argument
    // supplies the name for error messages.
    ZipArchive archive(std::move(source), "memory.zip");
    EXPECT_EQ(ExtractToString(archive, "hello.txt"), kHello);
    EXPECT_TRUE(ExtractToString(archive, "big.bin") == Expected("big.bin"));
}

// A file whose reads start failing after a number of them.
class FailingSource : public ByteSource {
public:
    FailingSource(std::string bytes, int goodReads)
        : bytes_(std::move(bytes)), goodReads_(goodReads) {}
    std::uint64_t Size() const override { return bytes_.Size(); }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        // The counter is tested before it drops, so a count of 8 lets eight reads through and
        // fails from the ninth on. With a count of 0 even the first read fails.
        return goodReads_-- > 0 && bytes_.ReadAt(offset, buffer, count);
    }

private:
    MemorySource bytes_;
    int goodReads_;
};

TEST(ZipArchiveTest, FailedReadsAndWritesThrowSayingWhich) {
    const std::string stored = ReadFile(kFixtures / "stored.zip");
    try {
        // With no good read the constructor itself must throw, since it is what reads the
        // directory. The message then names the archive, there being no entry yet.
        ZipArchive archive(std::make_unique<FailingSource>(stored, 0), "unreadable.zip");
        FAIL() << "no error for an unreadable directory";
    } catch (const ZipError& error) {
        EXPECT_THAT(error.what(), HasSubstr("unreadable.zip 读取失败"));
    }

    // Five reads for the end record and the two entries, two for their local headers, and one
    // for big.bin's local header again when it is extracted.
    ZipArchive archive(std::make_unique<FailingSource>(stored, 8), "stored.zip");
    // The ninth read is thus the first one for content, and its failure has to name the entry. If
    // the reader comes to need more or fewer reads, the count of 8 must change with it, or the
    // failure falls in another step.
    StringSink sink;
    try {
        archive.Extract(EntryNamed(archive, "big.bin"), sink);
        FAIL() << "no error for unreadable content";
    } catch (const ZipError& error) {
        EXPECT_THAT(error.what(), HasSubstr("big.bin 读取失败"));
    }

    ZipArchive readable(kFixtures / "stored.zip");
    StringSink refusing(true);
    try {
        readable.Extract(EntryNamed(readable, "hello.txt"), refusing);
        FAIL() << "no error for a refused write";
    } catch (const ZipError& error) {
        EXPECT_THAT(error.what(), HasSubstr("hello.txt 无法写入"));
    }
}

struct DamagedCase {
    std::string_view archive;
    // A piece of the message that tells one kind of damage from another, so that a case cannot
    // pass by failing for the wrong reason.
    std::string_view reason;
};

void PrintTo(const DamagedCase& param, std::ostream* out) { *out << param.archive; }

class DamagedArchiveTest : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedArchiveTest, DirectoryReadThrowsNamingTheArchive) {
    const fs::path path = kFixtures / GetParam().archive;
    try {
        // Constructing the archive is enough to provoke the error, because the directory is read
        // and checked there and not at the first extraction.
        ZipArchive archive(path);
        FAIL() << "no error for " << GetParam().archive;
    } catch (const ZipError& error) {
        EXPECT_THAT(error.what(), HasSubstr(std::string(GetParam().archive)));
        EXPECT_THAT(error.what(), HasSubstr(std::string(GetParam().reason)));
    }
}

// Runs the same cases through the unpacking function: an archive whose directory cannot be read
// must throw, not return a count of failures, and must leave the folder empty.
TEST_P(DamagedArchiveTest, UnzipThrowsAndWritesNothing) {
    ScratchFolder destination;
    EXPECT_THROW(UnzipToDirectory(kFixtures / GetParam().archive, destination.Path()), ZipError);
    EXPECT_THAT(destination.Names(), IsEmpty());
}

// The reasons mean, in order of appearance: cannot be opened, not a zip file, damaged, ZIP64, and
// split into volumes. An archive cut at its end counts as no zip file, because the end record sits
// at the tail; one cut at its start still has that record and counts as damaged.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedArchiveTest,
                         testing::Values(DamagedCase{"missing.zip", "无法打开"},
                                         DamagedCase{"not_a_zip.zip", "不是 zip 文件"},
                                         DamagedCase{"truncated_end.zip", "不是 zip 文件"},
                                         DamagedCase{"truncated_start.zip", "已损坏"},
                                         DamagedCase{"bad_central_signature.zip", "已损坏"},
                                         DamagedCase{"directory_outside.zip", "已损坏"},
                                         DamagedCase{"directory_too_long.zip", "已损坏"},
                                         DamagedCase{"zip64.zip", "ZIP64"},
                                         DamagedCase{"multi_disk.zip", "分卷"}));

struct BadEntryCase {
    std::string_view entry;
    std::string_view reason;
};

void PrintTo(const BadEntryCase& param, std::ostream* out) { *out << param.entry; }

class BadEntryTest : public testing::TestWithParam<BadEntryCase> {};

TEST_P(BadEntryTest, ExtractThrowsNamingArchiveAndEntry) {
    // Opening this archive succeeds although entries in it are bad: these faults surface when the
    // entry concerned is extracted, which is what lets the good entries be unpacked.
    ZipArchive archive(kFixtures / "bad_entries.zip");
    StringSink out;
    try {
        archive.Extract(EntryNamed(archive, GetParam().entry), out);
        FAIL() << "no error for " << GetParam().entry;
    } catch (const ZipError& error) {
        EXPECT_THAT(error.what(), HasSubstr("bad_entries.zip"));
        EXPECT_THAT(error.what(), HasSubstr(std::string(GetParam().entry)));
        EXPECT_THAT(error.what(), HasSubstr(std::string(GetParam().reason)));
    }
}

// The reasons besides CRC mean compression method 12, encrypted, size and damaged. These seven
// entries are the seven failures that UnzipToDirectory reports for the same archive further down.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadEntryTest,
    testing::Values(BadEntryCase{"crc.txt", "CRC"}, BadEntryCase{"method.txt", "压缩方法 12"},
                    BadEntryCase{"secret.txt", "加密"}, BadEntryCase{"size.txt", "大小"},
                    BadEntryCase{"short.txt", "大小"}, BadEntryCase{"broken.txt", "损坏"},
                    BadEntryCase{"trailing.txt", "大小"}));

TEST(UnzipToDirectoryTest, WritesEveryFileUnderItsBareName) {
    ScratchFolder destination;
    // Folder entries are passed over, not failures.
    EXPECT_EQ(UnzipToDirectory(kFixtures / "nested.zip", destination.Path()), 0u);
    // No folders.
    EXPECT_THAT(destination.Names(),
                ElementsAre("same.txt", "three.txt", "top.txt", "two.txt", std::string(kGbkName)));
    EXPECT_EQ(ReadFile(destination.Path() / "two.txt"), "two");
    EXPECT_EQ(ReadFile(destination.Path() / "three.txt"), "three");
    // The 0x5C byte inside the name must not be taken for a path separator, or the file would end
    // up as ".txt".
    EXPECT_EQ(ReadFile(destination.Path() / std::string(kGbkName)), "gbk");
}

// Dropping the folders can give two entries the same target. They are written in archive order, so
// the later one replaces the earlier and "second" remains.
TEST(UnzipToDirectoryTest, LaterEntryOfTheSameNameWins) {
    ScratchFolder destination;
    UnzipToDirectory(kFixtures / "nested.zip", destination.Path());
    EXPECT_EQ(ReadFile(destination.Path() / "same.txt"), "second");
}

TEST(UnzipToDirectoryTest, ReplacesExistingFiles) {
    ScratchFolder destination;
    // The old content is 46 bytes and the new one 15, so a write that failed to truncate would
    // leave a visible tail.
    WriteFile(destination.Path() / "hello.txt", "an older and longer hello.txt than the new one");
    WriteFile(destination.Path() / "big.bin", "old");
    UnzipToDirectory(kFixtures / "stored.zip", destination.Path());
    EXPECT_EQ(ReadFile(destination.Path() / "hello.txt"), kHello);
    EXPECT_TRUE(ReadFile(destination.Path() / "big.bin") == Expected("big.bin"));
    // The exact list also shows that no temporary file stays behind after a replacement.
    EXPECT_THAT(destination.Names(), ElementsAre("big.bin", "hello.txt"));
}

TEST(UnzipToDirectoryTest, EmptyArchiveWritesNothing) {
    ScratchFolder destination;
    // An archive without entries is valid: it opens with an empty list instead of throwing.
    EXPECT_THAT(ZipArchive(kFixtures / "empty.zip").Entries(), IsEmpty());
    UnzipToDirectory(kFixtures / "empty.zip", destination.Path());
    EXPECT_THAT(destination.Names(), IsEmpty());
}

TEST(UnzipToDirectoryTest, BadEntriesAreLeftOutAndTheOthersWritten) {
    ScratchFolder destination;
    // One failure for each of the seven bad entries, so that a caller can tell.
    EXPECT_EQ(UnzipToDirectory(kFixtures / "bad_entries.zip", destination.Path()), 7u);
    EXPECT_THAT(destination.Names(), ElementsAre("good1.txt", "good2.txt"));
    EXPECT_EQ(ReadFile(destination.Path() / "good1.txt"), "good one");
    EXPECT_EQ(ReadFile(destination.Path() / "good2.txt"), "good two");
}

TEST(UnzipToDirectoryTest, FailedEntryLeavesTheExistingFileAsItWas) {
    ScratchFolder destination;
    // crc.txt fails after its whole content was written; broken.txt in the middle.
    for (const char* name : {"crc.txt", "broken.txt", "short.txt"}) {
        WriteFile(destination.Path() / name, "previous");
    }
    UnzipToDirectory(kFixtures / "bad_entries.zip", destination.Path());
    // The bad entries that had no earlier file, such as method.txt, must not appear, nor may any
    // partly written file under another name.
    EXPECT_THAT(destination.Names(),
                ElementsAre("broken.txt", "crc.txt", "good1.txt", "good2.txt", "short.txt"));
    for (const char* name : {"crc.txt", "broken.txt", "short.txt"}) {
        EXPECT_EQ(ReadFile(destination.Path() / name), "previous") << name;
    }
}

// Counts what arrives without keeping it.
class CountingSink : public ByteSink {
public:
    // Accepts everything, so that if extraction stops, it is the reader that stopped it and not
    // the sink.
    bool Write(const void*, std::size_t size) override {
        count += size;
        return true;
    }
    std::uint64_t count = 0;
};

// Shapes refused whole from the central directory, before anything is written; and a size that
// lies, which stops its entry while it is inflated.
TEST(ZipBoundsTest, ArchivesBeyondTheBoundsWriteNothingAndALyingSizeStopsItsEntry) {
    // The reasons mean overlapping, too large and too many entries. All of these must raise
    // ZipRefused, which rejects the whole archive, while a fault in a single entry costs just that
    // entry.
    const struct {
        std::string_view archive;
        std::string_view reason;
    } refused[] = {
        {"bomb.zip", "重叠"},          // 20 directory entries, one deflate stream of 1 MB
        {"overlap.zip", "重叠"},       // two entries, one local header
        {"out_of_order.zip", "重叠"},  // the directory lists them backwards
        {"outside.zip", "重叠"},       // data that runs into the directory
        {"ratio.zip", "过大"},         // 3 MB of zeros in 3 KB
        {"ceiling.zip", "过大"},       // 283 MB announced for a 3 MB archive
        {"count.zip", "条目过多"},     // 1025 entries
    };
    for (const auto& c : refused) {
        const fs::path path = kFixtures / "bounds" / c.archive;
        try {
            ZipArchive archive(path);
            // ADD_FAILURE records the failure and goes on, where FAIL would return from the test
            // and leave the remaining archives unchecked.
            ADD_FAILURE() << "no error for " << c.archive;
        } catch (const ZipRefused& error) {
            EXPECT_THAT(error.what(), HasSubstr(std::string(c.reason))) << c.archive;
        }
        ScratchFolder destination;
        // The second pass checks that UnzipToDirectory lets the refusal through and does not turn
        // it into a count.
        EXPECT_THROW(UnzipToDirectory(path, destination.Path()), ZipRefused) << c.archive;
        EXPECT_THAT(destination.Names(), IsEmpty()) << c.archive;
    }

    // The directory says 1000 bytes; the stream would give a million.
    ZipArchive lying(kFixtures / "lying.zip");
    CountingSink sink;
    try {
        lying.Extract(EntryNamed(lying, "lying.txt"), sink);
        ADD_FAILURE() << "no error for the lying size";
    } catch (const ZipError& error) {
        EXPECT_THAT(error.what(), HasSubstr("大小"));
    }
    // The limit has to hold while inflating: checking the size after the stream ends would already
    // have passed a million bytes to the sink.
    EXPECT_LE(sink.count, 1000u);
    ScratchFolder destination;
    // Here the lie costs one entry, counted as one failure, and good.txt is still written.
    EXPECT_EQ(UnzipToDirectory(kFixtures / "lying.zip", destination.Path()), 1u);
    EXPECT_THAT(destination.Names(), ElementsAre("good.txt"));

    // 1024 entries is the largest number accepted, one fewer than the refused count.zip, so the
    // two together pin the limit on both sides.
    ScratchFolder most;
    EXPECT_EQ(UnzipToDirectory(kFixtures / "most_entries.zip", most.Path()), 0u);
    EXPECT_EQ(most.Names().size(), 1024u);
}

// Turns each pair of digits into one byte, so "4F4B" gives "OK". An odd digit at the end is
// ignored, and a pair that does not start with a hexadecimal digit makes std::stoi throw.
std::string Unhex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

// Each archive holds a good entry and then one whose name is refused (its hex is the
// archive's name): nothing of the package is written.
TEST(UnzipToDirectoryTest, OneRefusedEntryNameRefusesThePackageWhole) {
    int archives = 0;
    for (const auto& item : fs::directory_iterator(kFixtures / "refused_names")) {
        ++archives;
        // Keeping the name in hexadecimal lets a fixture stand for names that could not themselves
        // be file names on disk.
        const std::string name = Unhex(item.path().stem().string());
        ScratchFolder destination;
        try {
            UnzipToDirectory(item.path(), destination.Path());
            ADD_FAILURE() << "no error for " << name;
        } catch (const ZipRefused& error) {
            EXPECT_THAT(error.what(), HasSubstr(name));
        }
        EXPECT_THAT(destination.Names(), IsEmpty()) << name;
    }
    // Guards against a fixture folder with too few archives, where the loop would pass having
    // checked little or nothing.
    EXPECT_GE(archives, 10);

    // The running executable's names too.
    ScratchFolder destination;
    // "BIG.BIN" has to match the entry big.bin, so the comparison ignores case. The harmless
    // hello.txt in the same archive is not written either.
    EXPECT_THROW(
        UnzipToDirectory(kFixtures / "stored.zip", destination.Path(), NameContext{{"BIG.BIN"}}),
        ZipRefused);
    EXPECT_THAT(destination.Names(), IsEmpty());
}

TEST(ZipArchiveTest, ExtractToFileThrowsWhenTheFileCannotBeWritten) {
    ScratchFolder folder;
    ZipArchive archive(kFixtures / "stored.zip");
    // The parent folder does not exist, and ExtractToFile must report that as a ZipError instead
    // of creating it.
    EXPECT_THROW(archive.ExtractToFile(EntryNamed(archive, "hello.txt"),
                                       folder.Path() / "missing" / "hello.txt"),
                 ZipError);
    EXPECT_THAT(folder.Names(), IsEmpty());
}

}  // namespace
