/*
 * Tests the publishing and serving of signed update packages against a real temporary folder. The
 * base fixture fills the folder with stated packages and sidecars; Publish turns them into a
 * signed list stored in a single file, and an UpdateSite on the same folder reads that file back,
 * so the folder is what links the two halves. Later fixtures build on it to add parameters or a
 * RequestHandler that answers requests directly. Publishing takes its clock as an argument, which
 * keeps serials and expiry dates predictable. Set-up only writes packages, so a test that needs a
 * list must publish first.
 */
#include "service/UpdateSite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "service/Gbk.h"
#include "service/Pages.h"
#include "service/RequestHandler.h"
#include "service/Signing.h"
#include "service/tests/ReleaseFixtures.h"
#include "service/tests/TempFolder.h"
#include "service/tests/TestRewriter.h"

namespace service {
namespace {

using fixtures::ReadFile;
using fixtures::TempFolder;
using fixtures::WriteFile;
using fixtures::WriteStatedPackage;

// 1797321600 is 08:00 UTC and the added hour makes it 09:00. The total, 1797325200, is also the
// serial of a first publication made at this time.
constexpr std::time_t kNow = 1797321600 + 3600;  // 2026-12-15T09:00:00Z

// Sets access and modification time alike. ASSERT_EQ returns from this helper only, so after a
// failure the calling test is marked as failed but runs on.
void SetTimes(const std::filesystem::path& file, std::time_t time) {
  const timespec times[2] = {{time, 0}, {time, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// Noon of a local day, so that the day is the same in every time zone setting.
void SetModificationDay(const std::filesystem::path& file, int year, int month, int day) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so 2024-03-05 is stored as 124, 2, 5.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  // A negative value lets mktime decide whether daylight saving applies on that day.
  local.tm_isdst = -1;
  SetTimes(file, std::mktime(&local));
}

// Two stated packages, one dated by its file and with a note, one dated by a
// sidecar and with a Chinese name; and files that are no packages.
class UpdateFolder : public ::testing::Test {
 protected:
  // Nothing is published here, so a test can also look at the state before the first publication.
  // The files that are no packages have no statement either, yet publishing succeeds: they must be
  // passed over before a statement is asked for.
  void SetUp() override {
    WriteStatedPackage(folder_.Path(), "a.zip", std::string(100, 'a'), "0.01", "any",
                       keys_.release);
    SetModificationDay(folder_ / "a.zip", 2024, 3, 5);
    // Holds a byte order mark, a CRLF in the middle and a newline at the end. The list must show
    // one line: the mark gone, the break turned into a single space, the end trimmed.
    WriteFile(folder_ / "a.zip.note", "\xEF\xBB\xBF第一版\r\n修正错误\n");
    WriteStatedPackage(folder_.Path(), "更新 2.zip", std::string(12 * 1024 + 100, 'b'), "0.02",
                       "x64", keys_.release);
    // The file itself carries the time of the test run, so 2024-06-01 can reach the list only
    // through this sidecar.
    WriteFile(folder_ / "更新 2.zip.date", "2024-06-01\n");
    WriteFile(folder_ / "readme.txt", "not a package");
    WriteFile(folder_ / ".hidden.zip", "hidden");
    WriteFile(folder_ / "表情😀.zip", "no GBK name");
    std::filesystem::create_directory(folder_ / "folder.zip");
  }

  // The version given here ends up in the version document. Publish does not receive it and takes
  // versions from the package statements.
  UpdateSite Site() const { return UpdateSite(folder_.Path(), "0.02"); }

  // The release key is the one accepted for package statements; the list key is handed to Publish
  // separately. The 7 is the life of the list in days: published at kNow, it expires on 2026-12-22
  // at 09:00 UTC.
  PublishSettings Settings() const {
    return {folder_.Path(), "https://updates.example/drelmont/packages", {keys_.releaseHex}, 7};
  }

  Publication PublishNow(std::time_t now = kNow) const {
    return Publish(Settings(), keys_.list, now);
  }

  fixtures::Keys keys_;
  // GoogleTest builds a new fixture object for each test, so nothing published in one test is seen
  // by another.
  TempFolder folder_;
};

// Compares the whole list byte for byte, which pins the order of sections and fields, the CRLF
// endings and the blank line between sections. A package without a note keeps an empty field. The
// Chinese name is percent-encoded from its UTF-8 bytes in the URL, although the list around it is
// GBK. 12 * 1024 + 100 = 12388 bytes read as 12 KB.
TEST_F(UpdateFolder, PublishesEachMachinesPackageWithItsSidecarsInGbk) {
  const Publication publication = PublishNow();
  // With no earlier publication in the folder, the serial is simply the clock.
  EXPECT_EQ(publication.serial, static_cast<std::uint64_t>(kNow));
  EXPECT_EQ(publication.list,
            EncodeGbk(";serial=1797325200\r\n"
                      ";expires=2026-12-22T09:00:00Z\r\n"
                      "[a.zip]\r\n"
                      "Name=a.zip\r\n"
                      "Date=2024-03-05\r\n"
                      "Size=100 B\r\n"
                      "note=第一版 修正错误\r\n"
                      "URL=https://updates.example/drelmont/packages/a.zip\r\n"
                      "SHA256=2816597888e4a0d3a36b82b83316ab32680eb8f00f8cd3b904d681246d285a0e\r\n"
                      "Bytes=100\r\n"
                      "Version=0.01\r\n"
                      "Machine=any\r\n"
                      "\r\n"
                      "[更新 2.zip]\r\n"
                      "Name=更新 2.zip\r\n"
                      "Date=2024-06-01\r\n"
                      "Size=12 KB\r\n"
                      "note=\r\n"
                      "URL=https://updates.example/drelmont/packages/"
                      "%E6%9B%B4%E6%96%B0%202.zip\r\n"
                      "SHA256=c7d79d913de83801c4647ae74a8c345d99db49bff8ef848b2cb01ef9c5c2f13f\r\n"
                      "Bytes=12388\r\n"
                      "Version=0.02\r\n"
                      "Machine=x64\r\n"));
  // Spells out the GBK bytes, so the check does not lean on EncodeGbk, which also made the
  // expected text above.
  EXPECT_NE(publication.list.find("Name=\xB8\xFC\xD0\xC2 2.zip\r\n"), std::string::npos);
  // The stored pair is the signature in the list role, then the list.
  EXPECT_EQ(ReadFile(folder_ / kPublicationFile), publication.signature + publication.list);
  // The same bytes, signature and key pass in one role and fail in the other, so a signature
  // counts only for the role it was made in.
  EXPECT_TRUE(VerifySignature(SignatureRole::kList, publication.list, publication.signature,
                              keys_.listHex));
  EXPECT_FALSE(VerifySignature(SignatureRole::kRelease, publication.list, publication.signature,
                               keys_.listHex));
}

// New users' zip of the listed release comes with the list, so the maker's
// pages and the list never disagree; a zip of another version stays out.
TEST_F(UpdateFolder, ListsTheDownloadOfTheListedRelease) {
  std::filesystem::create_directory(folder_ / "downloads");
  // Downloads are matched to a listed package by version and machine. This one fits the listed
  // 0.02 for x64; the next, 0.01 for x64, does not, and a.zip is 0.01 for any machine.
  WriteStatedPackage(folder_ / "downloads", "Talvoren-0.02-win64.zip", "zip for new users", "0.02",
                     "x64", keys_.release);
  WriteStatedPackage(folder_ / "downloads", "Talvoren-0.01-win64.zip", "older", "0.01", "x64",
                     keys_.release);
  const std::string list = PublishNow().list;
  // The download's lines come directly after the Machine line of its package's section. 17 is the
  // length of "zip for new users".
  EXPECT_NE(list.find("Machine=x64\r\n"
                      "Download=Talvoren-0.02-win64.zip\r\n"
                      "DownloadURL=https://updates.example/drelmont/packages/downloads/"
                      "Talvoren-0.02-win64.zip\r\n"
                      "DownloadSHA256=" +
                      Sha256HexOfFile(folder_ / "downloads" / "Talvoren-0.02-win64.zip") +
                      "\r\nDownloadBytes=17\r\n"),
            std::string::npos)
      << list;
  EXPECT_EQ(list.find("Talvoren-0.01"), std::string::npos);
  EXPECT_EQ(Site().PackageFile("downloads/Talvoren-0.02-win64.zip"),
            folder_ / "downloads" / "Talvoren-0.02-win64.zip");
  // This path leads back to an existing package, so the refusal has to come from the form of the
  // name and not from a missing file.
  EXPECT_FALSE(Site().PackageFile("downloads/../a.zip"));
  EXPECT_FALSE(Site().PackageFile("downloads/sub/x.zip"));

  // The .sig file stays as it was, so the statement no longer fits the bytes. The whole
  // publication fails; the download is not just left out.
  WriteFile(folder_ / "downloads" / "Talvoren-0.02-win64.zip", "changed after it was stated");
  EXPECT_THROW(PublishNow(), std::runtime_error);
}

// The versions are written to the folder in the order given; listed is the one that must appear in
// the list.
struct VersionCase {
  std::vector<const char*> versions;  // of x64 packages, named by version
  const char* listed;
};

class ListsTheNewestVersion : public UpdateFolder,
                              public ::testing::WithParamInterface<VersionCase> {};

// The telling case is 9.99 against 10.00: compared as text, 9.99 would win because '9' sorts after
// '1'. The order of writing varies too, so neither the first nor the last file written can decide
// the result.
TEST_P(ListsTheNewestVersion, ByNumberNotByName) {
  for (const char* version : GetParam().versions) {
    WriteStatedPackage(folder_.Path(), "talvoren-" + std::string(version) + ".zip", version,
                       version, "x64", keys_.release);
  }
  // The fixture's x64 package would compete with the parameters. In the case of 0.02 alone it
  // would even be a second package of the same version and machine, which publishing refuses.
  std::filesystem::remove(folder_ / "更新 2.zip");
  std::filesystem::remove(folder_ / "更新 2.zip.sig");
  const std::string list = PublishNow().list;
  EXPECT_NE(list.find("Version=" + std::string(GetParam().listed) + "\r\nMachine=x64\r\n"),
            std::string::npos)
      << list;
  // One section per machine: a.zip (any) and the newest x64 one.
  EXPECT_EQ(std::count(list.begin(), list.end(), '['), 2) << list;
}

INSTANTIATE_TEST_SUITE_P(Orders, ListsTheNewestVersion,
                         ::testing::Values(VersionCase{{"0.09", "0.10"}, "0.10"},
                                           VersionCase{{"0.10", "0.09"}, "0.10"},
                                           VersionCase{{"0.99", "1.00", "0.01"}, "1.00"},
                                           VersionCase{{"9.99", "10.00", "2.50"}, "10.00"},
                                           VersionCase{{"0.02"}, "0.02"}));

// The serial follows the clock unless that would not raise it; then it is the stored serial plus
// one. Here it runs 1797325200, then 1797325201 with the clock a day back, then 1797325202 in a
// copy of the folder with a clock of 1000000000.
TEST_F(UpdateFolder, SerialOnlyRisesAcrossRepublishingWithOldTimes) {
  const std::uint64_t first = PublishNow().serial;
  // A clock set back and every file's time preserved from long ago, as cp -p
  // or rsync -a leave them.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
    SetTimes(entry.path(), 1000000000);
  }
  const std::uint64_t second = PublishNow(kNow - 86400).serial;
  EXPECT_EQ(second, first + 1);

  TempFolder copy;
  // The copy takes the stored publication along, and the last serial is known from there. File
  // times cannot supply it, since they are all set to 1000000000.
  std::filesystem::copy(folder_.Path(), copy.Path(), std::filesystem::copy_options::recursive);
  for (const auto& entry : std::filesystem::directory_iterator(copy.Path())) {
    SetTimes(entry.path(), 1000000000);
  }
  PublishSettings settings = Settings();
  settings.folder = copy.Path();
  EXPECT_EQ(Publish(settings, keys_.list, 1000000000).serial, second + 1);
}

struct PublishRefusal {
  const char* what;
  // A plain function pointer, so the lambdas of the cases must not capture anything; what they
  // need comes in as the folder and the fixture's keys.
  void (*spoil)(const std::filesystem::path& folder, const fixtures::Keys& keys);
};

class RefusesToPublish : public UpdateFolder,
                         public ::testing::WithParamInterface<PublishRefusal> {};

// The first publication must succeed, which shows that the folder was in order before the case
// spoiled it.
TEST_P(RefusesToPublish, AndKeepsThePublishedPair) {
  const Publication before = PublishNow();
  GetParam().spoil(folder_.Path(), keys_);
  // The clock is 60 seconds later, so a list written in spite of the error would carry another
  // serial and differ from the stored pair.
  EXPECT_THROW(PublishNow(kNow + 60), std::runtime_error) << GetParam().what;
  EXPECT_EQ(ReadFile(folder_ / kPublicationFile), before.signature + before.list);
}

// Statements made with the right bytes but the wrong key, role or name, and
// packages that are no longer what their statement says.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusesToPublish,
    ::testing::Values(
        PublishRefusal{
            "no statement",
            [](const auto& folder, const auto&) { std::filesystem::remove(folder / "a.zip.sig"); }},
        PublishRefusal{"statement by the list key",
                       [](const auto& folder, const auto& keys) {
                         // x86 is a machine no other package has, so version and machine cause no
                         // clash and the signing key is what is wrong.
                         WriteStatedPackage(folder, "b.zip", "b", "0.03", "x86", keys.list);
                       }},
        PublishRefusal{"statement by a stranger's key",
                       [](const auto& folder, const auto&) {
                         // A second set of keys, not named in the settings. The case relies on its
                         // release key differing from the fixture's.
                         const fixtures::Keys stranger;
                         WriteStatedPackage(folder, "b.zip", "b", "0.03", "x86", stranger.release);
                       }},
        PublishRefusal{"statement of another name",
                       [](const auto& folder, const auto&) {
                         // The bytes of the package are copied too, so the hash in the statement
                         // still fits while the name does not.
                         std::filesystem::copy_file(folder / "a.zip.sig", folder / "c.zip.sig");
                         std::filesystem::copy_file(folder / "a.zip", folder / "c.zip");
                       }},
        PublishRefusal{"package changed after its statement",
                       [](const auto& folder, const auto&) {
                         // Still 100 bytes, so the size agrees and only the hash can tell the
                         // difference.
                         WriteFile(folder / "a.zip", std::string(100, 'A'));
                       }},
        PublishRefusal{"two packages of one version and machine",
                       [](const auto& folder, const auto& keys) {
                         // Properly signed, but it ties with the fixture's 0.02 for x64, and
                         // neither of the two is the newest.
                         WriteStatedPackage(folder, "b.zip", "b", "0.02", "x64", keys.release);
                       }},
        PublishRefusal{"a date that is no day",
                       [](const auto& folder, const auto&) {
                         // The form is right, but February 2024 has 29 days. The sidecar is
                         // checked even though the file's own time would give a valid date.
                         WriteFile(folder / "a.zip.date", "2024-02-30");
                       }},
        PublishRefusal{"a note that is not UTF-8",
                       [](const auto& folder, const auto&) {
                         // 0xB5 is a continuation byte in UTF-8 and cannot start a character.
                         WriteFile(folder / "a.zip.note", "\xB5\xDA\xD2\xBB");
                       }}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Faulty settings raise invalid_argument, unlike the runtime_error for faults in the folder, and
// they leave no publication file behind.
TEST_F(UpdateFolder, RefusesAPackagesAddressTakenFromNothingAndARoleMixUp) {
  // Package names are appended to this address. After "?x=" a name would land in the query, and
  // the line break would add a line of its own to the list. The others lack a scheme or a host,
  // use a scheme other than http or https, or contain a space.
  for (const char* url : {"", "updates.example/p/", "//updates.example/", "ftp://h/",
                          "http://h/p?x=", "http://h/a b/", "http://h/\r\nURL=x", "http:///p"}) {
    PublishSettings settings = Settings();
    settings.packagesUrl = url;
    EXPECT_THROW(Publish(settings, keys_.list, kNow), std::invalid_argument) << url;
  }
  PublishSettings mixedUp = Settings();
  // With the list key among the release keys, one key could both state packages and sign the list,
  // so the overlap itself is refused.
  mixedUp.releaseKeys.push_back(keys_.listHex);
  EXPECT_THROW(Publish(mixedUp, keys_.list, kNow), std::invalid_argument);
  EXPECT_FALSE(std::filesystem::exists(folder_ / kPublicationFile));
}

// One UpdateSite is kept throughout, so it has to notice a newly stored publication without being
// rebuilt.
TEST_F(UpdateFolder, ServesThePublishedPairAndTheNextOneOnceStored) {
  const UpdateSite site = Site();
  // Before the first publication the result is an empty pair, not a null pointer or an error.
  EXPECT_EQ(site.CurrentPublication()->list, "");
  EXPECT_EQ(site.CurrentPublication()->signature, "");
  const Publication first = PublishNow();
  EXPECT_EQ(site.CurrentPublication()->list, first.list);
  EXPECT_EQ(site.CurrentPublication()->signature, first.signature);
  const Publication second = PublishNow(kNow + 1);
  EXPECT_EQ(site.CurrentPublication()->list, second.list);
  EXPECT_EQ(site.CurrentPublication()->signature, second.signature);
  // Too short to hold even the signature. A damaged file must raise an error and not look like a
  // folder where nothing is published.
  WriteFile(folder_ / kPublicationFile, "short");
  EXPECT_THROW(site.CurrentPublication(), std::runtime_error);
}

// While publications replace one another, every read is a matching pair.
TEST_F(UpdateFolder, ReadsAListAndItsSignatureAlwaysAsAPair) {
  const UpdateSite site = Site();
  PublishNow();
  std::atomic<bool> done = false;
  std::thread publisher([&] {
    // Each round has a later clock and so a new serial, list and signature; halves of two
    // different rounds would fail the check below.
    for (int i = 1; i <= 20; ++i) PublishNow(kNow + i);
    done = true;
  });
  int reads = 0;
  // The second condition forces at least one read, even if the publisher finishes before this loop
  // starts.
  while (!done || reads == 0) {
    const auto publication = site.CurrentPublication();
    ASSERT_TRUE(VerifySignature(SignatureRole::kList, publication->list, publication->signature,
                                keys_.listHex));
    ++reads;
  }
  publisher.join();
  // The last round ran at kNow + 20, and each clock was above the serial before it, so the serial
  // is the clock again.
  EXPECT_EQ(site.CurrentPublication()->serial, static_cast<std::uint64_t>(kNow) + 20);
}

// Nothing is published in this test: packages and their signatures are served straight from the
// folder. Names are given in UTF-8.
TEST_F(UpdateFolder, ServesOnlyPackagesAndSignaturesByPlainName) {
  EXPECT_EQ(Site().PackageFile("a.zip"), folder_ / "a.zip");
  EXPECT_EQ(Site().PackageFile("a.zip.sig"), folder_ / "a.zip.sig");
  EXPECT_EQ(Site().PackageFile("更新 2.zip"), folder_ / "更新 2.zip");
  // The note, readme.txt, .hidden.zip and folder.zip do exist in the folder, so they are refused
  // for what they are. The names with separators or dots must not lead anywhere, whether or not a
  // file is there.
  for (const char* name :
       {"", ".", "..", "../a.zip", "a/../a.zip", "/a.zip", "..\\a.zip", ".hidden.zip",
        "missing.zip", "readme.txt", "a.zip.note", "folder.zip", "update.published"}) {
    EXPECT_FALSE(Site().PackageFile(name)) << name;
  }
}

TEST(UpdateSite, WithoutFolderListsNothingAndServesNothing) {
  // A site built without a folder is valid; it still returns a publication object, with an empty
  // list.
  const UpdateSite site;
  EXPECT_EQ(site.CurrentPublication()->list, "");
  EXPECT_FALSE(site.PackageFile("a.zip"));
}

TEST(UpdateSite, RefusesAMissingFolderAndAVersionThatIsNotUtf8) {
  EXPECT_THROW(UpdateSite("/nonexistent/talvoren-updates", "0.01"), std::invalid_argument);
  // An empty folder path is accepted, as the version document test shows, so the version alone
  // causes this error.
  EXPECT_THROW(UpdateSite({}, "\xB0\xE6"), std::invalid_argument);
}

TEST(UpdateSite, VersionDocumentNamesTheVersionInBanben) {
  constexpr const char* kDocument =
      "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<update>\r\n  <banben>%s</banben>\r\n"
      "</update>\r\n";
  const auto expected = [&](const char* version) {
    // The "%s" is only a marker of two characters that is cut out and replaced; nothing is
    // formatted here.
    return std::string(kDocument).replace(std::string(kDocument).find("%s"), 2, version);
  };
  EXPECT_EQ(UpdateSite().VersionDocument(), expected("0.01"));
  EXPECT_EQ(UpdateSite({}, "0.02").VersionDocument(), expected("0.02"));
  // Characters with a meaning in XML must be escaped, or the document would no longer parse.
  EXPECT_EQ(UpdateSite({}, "1<2&3").VersionDocument(), expected("1&lt;2&amp;3"));
}

struct SizeCase {
  std::uintmax_t bytes;
  const char* text;
};

class SizeTextCases : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextCases, RoundsToTheUnitPeopleRead) {
  EXPECT_EQ(SizeText(GetParam().bytes), GetParam().text);
}

// Bytes and KB are whole numbers, MB and GB have one decimal. The unit is chosen after rounding:
// 1048063 / 1024 is just under 1023.5 and gives 1023 KB, while 1048064 / 1024 is exactly 1023.5,
// would round to 1024 KB and so becomes 1.0 MB.
INSTANTIATE_TEST_SUITE_P(Boundaries, SizeTextCases,
                         ::testing::Values(SizeCase{0, "0 B"}, SizeCase{1023, "1023 B"},
                                           SizeCase{1024, "1 KB"},
                                           SizeCase{12 * 1024 + 100, "12 KB"},
                                           SizeCase{1048063, "1023 KB"},
                                           SizeCase{1048064, "1.0 MB"}, SizeCase{3565158, "3.4 MB"},
                                           SizeCase{5ull << 30, "5.0 GB"}));

// The update side as the handler answers it, without sockets.
class UpdateEndpoints : public UpdateFolder {
 protected:
  // Takes the path first because most tests use GET, while HttpRequest starts with the method. The
  // path must already be percent-decoded.
  HttpReply Get(std::string path, std::string method = "GET") const {
    return handler_.Handle(HttpRequest{std::move(method), std::move(path), {}, {}, false});
  }

  // Built after the base fixture's folder but before SetUp fills it. The tests therefore rely on
  // the site looking into the folder at each request and not once at the start.
  RequestHandler handler_{fixtures::Rewriter(), Site()};
};

TEST_F(UpdateEndpoints, AnswerTheVersionDocumentAsGbkXml) {
  const HttpReply reply = Get("/drelmont/setxml.asp");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "text/xml; charset=GBK");
  EXPECT_NE(reply.body.find("<banben>0.02</banben>"), std::string::npos);
}

// Both answers are compared with what Publish returned, so the handler must pass on the exact
// bytes; a client could not verify a list that was re-encoded on the way.
TEST_F(UpdateEndpoints, AnswerThePublishedListAndItsSignature) {
  const Publication publication = PublishNow();
  const HttpReply list = Get("/drelmont/update.htm");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.contentType, "text/plain; charset=GBK");
  EXPECT_EQ(list.body, publication.list);
  const HttpReply signature = Get("/drelmont/update.htm.sig");
  EXPECT_EQ(signature.status, 200);
  EXPECT_EQ(signature.contentType, "application/octet-stream");
  EXPECT_EQ(signature.body, publication.signature);
}

// A static web server in front gets the very pages the service answers for the
// same publication, written by the publication itself.
TEST_F(UpdateEndpoints, PublishingWritesThePagesTheServiceAnswers) {
  std::filesystem::create_directory(folder_ / "downloads");
  WriteStatedPackage(folder_ / "downloads", "Talvoren-0.02-win64.zip", "zip", "0.02", "x64",
                     keys_.release);
  // Writes the site folder as well as the stored pair. The download has to be in place before this
  // call, or the pages would not name it.
  PublishNow();
  const std::filesystem::path site = folder_ / "site";
  EXPECT_EQ(ReadFile(site / "index.html"), Get("/").body);
  EXPECT_EQ(ReadFile(site / "drelmont" / "index.htm"), Get("/drelmont/index.htm").body);
  EXPECT_NE(ReadFile(site / "index.html").find("Talvoren-0.02-win64.zip"), std::string::npos);
  for (const std::string_view name : SitePictureNames()) {
    EXPECT_EQ(ReadFile(site / "images" / name), Get("/images/" + std::string(name)).body) << name;
  }
}

// The reply names the file to send and does not depend on a publication.
TEST_F(UpdateEndpoints, AnswerAPackageAsAFile) {
  for (const char* name : {"a.zip", "a.zip.sig"}) {
    const HttpReply reply = Get(std::string("/drelmont/packages/") + name);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "application/octet-stream");
    EXPECT_EQ(reply.file, folder_ / name);
  }
}

