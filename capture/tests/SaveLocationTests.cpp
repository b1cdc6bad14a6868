// Where the save directory comes from, and where choosing one stores it.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include "capture/CaptureState.h"
#include "capture/SaveLocation.h"
#include "win/Registry.h"

namespace {

constexpr char kKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\rizerad";
constexpr char kShellFolders[] =
    "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\EXPLORER\\SHELL FOLDERS";

// Nothing means that the key did not open, so a comparison with a string fails then, even with an
// empty string.
std::optional<std::string> ReadValue(HKEY root, const char* path, const char* name) {
    win::Registry registry(root);
    if (!registry.OpenKey(path, false)) return std::nullopt;
    return registry.ReadString(name);
}

void WriteValue(HKEY root, const char* path, const char* name, const std::string& value) {
    win::Registry registry(root);
    // A failed ASSERT leaves only this helper; the test that called it records the failure and
    // goes on.
    ASSERT_TRUE(registry.OpenKey(path, true));
    registry.WriteString(name, value);
}

// Each case starts with no stored directory and restores the desktop value it may change.
class SaveLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The desktop value is read before a test can change it, and TearDown writes it back.
        desktop_ = ReadValue(HKEY_CURRENT_USER, kShellFolders, "DESKTOP").value_or("");
        ForgetStoredDirectory();
    }
    void TearDown() override {
        ForgetStoredDirectory();
        WriteValue(HKEY_CURRENT_USER, kShellFolders, "DESKTOP", desktop_);
    }
    static void ForgetStoredDirectory() {
        // Both roots are cleared, because a machine key left behind would keep LoadSaveDirectory
        // from reaching the desktop. The results are ignored, since a key that is not there is no
        // failure here.
        RegDeleteTreeA(HKEY_CURRENT_USER, kKeyPath);
        RegDeleteKeyA(HKEY_CURRENT_USER, kKeyPath);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKeyPath);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKeyPath);
    }
    std::string desktop_;
};

TEST_F(SaveLocationTest, LoadTakesTheUserValueThenTheMachineValueThenTheDesktop) {
    WriteValue(HKEY_CURRENT_USER, kShellFolders, "DESKTOP", "C:\\users\\me\\Desktop");
    EXPECT_EQ(LoadSaveDirectory(), "C:\\users\\me\\Desktop");

    // The values are added from the last fallback upwards, so each new one has to win over those
    // already there. Writing under this root needs administrator rights.
    WriteValue(HKEY_LOCAL_MACHINE, kKeyPath, "Rizerad", "D:\\machine");
    EXPECT_EQ(LoadSaveDirectory(), "D:\\machine");

    WriteValue(HKEY_CURRENT_USER, kKeyPath, "Rizerad", "E:\\mine");
    EXPECT_EQ(LoadSaveDirectory(), "E:\\mine");
}

TEST_F(SaveLocationTest, AMachineKeyWithoutTheValueGivesEmptyNotTheDesktop) {
    WriteValue(HKEY_CURRENT_USER, kShellFolders, "DESKTOP", "C:\\users\\me\\Desktop");
    win::Registry machine(HKEY_LOCAL_MACHINE);
    // The key is opened for writing but gets no value. LoadSaveDirectory can then open it and
    // returns the empty string it reads, without going on to the desktop.
    ASSERT_TRUE(machine.OpenKey(kKeyPath, true));
    EXPECT_EQ(LoadSaveDirectory(), "");
}

TEST_F(SaveLocationTest, NoKeyAndNoDesktopFallBackToTheDriveRootAtFirstUse) {
    // The value is deleted and not just emptied, so the desktop lookup finds its key but nothing
    // in it.
    RegDeleteKeyValueA(HKEY_CURRENT_USER, kShellFolders, "DESKTOP");
    EXPECT_EQ(DesktopPath(), "");
    SaveDirectory = LoadSaveDirectory();
    EXPECT_EQ(SaveDirectory, "");
    // Loading leaves the directory empty; it is this call that puts the drive root in its place.
    EnsureSaveDirectory();
    EXPECT_EQ(SaveDirectory, "c:\\");  // the captures' paths there: CaptureFlowTest
}

TEST_F(SaveLocationTest, StoreWritesBothTheMachineAndTheUserValue) {
    // The folder name holds double-byte characters, so the checks also show that they come back
    // from the registry unchanged.
    StoreSaveDirectory("F:\\素材");
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kKeyPath, "Rizerad"), "F:\\素材");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kKeyPath, "Rizerad"), "F:\\素材");
    EXPECT_EQ(LoadSaveDirectory(), "F:\\素材");
}

}  // namespace
