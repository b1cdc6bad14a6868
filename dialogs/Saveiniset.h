#pragma once
// The program's stored settings ("setdate.ini" beside the executable) and the settings dialog.
#include <string>

#include "forms/Controls.h"
#include "forms/Form.h"

// Loaded at each show of the main window; the settings dialog is its only reader.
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

class TForm4 : public forms::Form {
public:
    TForm4();

    forms::CheckBox chk1;
    forms::Button btn2;
    forms::Button btn3;
    forms::Button btn1;

    void FormShow();
    void btn1Click();
    void btn2Click();
};

extern TForm4* Form4;
