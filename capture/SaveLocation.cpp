/*
 * Keeps the save directory as one registry value under two roots: storing writes both, and loading
 * asks the per-user root before the machine-wide one. The desktop folder is used only when the
 * machine-wide key does not open.
 */
#include "capture/SaveLocation.h"

#include "win/Registry.h"

namespace {
constexpr char kKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\rizerad";
constexpr char kValueName[] = "Rizerad";
constexpr char kShellFolders[] =
    "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\EXPLORER\\SHELL FOLDERS";

void StoreUnder(HKEY root, const std::string& directory) {
    win::Registry registry(root);
    // A root whose key does not open is skipped, and the store under the other root still runs.
    if (!registry.OpenKey(kKeyPath, true)) return;
    try {
        registry.WriteString(kValueName, directory);
    } catch (const std::exception&) {
        // no right to write here: the other root keeps the value
    }
}
}  // namespace

std::string DesktopPath() {
    win::Registry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(kShellFolders, false)) return {};
    return registry.ReadString("DESKTOP");
}

std::string LoadSaveDirectory() {
    {
        win::Registry user(HKEY_CURRENT_USER);
        if (user.OpenKey(kKeyPath, false)) {
            std::string directory = user.ReadString(kValueName);
            // An empty user value counts as not stored, so the machine-wide key is asked next.
            if (!directory.empty()) return directory;
        }
    }
    win::Registry machine(HKEY_LOCAL_MACHINE);
    if (machine.OpenKey(kKeyPath, false)) return machine.ReadString(kValueName);
    return DesktopPath();
}

void StoreSaveDirectory(const std::string& directory) {
    StoreUnder(HKEY_LOCAL_MACHINE, directory);
    StoreUnder(HKEY_CURRENT_USER, directory);
}
