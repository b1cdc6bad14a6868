#include "dialogs/Saveiniset.h"

#include "forms/Application.h"
#include "forms/IniFile.h"

#ifndef TALVOREN_SERVICE_PORT
#define TALVOREN_SERVICE_PORT 8640
#endif

bool OnlyReadSetting = false;
TForm4* Form4 = nullptr;

namespace {
constexpr char kSysSection[] = "sys";
constexpr char kOnlyReadKey[] = "onlyrRead";
constexpr char kServerSection[] = "server";
}  // namespace

ServerSettings& Servers() {
    static ServerSettings settings{DefaultServiceHost(), DefaultServiceHost(), ""};
    return settings;
}

std::string DefaultServiceHost() { return "127.0.0.1:" + std::to_string(TALVOREN_SERVICE_PORT); }

std::string SettingsFilePath() { return forms::ProgramDirectory() + "setdate.ini"; }

void LoadSettings() {
    forms::IniFile ini(SettingsFilePath());
    OnlyReadSetting = ini.ReadInteger(kSysSection, kOnlyReadKey, 0) != 0;
    ServerSettings& servers = Servers();
    servers.UpdateHost = ini.ReadString(kServerSection, "UpdateHost", DefaultServiceHost());
    servers.RewritingServiceHost =
        ini.ReadString(kServerSection, "RewritingServiceHost", DefaultServiceHost());
    servers.PublisherCertificate = ini.ReadString(kServerSection, "PublisherCertificate", "");
}

TForm4::TForm4() {
    CreateForm({.bounds = {480, 285, 527, 325},
                .caption = "设置",
                .border = forms::BorderStyle::Sizeable,
                .color = forms::clBtnFace(),
                .font = {.name = "MS Sans Serif", .height = 11}});
    chk1.Create(*this, {.bounds = {48, 56, 129, 25}, .text = "只朗读不保存", .visible = false});
    btn2.Create(*this, {.bounds = {104, 240, 89, 33}, .text = "确定"});
    btn3.Create(*this, {.bounds = {224, 240, 97, 33}, .text = "取消"});
    btn1.Create(*this, {.bounds = {360, 240, 81, 33}, .text = "应用"});
    OnShow = [this] { FormShow(); };
    btn1.OnClick = [this] { btn1Click(); };
    btn2.OnClick = [this] { btn2Click(); };
}

void TForm4::FormShow() { chk1.SetChecked(OnlyReadSetting); }

void TForm4::btn1Click() {
    OnlyReadSetting = chk1.Checked();
    forms::IniFile ini(SettingsFilePath());
    ini.WriteString(kSysSection, kOnlyReadKey, OnlyReadSetting ? "1" : "0");
}

void TForm4::btn2Click() { Close(); }
