#pragma once
// The main window: a borderless square that floats over the desktop and expands into the
// capture view, its menus, its tray icon and balloons.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/TrayRecord.h"
#include "capture/CaptureWorkers.h"
#include "dropole/MOleDragDrop.h"
#include "forms/Controls.h"
#include "forms/FileDialogs.h"
#include "forms/Form.h"
#include "forms/Graphic.h"
#include "forms/Menu.h"
#include "forms/Timer.h"
#include "speech/Speech.h"
#include "update/VersionCheck.h"
#include "win/Worker.h"

// The common dialogs' header names its controls edt1, edt2...; these names are the window's.
#undef edt1
#undef edt2

class TForm1 : public forms::Form {
public:
    TForm1();
    ~TForm1() override;

    // The square and the expanded view.
    forms::Image img2;
    forms::Image img3;
    forms::Image img1;
    forms::Edit edt1;
    forms::Button Button1;
    forms::Button Button2;
    forms::CheckBox CheckBox2;
    // Beyond the window's edge in every state.
    forms::RichEdit RichEdit1;
    forms::Edit edt2;
    forms::CheckBox CheckBox1;
    forms::Label lbl1;
    forms::Label lbl2;  // "载入中" while the editor takes its text and refuses edits
    // The editor view.
    forms::RichEdit RichEdit2;
    forms::Button Button4;
    forms::Button Button3;
    forms::Button btn1;
    forms::Button btn2;
    forms::Button btn3;
    forms::Button btn4;
    forms::TrackBar trckbr1;
    forms::TrackBar trckbr2;
    forms::ComboBox ComboBox2;
    forms::ComboBox ComboBox1;
    forms::Button btn6;
    forms::Button btn5;

    forms::PopupMenu PopupMenu1;
    forms::MenuItem N9, N4, N7, N10, N11, N15, N16, N2, N3, N6, N5, N8, N1;
    forms::PopupMenu PopupMenu2;
    forms::MenuItem N12, N13, N14;
    forms::Timer tmr1;

    // Speech.
    speech::TSpVoice SpVoice1;
    speech::TSpFileStream SpFileStream1;
    forms::SaveDialog SaveDialog1;
    forms::OpenDialog OpenDialog1;

    std::unique_ptr<TMOleDragDrop> DropComponent;
    // Where the capture workers' web calls go; the host is the one set when the drop came.
    std::function<std::string(const std::string& text, const std::string& host)> Converter;
    PageFetcher Fetcher;
    // Where the start-up version check reads the version document.
    VersionDocumentReader VersionReader;

    // The program's end: no capture or version check starts or reports any more. Those still
    // running are not waited for: they end with the process, without their file or balloon.
    void StopWorkers();

    // Window operations.
    void Changechang();
    void CollapseWindow();
    void gaiico(const std::string& name);

    // Tray icon.
    void madeTrayIcon();
    void TrayIconSendMessager(const std::string& title, const std::string& text);
    void TrayMessage(forms::Message& message);

    // Captures.
    void TextDropped(const std::string& text);
    void HtmlDropped(const std::string& html);
    void UrlDropped(const std::string& url);
    void SaveFileTXTname();

    // Event handlers.
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose(forms::CloseAction& action);
    void RichEdit1MouseDown(forms::MouseButton button, forms::ShiftState shift, int x, int y);
    void RichEdit1KeyDown(WORD& key, forms::ShiftState shift);
    void tmr1Timer();
    void RichEdit1Change();
    void edt1KeyPress(char& key);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void edt1ContextPopup(forms::Point point, bool& handled);
    void RichEdit2ContextPopup(forms::Point point, bool& handled);
    void RichEdit2LoadingChange();
    void N1Click();
    void N11Click();
    void N3Click();
    void N5Click();
    void N7Click();
    void N9Click();

    // Speech: read-aloud and WAV export. The read-only capture calls btn1Click directly and gets
    // its errors.
    void FillVoiceList();
    // Until the start-up box (no speech platform) is answered; the version check waits for it.
    bool StartUpBoxOpen() const { return startUpBoxOpen_; }
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void trckbr1Change();
    void trckbr2Change();
    void btn6Click();
    void btn5Click();

private:
    void MakeWindow();
    void CreateSquare();
    void CreateWorkers();
    std::vector<std::string> ReadVoices();
    void ReadVoicesAtStart();
    void ListVoices(const std::vector<std::string>& descriptions);
    void CreateControls();
    void CreateMenus();
    void BindEvents();
    void RemoveTrayIcon();
    void AddTrayIconAgain();
    void CreateDropComponent();
    void StartVersionCheck();
    bool AppendsToCurrentFile() const;
    void AppendToCurrentFile(const std::string& text);
    bool ConfirmOverwrite();
    void ReadAloudOnly();
    void StartTextSaveWorker(TMsgRecord2 request);
    void LinkSaved(const CaptureOutcome& outcome);
    int SpeechRate() const;
    void SpeakIntoOpenStream(const std::string& text);
    void AbandonExport(const std::string& fileName) noexcept;

    // The captures' and the version check's threads; their results come to this window.
    std::unique_ptr<win::Workers> workers_;
    bool closing_ = false;
    std::optional<std::vector<std::string>> voicesAtStart_;  // until FormCreate lists them
    bool startUpBoxOpen_ = false;
};

extern TForm1* Form1;

// The tray icon's record, for the whole program.
using TrayIconRecord = TrayRecordLayout<std::uintptr_t>;
extern TrayIconRecord TrayIconData;

// Main-window state.
extern bool IsCollapsed;
extern bool BlinkPhase;

// Hooked to the application's deactivation: the square collapses when the user switches away.
void AppDeactivate();
