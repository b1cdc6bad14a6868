#include "forms/Controls.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "forms/Form.h"
#include "win/CodePage.h"

namespace forms {

namespace {

const char* RichEditClass() {
    // The 2.0 control speaks ANSI natively; the library stays loaded for the process.
    static HMODULE library = LoadLibraryA("riched20.dll");
    if (!library) throw std::runtime_error("无法加载 riched20.dll");
    return RICHEDIT_CLASSA;
}

void EnsureCommonControls() {
    static bool done = [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_BAR_CLASSES |
                                                 ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
        return InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)done;
}

}  // namespace

// --- Edit ---

void Edit::Create(Form& owner, const ControlArgs& args) {
    CreateHandle(owner, "EDIT", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, args);
}

bool Edit::HandleCommand(WORD code) {
    if (code != EN_CHANGE) return false;
    OnChange();
    return true;
}

// --- RichEdit ---

namespace {

// Pieces small enough that laying one out holds the interface briefly. The first one, which the
// window also paints, costs several times as much a byte: it is smaller, and fills the view.
constexpr std::size_t kPieceBytes = 32 * 1024;
constexpr std::size_t kFirstPieceBytes = 8 * 1024;
// The next pieces come by timer: unlike posted work, timers wait for input and painting.
constexpr UINT_PTR kPieceTimer = 0x7A1E;
// How long the pieces of one timer tick may hold the interface, when no input waits.
constexpr ULONGLONG kSliceMs = 50;
// Input that reaches a window lacking at most this much puts the rest in first: back to back
// (0.6-0.75 s a megabyte) that holds the interface under 100 ms, as long as a drop may. A larger
// rest keeps the window read-only until it is in.
constexpr std::size_t kFinishOnInputBytes = 128 * 1024;

// What a user does to the window: keys, clicks, the edit commands.
bool IsUserInput(UINT msg) {
    switch (msg) {
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_CHAR:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_CUT:
    case WM_PASTE:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_UNDO:
    case EM_REDO: return true;
    default: return false;
    }
}

// Where the piece that starts at `from` ends: after a line break when there is one within reach,
// else at a character boundary of the system code page, never between CR and LF.
std::size_t PieceEndAtLineBreak(const std::string& text, std::size_t from) {
    const std::size_t limit = from == 0 ? kFirstPieceBytes : kPieceBytes;
    if (text.size() - from <= limit) return text.size();
    const std::size_t lineEnd = text.rfind('\n', from + limit - 1);
    if (lineEnd != std::string::npos && lineEnd >= from) return lineEnd + 1;
    std::size_t end = from;
    while (end - from < limit - 2) {
        end += win::IsSystemLeadByte(static_cast<unsigned char>(text[end])) && end + 1 < text.size()
                   ? 2
                   : 1;
    }
    if (text[end - 1] == '\r' && text[end] == '\n') ++end;
    return end;
}

// The text as the control gives it back: up to its first zero byte, every line break (CR LF, a
// lone CR or a lone LF) as CR LF.
std::string AsReadBack(const std::string& text) {
    std::string read;
    read.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            read += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            read += text[i];
        }
    }
    return read;
}

}  // namespace

void RichEdit::Create(Form& owner, const ControlArgs& args, const Options& options) {
    owner_ = &owner;
    args_ = args;
    options_ = options;
    CreateWindowWithOptions();
}

