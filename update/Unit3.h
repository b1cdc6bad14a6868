#pragma once
// The update dialog: fetches the list of update packages, lists those newer than what
// "update.ini" records, downloads the ticked ones, checks their publisher's signature, unpacks
// them beside the executable and offers to start the new executable at once. Always shown
// modally; it keeps its rows, texts, bars and button states between openings.
#include <cstdint>
#include <string>

#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/Graphic.h"

class TForm3 : public forms::Form {
public:
    // mainWindow: closed by the hand-over after a run.
    explicit TForm3(forms::Form& mainWindow);

    forms::ListView ListView1;
    forms::ProgressBar ProgressBar1;
    forms::ProgressBar ProgressBar2;
    forms::Button Button1;
    forms::Button Button2;
    forms::Button Button3;
    forms::Label Label1;
    forms::Label Label2;
    forms::Label Label3;
    forms::StatusBar StatusBar1;

    // "检测(&C)": fetches the list into "tmp.ini" and lists the packages to install.
    void Button1Click();
    // "下载(&D)": downloads, verifies and unpacks the ticked rows, then the two closing boxes.
    void Button2Click();
    // "关闭(&X)".
    void Button3Click();

    // Progress of the download in ProgressBar1.
    void IdHTTP1WorkBegin(std::int64_t expected);
    void IdHTTP1Work(std::int64_t received);  // also services pending messages
    void IdHTTP1WorkEnd();

    // GETs the URL and, once the whole body has arrived, puts it at path (ANSI), replacing a
    // file there; the file is written whole or not at all. False on any failure; never throws.
    bool DownloadToFile(const std::string& url, const std::string& path);
    // Unpacks ProgramDirectory() + name into the program directory, every entry under its bare
    // file name. Throws when the archive's directory cannot be read; a failing entry is left out.
    void unzip(const std::string& name);

private:
    void ListNewerPackages();
    // Downloads, verifies and unpacks the row's package; its status tells how far it came.
    void InstallRow(int row);
    // The package and its signature beside it; false, with both gone, unless both arrived and
    // the signature holds.
    bool DownloadVerifiedPackage(int row, const std::string& name);
    void RecordInstalled(int row);
    void OfferToRunUpdate();

    forms::Form& mainWindow_;
    bool checking_ = false;
};

extern TForm3* Form3;
