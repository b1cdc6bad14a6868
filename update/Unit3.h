#pragma once
// The update dialog: fetches the signed list of update packages, lists those newer than what
// "update.ini" records, downloads the ticked ones, checks them against the list's hash and size
// and their publisher's signature, unpacks them beside the executable and offers to start the
// new executable at once. Always shown modally; it keeps its rows, texts, bars and button
// states between openings. Its downloads run on a thread of their own while the dialog stays
// responsive; "关闭(&X)" abandons a download in progress.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/Graphic.h"
#include "update/ListRules.h"
#include "win/IniFile.h"
#include "win/Worker.h"

class TForm3 : public forms::Form {
public:
    // mainWindow: closed by the hand-over after a run.
    explicit TForm3(forms::Form& mainWindow);
    ~TForm3() override;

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

    // GETs the URL into memory: the whole body, or nothing on any failure, on a body longer
    // than maxBytes, on 30 s without data, and when the dialog is closed or the program ends
    // meanwhile. Never throws.
    std::optional<std::string> Download(const std::string& url, std::uint64_t maxBytes);
    // Unpacks ProgramDirectory() + name into the program directory, every entry under its bare
    // file name. Throws when the archive's directory cannot be read, and ZipRefused, before
    // anything is written, when the package is beyond its bounds or an entry's name is refused;
    // a failing entry is left out. True when every entry was unpacked.
    bool unzip(const std::string& name);

private:
    // What a row was listed with, beyond its cells.
    struct ListedPackage {
        std::string url;
        std::optional<PackageBinding> binding;
        std::string version;  // the list's Version and Machine, which its statement must repeat
        std::string machine;
    };

    // Why the downloaded list may not be used, as the status text says it; nothing when it may.
    std::optional<std::string> ListRefusal(const std::string& list);
    void ShowRefusedList(const std::string& reason);
    void ListNewerPackages();
    // Whether the section's release is offered: for this program's machine or any, and newer
    // than what "update.ini" recorded (by Version, else by the date rule's answer `byDate`).
    static bool IsOffered(const win::IniFile& list, const win::IniFile& installed,
                          const std::string& section, const std::string& name, bool byDate);
    // Whether the row's package may be fetched at all: a plain name that is none of the
    // program's own files, with a hash and size in the list.
    bool MayInstall(const std::string& name, const ListedPackage& package) const;
    // Downloads, verifies and unpacks the row's package; its status tells how far it came.
    // False when it failed.
    bool InstallRow(int row);
    // The package's bytes when they match the list's size and hash and its release statement,
    // signed by a release key, repeats its name, the list's version and machine, its size and
    // hash; nothing otherwise.
    std::optional<std::string> DownloadVerifiedPackage(const std::string& name,
                                                       const ListedPackage& package);
    static bool StatementHolds(const std::string& statementText, const std::string& name,
                               const ListedPackage& package, const std::string& bytes);
    // A run in which a ticked row failed hands nothing over: an executable that it unpacked is
    // removed, and the dialog is ready again.
    void EndFailedRun();
    void RecordInstalled(int row);
    void OfferToRunUpdate();
    // The dialog was closed or the program is ending: the running check or run stops.
    bool Abandoned() const;

    forms::Form& mainWindow_;
    // The downloads' threads; a transfer still running when the dialog goes is abandoned.
    std::unique_ptr<win::Workers> downloads_;
    std::vector<ListedPackage> packages_;  // by row
    bool checking_ = false;
};

extern TForm3* Form3;