void RichEdit::CreateWindowWithOptions() {
    DWORD style = ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | ES_NOHIDESEL;
    if (options_.wantReturns) style |= ES_WANTRETURN;
    if (options_.readOnly || held_) style |= ES_READONLY;
    CreateHandle(*owner_, RichEditClass(), style, WS_EX_CLIENTEDGE, args_);
    SendMessageA(handle_, EM_SETTEXTMODE, TM_PLAINTEXT | TM_MULTILEVELUNDO | TM_MULTICODEPAGE, 0);
    SendMessageA(handle_, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
    SendMessageA(handle_, EM_SETEVENTMASK, 0, ENM_CHANGE);
    if (!options_.wordWrap) SendMessageA(handle_, EM_SETTARGETDEVICE, 0, 1);
    if (options_.background)
        SendMessageA(handle_, EM_SETBKGNDCOLOR, 0,
                     static_cast<LPARAM>(options_.background->Value()));
    if (textColor_) {
        CHARFORMAT2A format{};
        format.cbSize = sizeof format;
        format.dwMask = CFM_COLOR;
        format.crTextColor = textColor_->Value();
        SendMessageA(handle_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
    }
}

// A fresh window in the old one's place, position in the tab order and focus.
void RichEdit::ReplaceWindow() {
    const HWND old = handle_;
    const HWND previous = GetWindow(old, GW_HWNDPREV);
    const bool focused = GetFocus() == old;
    args_.bounds = bounds_;
    args_.visible = visible_;
    args_.text.clear();
    DestroyWindow(old);
    CreateWindowWithOptions();
    SetWindowPos(handle_, previous ? previous : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (focused) ::SetFocus(handle_);
}

void RichEdit::SetText(const std::string& text) {
    SetText(std::make_shared<const std::string>(text.substr(0, text.find('\0'))));
}

void RichEdit::SetText(std::shared_ptr<const std::string> text) {
    const std::size_t zero = text->find('\0');
    if (zero != std::string::npos)
        text = std::make_shared<const std::string>(text->substr(0, zero));
    held_ = std::move(text);
    shown_ = 0;
    SetLoading(true);
    InvalidateRect(handle_, nullptr, FALSE);  // a window that is seen asks for it at once
    OnChange();                               // once, whatever the control itself reports
}

std::string RichEdit::Text() const {
    if (held_) return AsReadBack(*held_);
    GETTEXTLENGTHEX lengthQuery{GTL_USECRLF | GTL_PRECISE | GTL_NUMBYTES, CP_ACP};
    LRESULT length =
        SendMessageA(handle_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&lengthQuery), 0);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    GETTEXTEX query{};
    query.cb = static_cast<DWORD>(text.size());
    query.flags = GT_USECRLF;
    query.codepage = CP_ACP;
    LRESULT copied = SendMessageA(handle_, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&query),
                                  reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

std::shared_ptr<const std::string> RichEdit::SharedText() const {
    if (held_) return held_;
    return std::make_shared<const std::string>(Text());
}

bool RichEdit::HandleCommand(WORD code) {
    if (code != EN_CHANGE) return false;
    if (!settingText_) OnChange();
    return true;
}

bool RichEdit::HandleOwnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg == WM_TIMER && wParam == kPieceTimer) {
        KillTimer(handle_, kPieceTimer);
        ShowPiecesForAWhile();
        return true;
    }
    if (held_ && (msg == WM_PAINT || msg == WM_SETFOCUS)) QueueShowing();
    if (held_ && !settingText_ && IsUserInput(msg) &&
        held_->size() - shown_ <= kFinishOnInputBytes) {
        const HWND before = handle_;
        ShowAllNow();
        if (handle_ != before) {  // the input goes to the window now in place
            result = SendMessageA(handle_, msg, wParam, lParam);
            return true;
        }
    }
    // A selection made by the program is made in the whole text.
    if (held_ && !settingText_ && (msg == EM_SETSEL || msg == EM_EXSETSEL)) ShowAllNow();
    return WinControl::HandleOwnMessage(msg, wParam, lParam, result);
}

void RichEdit::QueueShowing() { SetTimer(handle_, kPieceTimer, USER_TIMER_MINIMUM, nullptr); }

// Pieces back to back until input waits or a slice of time is used. The pieces leave the window
// to be painted: that paint, after any input, queues the next slice, so a window that can no
// longer be seen takes no more until it is.
void RichEdit::ShowPiecesForAWhile() {
    const ULONGLONG start = GetTickCount64();
    do {
        ShowNextPiece();
    } while (held_ && HIWORD(GetQueueStatus(QS_INPUT)) == 0 && GetTickCount64() - start < kSliceMs);
}

void RichEdit::ShowNextPiece() {
    if (!held_) return;
    if (shown_ == 0) {
        GETTEXTLENGTHEX lengthQuery{GTL_DEFAULT, 1200};
        const LRESULT held =
            SendMessageA(handle_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&lengthQuery), 0);
        if (held > static_cast<LRESULT>(kPieceBytes / 2)) {
            ReplaceWindow();
        } else {
            settingText_ = true;
            SetWindowTextA(handle_, "");
            settingText_ = false;
        }
    }
    const std::size_t end = PieceEndAtLineBreak(*held_, shown_);
    AppendToWindow(held_->substr(shown_, end - shown_));
    shown_ = end;
    if (shown_ == held_->size()) {
        held_.reset();
        SetLoading(false);
    }
}

void RichEdit::SetLoading(bool loading) {
    SendMessageA(handle_, EM_SETREADONLY, loading || options_.readOnly, 0);
    if (loading == loading_) return;
    loading_ = loading;
    OnLoadingChange();
}