struct EndpointRefusal {
  const char* path;
  const char* method;
  int status;
};

class RefusesUpdateRequests : public UpdateEndpoints,
                              public ::testing::WithParamInterface<EndpointRefusal> {};

// An empty file field matters as much as the status: a reply that set it would still point to
// something in the folder.
TEST_P(RefusesUpdateRequests, WithoutAFile) {
  const HttpReply reply = Get(GetParam().path, GetParam().method);
  EXPECT_EQ(reply.status, GetParam().status);
  EXPECT_TRUE(reply.file.empty());
}

// Paths arrive percent-decoded; nothing is published yet: "%2e%2e" is "..", "%2F" is "/".
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesUpdateRequests,
    ::testing::Values(EndpointRefusal{"/drelmont/packages/..", "GET", 404},
                      EndpointRefusal{"/drelmont/packages/../a.zip", "GET", 404},
                      EndpointRefusal{"/drelmont/packages//etc/passwd", "GET", 404},
                      EndpointRefusal{"/drelmont/packages/", "GET", 404},
                      EndpointRefusal{"/drelmont/packages/missing.zip", "GET", 404},
                      EndpointRefusal{"/drelmont/packages/a.zip.note", "GET", 404},
                      EndpointRefusal{"/drelmont/update.htm.sig", "GET", 404},
                      EndpointRefusal{"/drelmont/update.htm", "POST", 405},
                      EndpointRefusal{"/drelmont/packages/a.zip", "DELETE", 405}));

TEST_F(UpdateEndpoints, AnswerADamagedPublicationWithAServerError) {
  // A well-formed pair, but larger than any publication.
  const std::string oversized = std::string(64, 's') + ";serial=1\r\n" +
                                std::string(static_cast<std::size_t>(kMaxPublicationSize), ';');
  // The first 64 characters take the place of the signature. One content has no serial line; the
  // other exceeds kMaxPublicationSize by 64 + 11 = 75 bytes.
  for (const std::string& stored : {std::string(64, 's') + "no serial", oversized}) {
    WriteFile(folder_ / kPublicationFile, stored);
    // List and signature come from the same stored file, so damage to it must show on both paths.
    for (const char* path : {"/drelmont/update.htm", "/drelmont/update.htm.sig"}) {
      const HttpReply reply = Get(path);
      EXPECT_EQ(reply.status, 500) << path;
      EXPECT_NE(reply.body.find("damaged"), std::string::npos) << path;
    }
  }
}

}  // namespace
}  // namespace service
