#pragma once
// The program's stored settings: "setdate.ini" beside the executable, read at each show of the
// main window; the settings dialog shows and changes the one option.
#include <string>

// "onlyrRead" of section "sys". Loaded at each show of the main window; the settings dialog is
// its only reader.
extern bool OnlyReadSetting;

// Where the program's web peers live. A host may carry a port ("127.0.0.1:8640").
struct ServerSettings {
    std::string UpdateHost;
    std::string RewritingServiceHost;
    std::string PublisherCertificate;  // empty: nothing verifies
};
ServerSettings& Servers();
// The reference service that the program talks to unless the settings name another.
std::string DefaultServiceHost();

std::string SettingsFilePath();
// The settings read: "onlyrRead" of section "sys" and the "server" section. Never creates the
// file; what is missing or unreadable takes its default.
void LoadSettings();
// Sets OnlyReadSetting and writes it to the file as "1" or "0", creating the file when needed.
// Throws an error naming the file when it cannot be written; the setting stays changed.
void StoreOnlyReadSetting(bool on);