// Adds at the end, keeping the reader's selection and view. Under Wine a window redrawn as it
// takes a piece costs about as much again as the piece itself.
void RichEdit::AppendToWindow(const std::string& piece) {
    settingText_ = true;
    SendMessageA(handle_, WM_SETREDRAW, FALSE, 0);
    CHARRANGE selection{};
    SendMessageA(handle_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    const POINT view = ScrolledTo();
    SendMessageA(handle_, EM_SETSEL, -1, -1);
    SendMessageA(handle_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
    SendMessageA(handle_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    ScrollTo(view);
    SendMessageA(handle_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(handle_, nullptr, FALSE);
    settingText_ = false;
}

// Where the view is, in pixels from the text's start. EM_GETSCROLLPOS answers in 16 bits, scaled
// on a tall text, so the first character's place says it instead.
POINT RichEdit::ScrolledTo() const {
    POINTL first{};
    SendMessageA(handle_, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&first), 0);
    return {-first.x, -first.y};
}

// The control rounds a place on a tall text through its 16-bit scroll bar: a second step takes
// up what the first fell short by.
void RichEdit::ScrollTo(POINT view) {
    SendMessageA(handle_, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&view));
    const POINT reached = ScrolledTo();
    if (reached.y == view.y) return;
    POINT further{view.x, view.y + (view.y - reached.y)};
    SendMessageA(handle_, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&further));
}

// The program's selections work on the whole text: all of it goes in first.
void RichEdit::ShowAllNow() {
    while (held_) ShowNextPiece();
}

// As the user's own keys: on a window still taking a large text, copy works on what it shows and
// the edits are refused.
void RichEdit::CutToClipboard() { SendMessageA(handle_, WM_CUT, 0, 0); }

void RichEdit::CopyToClipboard() { SendMessageA(handle_, WM_COPY, 0, 0); }

void RichEdit::PasteFromClipboard() { SendMessageA(handle_, WM_PASTE, 0, 0); }

// --- Button, CheckBox ---

void Button::Create(Form& owner, const ControlArgs& args) {
    CreateHandle(owner, "BUTTON", BS_PUSHBUTTON, 0, args);
}

bool Button::HandleCommand(WORD code) {
    if (code != BN_CLICKED) return false;
    OnClick();
    return true;
}

void Button::Click() { SendMessageA(handle_, BM_CLICK, 0, 0); }

void CheckBox::Create(Form& owner, const ControlArgs& args) {
    CreateHandle(owner, "BUTTON", BS_AUTOCHECKBOX, 0, args);
}

bool CheckBox::Checked() const { return SendMessageA(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void CheckBox::SetChecked(bool checked) {
    SendMessageA(handle_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool CheckBox::HandleCommand(WORD code) {
    if (code != BN_CLICKED) return false;
    OnClick();
    return true;
}

// --- TrackBar ---

void TrackBar::Create(Form& owner, const ControlArgs& args, int min, int max, int position) {
    EnsureCommonControls();
    CreateHandle(owner, TRACKBAR_CLASSA, TBS_HORZ | TBS_AUTOTICKS, 0, args);
    SendMessageA(handle_, TBM_SETRANGEMIN, FALSE, min);
    SendMessageA(handle_, TBM_SETRANGEMAX, TRUE, max);
    SendMessageA(handle_, TBM_SETPOS, TRUE, position);
    lastPosition_ = position;
}

int TrackBar::Position() const { return static_cast<int>(SendMessageA(handle_, TBM_GETPOS, 0, 0)); }
int TrackBar::Min() const { return static_cast<int>(SendMessageA(handle_, TBM_GETRANGEMIN, 0, 0)); }
int TrackBar::Max() const { return static_cast<int>(SendMessageA(handle_, TBM_GETRANGEMAX, 0, 0)); }

void TrackBar::SetPosition(int position) {
    SendMessageA(handle_, TBM_SETPOS, TRUE, position);
    HandleScroll();
}

void TrackBar::HandleScroll() {
    int position = Position();
    if (position == lastPosition_) return;
    lastPosition_ = position;
    OnChange();
}

// --- ComboBox ---

void ComboBox::Create(Form& owner, const ControlArgs& args) {
    ControlArgs dropped = args;
    dropped.bounds.height = args.bounds.height + 200;  // room for the open list
    CreateHandle(owner, "COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL, 0, dropped);
    bounds_ = args.bounds;
}

void ComboBox::AddItem(const std::string& text) {
    SendMessageA(handle_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void ComboBox::Clear() { SendMessageA(handle_, CB_RESETCONTENT, 0, 0); }
int ComboBox::Count() const { return static_cast<int>(SendMessageA(handle_, CB_GETCOUNT, 0, 0)); }

std::string ComboBox::Item(int index) const {
    LRESULT length = SendMessageA(handle_, CB_GETLBTEXTLEN, index, 0);
    if (length == CB_ERR) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(handle_, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

int ComboBox::ItemIndex() const {
    return static_cast<int>(SendMessageA(handle_, CB_GETCURSEL, 0, 0));
}

void ComboBox::SetItemIndex(int index) { SendMessageA(handle_, CB_SETCURSEL, index, 0); }

bool ComboBox::HandleCommand(WORD code) {
    if (code != CBN_SELCHANGE) return false;
    OnChange();
    return true;
}

// --- ListView ---

void ListView::Create(Form& owner, const ControlArgs& args, const std::vector<Column>& columns) {
    EnsureCommonControls();
    CreateHandle(owner, WC_LISTVIEWA, LVS_REPORT | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE, args);
    ListView_SetExtendedListViewStyle(handle_, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    int fixed = 0;
    for (const Column& c : columns) fixed += c.width > 0 ? c.width : (c.width == 0 ? 50 : 0);
    for (size_t i = 0; i < columns.size(); ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<char*>(columns[i].caption.c_str());
        int width = columns[i].width;
        if (width < 0) width = std::max(50, args.bounds.width - fixed - 4);
        column.cx = width == 0 ? 50 : width;
        SendMessageA(handle_, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
}

int ListView::AddRow(const std::string& caption, const std::vector<std::string>& subItems,
                     bool checked) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = RowCount();
    item.pszText = const_cast<char*>(caption.c_str());
    int row = static_cast<int>(
        SendMessageA(handle_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    for (size_t i = 0; i < subItems.size(); ++i) SetSubItem(row, static_cast<int>(i), subItems[i]);
    SetChecked(row, checked);
    return row;
}

void ListView::Clear() { ListView_DeleteAllItems(handle_); }
int ListView::RowCount() const { return ListView_GetItemCount(handle_); }

std::string ListView::CellText(int row, int column) const {
    std::vector<char> buffer(1024);
    for (;;) {
        LVITEMA item{};
        item.iSubItem = column;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        const auto length = static_cast<size_t>(
            SendMessageA(handle_, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item)));
        if (length + 1 < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);  // the text was cut: ask again with more room
    }
}

std::string ListView::Caption(int row) const { return CellText(row, 0); }
std::string ListView::SubItem(int row, int index) const { return CellText(row, index + 1); }

void ListView::SetSubItem(int row, int index, const std::string& text) {
    LVITEMA item{};
    item.iSubItem = index + 1;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(handle_, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
}

bool ListView::Checked(int row) const { return ListView_GetCheckState(handle_, row) != 0; }

void ListView::SetChecked(int row, bool checked) {
    ListView_SetItemState(handle_, row, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1),
                          LVIS_STATEIMAGEMASK);
}

// --- ProgressBar, StatusBar ---

void ProgressBar::Create(Form& owner, const ControlArgs& args) {
    EnsureCommonControls();
    CreateHandle(owner, PROGRESS_CLASSA, 0, 0, args);
    SetMax(100);
}

int ProgressBar::Max() const {
    return static_cast<int>(SendMessageA(handle_, PBM_GETRANGE, FALSE, 0));
}
void ProgressBar::SetMax(int max) { SendMessageA(handle_, PBM_SETRANGE32, 0, max); }
int ProgressBar::Position() const {
    return static_cast<int>(SendMessageA(handle_, PBM_GETPOS, 0, 0));
}
void ProgressBar::SetPosition(int position) { SendMessageA(handle_, PBM_SETPOS, position, 0); }

void StatusBar::Create(Form& owner, const ControlArgs& args) {
    EnsureCommonControls();
    ControlArgs bar = args;
    bar.tabStop = false;
    // A grip on a window of fixed size would promise what the frame refuses.
    const bool sizeable = (GetWindowLongA(owner.Handle(), GWL_STYLE) & WS_THICKFRAME) != 0;
    CreateHandle(owner, STATUSCLASSNAMEA, sizeable ? SBARS_SIZEGRIP : 0, 0, bar);
    SendMessageA(handle_, SB_SIMPLE, TRUE, 0);
}

void StatusBar::SetText(const std::string& text) {
    text_ = text;
    SendMessageA(handle_, SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>(text_.c_str()));
}

std::string StatusBar::Text() const { return text_; }

}  // namespace forms
