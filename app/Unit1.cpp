#include "app/Unit1.h"

#include <shellapi.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "app/TrayRecord.h"
#include "base/AnsiText.h"
#include "capture/CaptureState.h"
#include "capture/CaptureText.h"
#include "capture/FileOutput.h"
#include "capture/Naming.h"
#include "capture/SaveLocation.h"
#include "dialogs/Unit2.h"
#include "forms/Application.h"
#include "forms/FileDialogs.h"
#include "settings/Settings.h"
#include "win/ByteFile.h"
#include "update/SelfReplace.h"
#include "update/Unit3.h"
#include "web/htmltotxtTosrc.h"

TForm1* Form1 = nullptr;
TrayIconRecord TrayIconData{};
bool IsCollapsed = true;
bool BlinkPhase = true;

namespace {

// Runs a step whose failure changes nothing that matters.
template <typename Step>
void Quietly(Step step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

static_assert(sizeof(TrayIconRecord) == NOTIFYICONDATAA_V2_SIZE);
static_assert(offsetof(TrayIconRecord, hIcon) == offsetof(NOTIFYICONDATAA, hIcon));
static_assert(offsetof(TrayIconRecord, szInfo) == offsetof(NOTIFYICONDATAA, szInfo));
static_assert(offsetof(TrayIconRecord, uTimeout) == offsetof(NOTIFYICONDATAA, uTimeout));
static_assert(offsetof(TrayIconRecord, szInfoTitle) == offsetof(NOTIFYICONDATAA, szInfoTitle));
static_assert(offsetof(TrayIconRecord, dwInfoFlags) == offsetof(NOTIFYICONDATAA, dwInfoFlags));

void NotifyShell(DWORD operation, TrayIconRecord& record) {
    Shell_NotifyIconA(operation, reinterpret_cast<NOTIFYICONDATAA*>(&record));
}

// The workers' results reach the window as this message (the tray's is kTrayCallbackMessage).
constexpr UINT kWorkerResultMessage = WM_APP + 2;

constexpr int kStartSize = 48;
constexpr int kCollapsedWidth = 50;
constexpr int kCollapsedHeight = 49;
constexpr int kExpandedWidth = 273;

const forms::FontSpec kFormFont{.name = "MS Sans Serif", .height = 11};

// Three lines, each pair parted by a line feed and a carriage return.
std::string Greeting() {
    return "Talvoren 网站: http://" + Servers().UpdateHost +
           "/\n\r"
           "制作: Talvoren 工作室\n\r"
           "欢迎使用 Talvoren! 把网页上的文字或链接拖到小方块上即可保存。";
}

// A folder of that name is no file to overwrite: the write then fails and says so.
bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void AppDeactivate() {
    if (Form1) Form1->CollapseWindow();  // none when the window's making failed
}

TForm1::TForm1() : Converter(ConvertText), Fetcher(FetchPage), VersionReader(ReadVersionDocument) {
    // The global reference names the window from its first step, as the program's form creation
    // set it: what runs while the window is made reaches it (the start-up box takes activation
    // from the window, and the program's deactivation collapses it through the reference).
    Form1 = this;
    try {
        MakeWindow();
    } catch (...) {
        Form1 = nullptr;
        throw;
    }
}

void TForm1::MakeWindow() {
    CreateForm({.bounds = {259, 102, 370, 604},
                .boundsAreClient = true,
                .caption = "Talvoren",
                .border = forms::BorderStyle::None,
                .stayOnTop = true,
                .color = forms::clMenuHighlight(),
                .font = kFormFont});
    // The square is seen at once; the rest of the window is made behind it.
    CreateSquare();
    SetBounds({Left(), Top(), kStartSize, kStartSize});
    Reveal();
    CreateWorkers();
    ReadVoicesAtStart();
    CreateMenus();
    CreateControls();
    BindEvents();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::CreateWorkers() {
    workers_ = std::make_unique<win::Workers>(Handle(), kWorkerResultMessage);
    OnMessage(kWorkerResultMessage, [](forms::Message& m) { win::Workers::Deliver(m.LParam); });
}

void TForm1::StopWorkers() { workers_->Stop(0); }

// Drawn by the form itself: no control library is needed to show them.
void TForm1::CreateSquare() {
    img2.Create(*this, {.bounds = {0, 0, 49, 49}});
    img3.Create(*this, {.bounds = {0, 0, 49, 49}});
    img3.LoadBitmapResource("IMG3");
    img1.Create(*this, {.bounds = {8, 8, 33, 33}, .popupMenu = &PopupMenu1});
    img1.SetIcon(LoadIconA(GetModuleHandleA(nullptr), "MYICO10"));
}

void TForm1::CreateControls() {
    const forms::FontSpec whiteText{
        .name = kFormFont.name, .height = 11, .color = forms::clWhite()};
    edt1.Create(*this, {.bounds = {50, -1, 186, 21}});
    Button1.Create(*this, {.bounds = {232, 0, 41, 20}, .text = "改名"});
    Button2.Create(*this, {.bounds = {232, 19, 41, 20}, .text = "编辑"});
    CheckBox2.Create(*this, {.bounds = {56, 24, 65, 17}, .text = "只朗读", .font = whiteText});
    RichEdit1.Create(
        *this,
        {.bounds = {275, 21, 46, 44},
         .font = forms::FontSpec{.name = "新宋体", .height = 1, .color = forms::clWhite()},
         .tabStop = false,
         .popupMenu = &PopupMenu1,
         .cursor = forms::Cursor::Hand},
        // Never seen: wrapping a large capture into its 46 pixels would hold every drop.
        {.background = forms::clBlue(), .wordWrap = false});
    edt2.Create(*this, {.bounds = {272, 0, 49, 21}, .text = "edt2"});
    CheckBox1.Create(*this, {.bounds = {328, 32, 49, 17}, .text = "续存", .font = whiteText});
    lbl1.Create(*this, {.bounds = {119, 284, 196, 25}}, false);
    RichEdit2.Create(*this,
                     {.bounds = {0, 48, 273, 400},
                      .font = forms::FontSpec{.name = "System", .height = 16, .bold = true},
                      .popupMenu = &PopupMenu2},
                     {});
    Button4.Create(*this, {.bounds = {0, 448, 89, 25}, .text = "记事本打开"});
    Button3.Create(*this, {.bounds = {176, 448, 97, 25}, .text = "保存编辑"});
    lbl2.Create(*this, {.bounds = {96, 452, 76, 17}, .font = whiteText}, false);
    btn1.Create(*this, {.bounds = {8, 488, 49, 25}, .text = "朗读"});
    btn2.Create(*this, {.bounds = {72, 488, 49, 25}, .text = "暂停"});
    btn3.Create(*this, {.bounds = {136, 488, 41, 25}, .text = "继续"});
    btn4.Create(*this, {.bounds = {200, 488, 41, 25}, .text = "停止"});
    trckbr1.Create(*this, {.bounds = {0, 520, 137, 17}}, 0, 20, 10);
    trckbr2.Create(*this, {.bounds = {136, 520, 137, 17}}, 0, 100, 100);
    ComboBox2.Create(*this, {.bounds = {8, 544, 257, 21}});
    ComboBox1.Create(*this, {.bounds = {280, 544, 145, 21}});
    for (const std::string& name : speech::AudioFormatNames()) ComboBox1.AddItem(name);
    btn6.Create(*this, {.bounds = {8, 568, 97, 25}, .text = "保存WAV语音"});
    btn5.Create(*this, {.bounds = {144, 568, 97, 25}, .text = "打开文本"});
}

void TForm1::CreateMenus() {
    const struct {
        forms::MenuItem& item;
        const char* name;
        const char* caption;
    } popupItems[] = {
        {N9, "N9", "打开保存目录"},
        {N4, "N4", "-"},
        {N7, "N7", "使用说明/更新"},
        {N10, "N10", "-"},
        {N11, "N11", "下载附加功能"},
        {N15, "N15", "-"},
        {N16, "N16", ""},
        {N2, "N2", "-"},
        {N3, "N3", "选择保存目录"},
        {N6, "N6", "-"},
        {N5, "N5", "关于"},
        {N8, "N8", "-"},
        {N1, "N1", "退出"},
    };
    PopupMenu1.SetOwner(*this);
    for (const auto& entry : popupItems) {
        entry.item = {.Name = entry.name, .Caption = entry.caption};
        PopupMenu1.Add(entry.item);
    }

    N12 = {.Name = "N12", .Caption = "剪切", .ShortCut = forms::scCtrl | 'X'};
    N13 = {.Name = "N13", .Caption = "复制", .ShortCut = forms::scCtrl | 'C'};
    N14 = {.Name = "N14", .Caption = "粘贴", .ShortCut = forms::scCtrl | 'V'};
    PopupMenu2.SetOwner(*this);
    for (forms::MenuItem* item : {&N12, &N13, &N14}) PopupMenu2.Add(*item);
}

void TForm1::BindEvents() {
    OnShow = [this] { FormShow(); };
    OnActivate = [this] { FormActivate(); };
    OnClose = [this](forms::CloseAction& action) { FormClose(action); };
    auto mouseDown = [this](forms::MouseButton b, forms::ShiftState s, int x, int y) {
        RichEdit1MouseDown(b, s, x, y);
    };
    img1.OnMouseDown = mouseDown;
    RichEdit1.OnMouseDown = mouseDown;
    RichEdit1.OnKeyDown = [this](WORD& key, forms::ShiftState shift) {
        RichEdit1KeyDown(key, shift);
    };
    edt1.OnContextPopup = [this](forms::Point p, bool& handled) { edt1ContextPopup(p, handled); };
    edt1.OnKeyPress = [this](char& key) { edt1KeyPress(key); };
    RichEdit1.OnChange = [this] { RichEdit1Change(); };
    Button1.OnClick = [this] { Button1Click(); };
    Button2.OnClick = [this] { Button2Click(); };
    Button3.OnClick = [this] { Button3Click(); };
    Button4.OnClick = [this] { Button4Click(); };
    RichEdit2.OnContextPopup = [this](forms::Point p, bool& handled) {
        RichEdit2ContextPopup(p, handled);
    };
    RichEdit2.OnLoadingChange = [this] { RichEdit2LoadingChange(); };
    tmr1.OnTimer = [this] { tmr1Timer(); };
    N1.OnClick = [this] { N1Click(); };
    N11.OnClick = [this] { N11Click(); };
    N3.OnClick = [this] { N3Click(); };
    N5.OnClick = [this] { N5Click(); };
    N7.OnClick = [this] { N7Click(); };
    N9.OnClick = [this] { N9Click(); };
    N12.OnClick = [this] { RichEdit2.CutToClipboard(); };
    N13.OnClick = [this] { RichEdit2.CopyToClipboard(); };
    N14.OnClick = [this] { RichEdit2.PasteFromClipboard(); };
    btn1.OnClick = [this] { btn1Click(); };
    btn2.OnClick = [this] { btn2Click(); };
    btn3.OnClick = [this] { btn3Click(); };
    btn4.OnClick = [this] { btn4Click(); };
    trckbr1.OnChange = [this] { trckbr1Change(); };
    trckbr2.OnChange = [this] { trckbr2Change(); };
    btn6.OnClick = [this] { btn6Click(); };
    btn5.OnClick = [this] { btn5Click(); };
    OnMessage(kTrayCallbackMessage, [this](forms::Message& m) { TrayMessage(m); });
    // Explorer forgets every tray icon when it restarts; it asks for them again by this message.
    OnMessage(RegisterWindowMessageA("TaskbarCreated"),
              [this](forms::Message&) { AddTrayIconAgain(); });
}

// --- window states ---

void TForm1::CollapseWindow() {
    SetWidth(kCollapsedWidth);
    SetHeight(kCollapsedHeight);
    IsCollapsed = true;
    edt2.SetFocus();
    edt2.SetText("");
    SetAlphaBlend(true);
    gaiico("");
}

void TForm1::Changechang() {
    if (!IsCollapsed) {
        CollapseWindow();
        return;
    }
    SetWidth(kExpandedWidth);
    IsCollapsed = false;
    edt1.SetText(CurrentTitle);
    edt1.SetFocus();
    SetAlphaBlend(false);
    img3.SetVisible(false);
    gaiico("myIco10");
}

void TForm1::gaiico(const std::string& name) {
    img1.SetIcon(name.empty() ? nullptr : LoadIconA(GetModuleHandleA(nullptr), name.c_str()));
}

// --- tray ---

void TForm1::madeTrayIcon() {
    PrepareTrayAdd(TrayIconData, reinterpret_cast<std::uintptr_t>(Handle()),
                   reinterpret_cast<std::uintptr_t>(forms::App().Icon()));
    NotifyShell(NIM_ADD, TrayIconData);
}

void TForm1::TrayIconSendMessager(const std::string& title, const std::string& text) {
    PrepareTrayBalloon(TrayIconData, title, text);
    NotifyShell(NIM_MODIFY, TrayIconData);
}

void TForm1::RemoveTrayIcon() { NotifyShell(NIM_DELETE, TrayIconData); }

void TForm1::AddTrayIconAgain() {
    TrayIconRecord again = TrayIconData;  // the record itself keeps its balloon flags
    again.uFlags = kTrayFlagsOnAdd;
    NotifyShell(NIM_ADD, again);
}

void TForm1::TrayMessage(forms::Message& message) {
    switch (message.LParam) {
    case WM_LBUTTONDOWN: Changechang(); break;
    case WM_RBUTTONDOWN: {
        BringToFront();
        POINT cursor;
        GetCursorPos(&cursor);
        PopupMenu1.Popup(cursor.x, cursor.y);
        // Lets the menu close properly when the user clicks elsewhere.
        PostMessageA(Handle(), WM_NULL, 0, 0);
        break;
    }
    default: break;
    }
}

// --- lifecycle ---

void TForm1::FormCreate() {
    SetWindowLongA(forms::App().Handle(), GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    SetWidth(kStartSize);
    SetHeight(kStartSize);
    madeTrayIcon();
    CreateDropComponent();
    SaveDirectory = LoadSaveDirectory();
    forms::App().OnDeactivate = [] { AppDeactivate(); };
    BringToFront();
    tmr1.Start(1000);
    // Without a speech platform the window opens all the same, and the lists stay empty.
    if (voicesAtStart_) ListVoices(*std::exchange(voicesAtStart_, std::nullopt));
}

void TForm1::FormShow() {
    LoadSettings();
    RichEdit2.SetText(Greeting());  // names the web site of the settings just read
    FinishPendingReplacement(*this);
    if (!startUpBoxOpen_) StartVersionCheck();
}

// Answered after the square is up: no server holds the window.
void TForm1::StartVersionCheck() {
    if (closing_) return;
    CheckForNewVersion(
        *workers_,
        [this](const std::string& title, const std::string& text) {
            TrayIconSendMessager(title, text);
        },
        *Form3, VersionReader);
}

void TForm1::FormActivate() { CollapseWindow(); }

void TForm1::FormClose(forms::CloseAction& action) {
    SpVoice1.Disconnect();
    closing_ = true;
    // No more drops. One under way (reading its data, or in a handler's box) walks on once
    // this returns: the component goes with the window, after the message loop.
    if (DropComponent) DropComponent->SetDropControl(nullptr);
    RemoveTrayIcon();
    action = forms::CloseAction::Free;
}

// --- input ---

void TForm1::RichEdit1MouseDown(forms::MouseButton button, forms::ShiftState, int, int) {
    const int left = Left(), top = Top();
    if (button == forms::MouseButton::Left) BeginSystemDrag();
    if (Left() == left && Top() == top) Changechang();
}

void TForm1::RichEdit1KeyDown(WORD&, forms::ShiftState) { Changechang(); }

void TForm1::tmr1Timer() {
    if (!IsCollapsed) return;
    if (BlinkPhase) {
        BlinkPhase = false;
        img3.SetVisible(true);
    } else {
        BlinkPhase = true;
    }
}

void TForm1::edt1ContextPopup(forms::Point, bool& handled) { handled = false; }

void TForm1::RichEdit2ContextPopup(forms::Point, bool&) {}

void TForm1::RichEdit2LoadingChange() { lbl2.SetCaption(RichEdit2.Loading() ? "载入中" : ""); }

// --- menu ---

void TForm1::N1Click() { Close(); }

// A cancelled choice still stores the directory in use.
void TForm1::N3Click() {
    if (auto chosen = forms::BrowseForFolder({Handle(), "请选择保存目录："}))
        SaveDirectory = *chosen;
    StoreSaveDirectory(SaveDirectory);
}

void TForm1::N5Click() { Form2->ShowModal(); }

void TForm1::N11Click() { Form3->ShowModal(); }

void TForm1::N7Click() {
    std::string help = "http://" + Servers().UpdateHost + "/drelmont/index.htm";
    ShellExecuteA(Handle(), "open", help.c_str(), nullptr, nullptr, SW_SHOW);
}

void TForm1::N9Click() {
    ShellExecuteA(Handle(), "open", SaveDirectory.c_str(), nullptr, nullptr, SW_SHOW);
}

// --- captures ---

// Drop handlers run inside the system's drag: what they throw is shown, never passed on.
void TForm1::CreateDropComponent() {
    DropComponent = std::make_unique<TMOleDragDrop>();
    DropComponent->SetDropControl(Handle());
    auto guarded = [this](auto handler) {
        return [this, handler](TMOleDropTarget*, const std::string& text) {
            if (closing_) return;  // the rest of a drop that outlived "退出"
            forms::App().Guard([&] { handler(text); });
        };
    };
    DropComponent->OnTextDrop = guarded([this](const std::string& t) { TextDropped(t); });
    DropComponent->OnURLDrop = guarded([this](const std::string& t) { UrlDropped(t); });
    DropComponent->OnHTMLDrop = guarded([this](const std::string& t) { HtmlDropped(t); });
    DropComponent->OnFileDrop = [](TMOleDropTarget*, const std::vector<std::string>&) {};
    DropComponent->OnBitmapDrop = [](TMOleDropTarget*, const TDropBitmap&) {};
}

bool TForm1::AppendsToCurrentFile() const {
    return CheckBox1.Checked() && !CurrentTitle.empty() && !IsLinkPath(CurrentFilePath);
}

// The editor and the intake box hold one copy of the trimmed text between them.
void TForm1::TextDropped(const std::string& dropped) {
    const auto trimmed = std::make_shared<const std::string>(ansi::Trim(
        AppendsToCurrentFile() ? std::string_view(RichEdit2.Text() + dropped) : dropped));
    RichEdit2.SetText(trimmed);
    if (CheckBox2.Checked()) {
        ReadAloudOnly();
        return;
    }
    RichEdit1.SetText(trimmed);
}

void TForm1::HtmlDropped(const std::string& html) {
    RichEdit1.SetText(std::make_shared<const std::string>(ansi::Trim(html)));
}

void TForm1::ReadAloudOnly() {
    try {
        btn1Click();
    } catch (const std::exception& e) {
        TrayIconSendMessager(kBalloonTitle, ReadAloudFailedBalloon(e.what()));
    }
}

// The request shares the box's text, which the worker, not this handler, makes into lines.
void TForm1::RichEdit1Change() {
    const std::shared_ptr<const std::string> text = RichEdit1.SharedText();
    if (text->empty()) return;
    EnsureSaveDirectory();
    if (AppendsToCurrentFile()) {
        AppendToCurrentFile(*text);
        return;
    }
    const std::string title = AvoidDeviceName(TextFileTitle(FirstLine(*text)));
    if (title.empty()) {
        RichEdit1.SetText("");
        return;
    }
    // The question's loop may run a link's result, which moves the current capture: the request
    // keeps the path made here.
    const std::string path = SaveDirectory + "\\" + title + ".txt";
    CurrentTitle = title;
    CurrentFilePath = path;
    edt1.SetText(CurrentTitle);
    if (FileExists(path) && !ConfirmOverwrite()) {
        Changechang();
        SetHeight(485);
        RichEdit1.SetText("");
        return;
    }
    TextSaveRequest = {path, text};
    // The worker's own: left here, it would keep a large text alive.
    StartTextSaveWorker(std::move(TextSaveRequest));
    RichEdit1.SetText("");
}

// A failed write keeps the intake text and says so; the editor keeps the dropped text.
void TForm1::AppendToCurrentFile(const std::string& text) {
    try {
        WriteFileWhole(CurrentFilePath, EveryLineEndedByCrLf(text));
    } catch (const std::exception& e) {
        TrayIconSendMessager(kBalloonTitle, SaveFailedBalloon(CurrentFilePath, ReasonOf(e)));
        return;
    }
    RichEdit1.SetText("");
    TrayIconSendMessager(kBalloonTitle, TextAppendedBalloon(CurrentTitle));
}

bool TForm1::ConfirmOverwrite() {
    MessageBeep(MB_ICONQUESTION);
    return forms::ShowMessageBox(Handle(), "是否覆盖存在同名文件？", "提问", MB_YESNO) == IDYES;
}

void TForm1::StartTextSaveWorker(TMsgRecord2 request) {
    TextConverter convert = [convert = Converter, host = Servers().RewritingServiceHost](
                                const std::string& text) { return convert(text, host); };
    workers_->Start(
        "text save",
        [request = std::move(request), convert](std::stop_token) {
            return TextSaveWorker(request, convert);
        },
        [this](const CaptureOutcome& outcome) {
            TrayIconSendMessager(outcome.balloonTitle, outcome.balloonText);
        });
}

void TForm1::UrlDropped(const std::string& url) {
    LinkSaveUrl = url;
    EnsureSaveDirectory();
    workers_->Start(
        "link save",
        [url, directory = SaveDirectory, fetch = Fetcher](std::stop_token) {
            return LinkSaveWorker(url, directory, fetch);
        },
        [this](const CaptureOutcome& outcome) { LinkSaved(outcome); });
}

void TForm1::LinkSaved(const CaptureOutcome& outcome) {
    if (outcome.saved) {
        CurrentTitle = outcome.name;
        // Every capture's path follows the save directory as it is now, not outcome.path.
        CurrentFilePath = SaveDirectory + "\\" + outcome.name + ".url";
        edt1.SetText(CurrentTitle);
    }
    TrayIconSendMessager(outcome.balloonTitle, outcome.balloonText);
}

// --- rename, edit, open ---

void TForm1::SaveFileTXTname() {
    EnsureSaveDirectory();
    const std::string extension = IsLinkPath(CurrentFilePath) ? ".url" : ".txt";
    const std::string typed = edt1.Text();
    const std::string renamed = SaveDirectory + "\\" + typed + extension;
    if (!MoveFileA(CurrentFilePath.c_str(), renamed.c_str())) {
        TrayIconSendMessager(kRenameBalloonTitle, "修改保存文件名失败");
        gaiico("myIco6");
        return;
    }
    CurrentTitle = typed;
    CurrentFilePath = SaveDirectory + "\\" + CurrentTitle + extension;
    TrayIconSendMessager(kRenameBalloonTitle, RenamedBalloon(CurrentTitle, extension));
    CollapseWindow();
}

void TForm1::edt1KeyPress(char& key) {
    if (key == '\r') SaveFileTXTname();
}

void TForm1::Button1Click() { SaveFileTXTname(); }

void TForm1::Button2Click() {
    try {
        SetHeight(600);
    } catch (...) {
        // the editor simply stays as it was
    }
}

void TForm1::Button3Click() {
    EnsureSaveDirectory();
    const std::string title = AvoidDeviceName(TextFileTitle(edt1.Text()));
    if (title.empty()) return;
    CurrentTitle = title;
    CurrentFilePath = SaveDirectory + "\\" + title + ".txt";
    WriteFileWhole(CurrentFilePath, EveryLineEndedByCrLf(RichEdit2.Text()));
    TrayIconSendMessager(kEditorBalloonTitle, EditorSavedBalloon(CurrentTitle));
    CollapseWindow();
}

void TForm1::Button4Click() {
    ShellExecuteA(Handle(), "open", CurrentFilePath.c_str(), nullptr, nullptr, SW_SHOW);
}

// --- speech ---

namespace {

std::string ReadFileOrThrow(const std::string& fileName) {
    std::optional<std::string> bytes = ReadWholeFile(fileName);
    if (!bytes) throw std::runtime_error("无法打开文件 " + fileName);
    return std::move(*bytes);
}

}  // namespace

void TForm1::FillVoiceList() { ListVoices(ReadVoices()); }

std::vector<std::string> TForm1::ReadVoices() {
    SpVoice1->SetEventInterests(speech::SVEAllEvents);  // connects the voice
    return SpVoice1->VoiceDescriptions();
}

// As soon as the square is up: where the system has no speech platform, its failure shows at
// once, on a thread of its own, while the rest of the window is made and then takes drops and
// clicks. The version check waits for that box: its update dialog would open over it.
void TForm1::ReadVoicesAtStart() {
    try {
        voicesAtStart_ = ReadVoices();
    } catch (const std::exception& e) {
        startUpBoxOpen_ = true;
        forms::App().ShowExceptionAside(e.what(), [this] {
            startUpBoxOpen_ = false;
            StartVersionCheck();
        });
    }
}

void TForm1::ListVoices(const std::vector<std::string>& descriptions) {
    for (const std::string& description : descriptions) ComboBox2.AddItem(description);
    ComboBox1.SetItemIndex(24);
    ComboBox2.SetItemIndex(0);  // stays -1 when there is no voice
}

int TForm1::SpeechRate() const { return trckbr1.Position() - 10; }

void TForm1::btn1Click() {
    const std::string text = RichEdit2.Text();
    SpVoice1->SetRate(SpeechRate());
    SpVoice1->SetVolume(trckbr2.Position());
    SpVoice1->SelectVoice(ComboBox2.ItemIndex());
    SpVoice1->Speak(speech::ReadAloudText(text));
}

void TForm1::btn2Click() { SpVoice1->Pause(); }

void TForm1::btn3Click() { SpVoice1->Resume(); }

void TForm1::btn4Click() { SpVoice1.Disconnect(); }

void TForm1::trckbr1Change() { SpVoice1->SetRate(SpeechRate()); }

void TForm1::trckbr2Change() { SpVoice1->SetVolume(trckbr2.Position()); }

// A failed export leaves no half-written file behind, and reading aloud is heard again after
// any export.
void TForm1::btn6Click() {
    const std::string text = RichEdit2.Text();
    SaveDialog1.Filter = "波形文件(*.wav)|*.wav";
    SaveDialog1.DefaultExt = ".wav";
    if (!SaveDialog1.Execute(Handle())) return;
    const std::string fileName = SaveDialog1.FileName;
    SpFileStream1->SetFormatType(speech::SAFT32kHz8BitMono);
    SpFileStream1->Open(fileName);
    try {
        SpeakIntoOpenStream(text);
        // The speech is in the file: a failed return to the speakers must not cost it.
        Quietly([this] { SpVoice1->UseDefaultAudioOutput(); });
        SpFileStream1->Close();
    } catch (...) {
        AbandonExport(fileName);
        throw;
    }
    forms::ShowMessage("文本已成功转换为声音文件,并存放在" + fileName);
}

void TForm1::SpeakIntoOpenStream(const std::string& text) {
    SpVoice1->SetAllowAudioOutputFormatChangesOnNextSet(false);
    SpVoice1->SetAudioOutputStream(*SpFileStream1);
    SpVoice1->SelectVoice(ComboBox2.ItemIndex());
    SpVoice1->SetRate(SpeechRate());
    SpVoice1->SetVolume(trckbr2.Position());
    SpVoice1->Speak(speech::EngineText(text));
    SpVoice1->WaitUntilDone();
}

// Best effort: the export's own error is the one the user sees.
void TForm1::AbandonExport(const std::string& fileName) noexcept {
    if (SpVoice1.Connected()) Quietly([this] { SpVoice1->UseDefaultAudioOutput(); });
    Quietly([this] { SpFileStream1->Close(); });
    DeleteFileA(fileName.c_str());
}

void TForm1::btn5Click() {
    OpenDialog1.Filter = "文本文件(*.txt)|*.txt";
    OpenDialog1.DefaultExt = ".txt";
    if (OpenDialog1.Execute(Handle())) RichEdit2.SetText(ReadFileOrThrow(OpenDialog1.FileName));
}
