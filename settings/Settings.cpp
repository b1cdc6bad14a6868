/*
 * Keeps the settings in memory and moves them from and to the ini file, which is opened anew for
 * each load or store.
 */
#include "settings/Settings.h"

#include "win/IniFile.h"
#include "win/ProgramDirectory.h"

#ifndef TALVOREN_SERVICE_PORT
// Applies unless the build defines another port.
#define TALVOREN_SERVICE_PORT 8640
#endif

bool OnlyReadSetting = false;

namespace {
constexpr char kSysSection[] = "sys";
constexpr char kOnlyReadKey[] = "onlyrRead";
constexpr char kServerSection[] = "server";
}  // namespace

// Built on first use, so both hosts hold the default even before LoadSettings has run.
ServerSettings& Servers() {
    static ServerSettings settings{DefaultServiceHost(), DefaultServiceHost(), ""};
    return settings;
}

std::string DefaultServiceHost() { return "127.0.0.1:" + std::to_string(TALVOREN_SERVICE_PORT); }

std::string SettingsFilePath() { return win::ProgramDirectory() + "setdate.ini"; }

void LoadSettings() {
    win::IniFile ini(SettingsFilePath());
    // Any number but 0 switches the option on, so 5 counts like 1.
    OnlyReadSetting = ini.ReadInteger(kSysSection, kOnlyReadKey, 0) != 0;
    ServerSettings& servers = Servers();
    servers.UpdateHost = ini.ReadString(kServerSection, "UpdateHost", DefaultServiceHost());
    servers.RewritingServiceHost =
        ini.ReadString(kServerSection, "RewritingServiceHost", DefaultServiceHost());
    servers.PublisherCertificate = ini.ReadString(kServerSection, "PublisherCertificate", "");
}

void StoreOnlyReadSetting(bool on) {
    OnlyReadSetting = on;
    win::IniFile ini(SettingsFilePath());
    ini.WriteString(kSysSection, kOnlyReadKey, on ? "1" : "0");
}
