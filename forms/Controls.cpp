#include "forms/Controls.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "forms/Form.h"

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

void RichEdit::Create(Form& owner, const ControlArgs& args, const Options& options) {
    DWORD style = ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | ES_NOHIDESEL;
    if (options.wantReturns) style |= ES_WANTRETURN;
    if (options.readOnly) style |= ES_READONLY;
    CreateHandle(owner, RichEditClass(), style, WS_EX_CLIENTEDGE, args);
    SendMessageA(handle_, EM_SETTEXTMODE, TM_PLAINTEXT | TM_MULTILEVELUNDO | TM_MULTICODEPAGE, 0);
    SendMessageA(handle_, EM_SETEVENTMASK, 0, ENM_CHANGE);
    if (!options.wordWrap) SendMessageA(handle_, EM_SETTARGETDEVICE, 0, 1);
    if (options.background)
        SendMessageA(handle_, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(options.background->Value()));
    if (textColor_) {
        CHARFORMAT2A format{};
        format.cbSize = sizeof format;
        format.dwMask = CFM_COLOR;
        format.crTextColor = textColor_->Value();
        SendMessageA(handle_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
    }
}

void RichEdit::SetText(const std::string& text) {
    settingText_ = true;
    SetWindowTextA(handle_, text.c_str());
    settingText_ = false;
    OnChange();  // once, whatever the control itself reports
}

std::string RichEdit::Text() const {
    GETTEXTLENGTHEX lengthQuery{GTL_USECRLF | GTL_PRECISE | GTL_NUMBYTES, CP_ACP};
    LRESULT length = SendMessageA(handle_, EM_GETTEXTLENGTHEX,
                                  reinterpret_cast<WPARAM>(&lengthQuery), 0);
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

bool RichEdit::HandleCommand(WORD code) {
    if (code != EN_CHANGE) return false;
    if (!settingText_) OnChange();
    return true;
}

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
    int row = static_cast<int>(SendMessageA(handle_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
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
    ListView_SetItemState(handle_, row, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// --- ProgressBar, StatusBar ---

void ProgressBar::Create(Form& owner, const ControlArgs& args) {
    EnsureCommonControls();
    CreateHandle(owner, PROGRESS_CLASSA, 0, 0, args);
    SetMax(100);
}

int ProgressBar::Max() const { return static_cast<int>(SendMessageA(handle_, PBM_GETRANGE, FALSE, 0)); }
void ProgressBar::SetMax(int max) { SendMessageA(handle_, PBM_SETRANGE32, 0, max); }
int ProgressBar::Position() const { return static_cast<int>(SendMessageA(handle_, PBM_GETPOS, 0, 0)); }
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
