// The stored settings: what the read makes of the file, and the one option written back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "settings/Settings.h"

namespace {

namespace fs = std::filesystem;

// Works on the real settings path of the test program, so these tests must not run at the same
// time as one another.
class SettingsTest : public ::testing::Test {
protected:
    // remove_all does not fail when the file is missing, so each test starts without one whatever
    // ran before.
    void SetUp() override { fs::remove_all(SettingsFilePath()); }
    void TearDown() override { fs::remove_all(SettingsFilePath()); }
    static void WriteSettings(const std::string& text) {
        // Binary mode keeps each "\r\n" as written. The temporary stream closes at the end of the
        // statement, so the text is on disk before LoadSettings reads it.
        std::ofstream(SettingsFilePath(), std::ios::binary) << text;
    }
};

TEST_F(SettingsTest, MissingFileReadsAsOffWithTheBuiltInHostsAndIsNotCreated) {
    // Starts from the opposite value, so the false below must come from the load.
    OnlyReadSetting = true;
    LoadSettings();
    EXPECT_FALSE(OnlyReadSetting);
    EXPECT_EQ(Servers().UpdateHost, DefaultServiceHost());
    EXPECT_EQ(Servers().RewritingServiceHost, DefaultServiceHost());
    EXPECT_EQ(Servers().PublisherCertificate, "");
    EXPECT_FALSE(fs::exists(SettingsFilePath()));
}

// "0x1" and "$1" are both read as hexadecimal. "1a" is no number as a whole, so it takes the
// default 0 and not its leading 1.
TEST_F(SettingsTest, OnlyReadValuesAsIntegers) {
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{"5", true},     {"0x1", true}, {"$1", true},  {"1", true}, {"0", false},
                 {"text", false}, {"", false},   {"1a", false}, {"-1", true}};
    for (const Case& c : cases) {
        WriteSettings(std::string("[sys]\r\nonlyrRead=") + c.value + "\r\n");
        LoadSettings();
        EXPECT_EQ(OnlyReadSetting, c.on) << c.value;
    }
}

TEST_F(SettingsTest, ServerSectionNamesThePeers) {
    WriteSettings(
        "[server]\r\nUpdateHost=updates.example:8080\r\nRewritingServiceHost=10.0.0.5\r\n"
        "PublisherCertificate=04ab\r\n");
    LoadSettings();
    EXPECT_EQ(Servers().UpdateHost, "updates.example:8080");
    // No default port is added to a host without one.
    EXPECT_EQ(Servers().RewritingServiceHost, "10.0.0.5");
    EXPECT_EQ(Servers().PublisherCertificate, "04ab");
}

// The read takes back what the dialog's "应用" wrote, and the write leaves the server section be.
TEST_F(SettingsTest, AStoredOptionIsReadBackBesideTheServers) {
    WriteSettings("[server]\r\nUpdateHost=updates.example:8080\r\n");
    for (bool on : {true, false}) {
        StoreOnlyReadSetting(on);
        // Flips the value in memory, so only the file can bring it back.
        OnlyReadSetting = !on;
        LoadSettings();
        EXPECT_EQ(OnlyReadSetting, on);
        EXPECT_EQ(Servers().UpdateHost, "updates.example:8080");
    }
}

}  // namespace
