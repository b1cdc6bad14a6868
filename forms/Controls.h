#pragma once
// The windowed controls of the program's windows.
#include <windows.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/Control.h"

namespace forms {

class Edit : public WinControl {
public:
    void Create(Form& owner, const ControlArgs& args);
    NotifyEvent OnChange;
    bool HandleCommand(WORD code) override;
};

// A rich edit in plain-text mode. Setting its text from the program fires OnChange at once, on
// the calling thread, before SetText returns; so does emptying it.
// Under Wine the control lays out a large text in more than linear time, and empties it more
// slowly still; so the window takes the program's text only while it is painted or focused, in
// pieces between which input and painting go on (one that can no longer be seen stops taking
// them until it is), and a window holding a large text is replaced rather than emptied. Until the
// window holds the text whole it is loading: read-only, so Text() answers from the program's text
// (read as the control would give it back) and the window holds a beginning of it. Input that
// comes while little is left, and a selection set by the program, first put the whole text in.
// While the window takes its pieces it is not redrawn.
class RichEdit : public WinControl {
public:
    struct Options {
        bool wantReturns = false;
        std::optional<Color> background;
        bool readOnly = false;
        bool wordWrap = true;  // off: lines run on, which costs no layout on large texts
    };
    void Create(Form& owner, const ControlArgs& args, const Options& options);
    void SetText(const std::string& text) override;
    // Holds the very text given, which other boxes may hold too: one copy for them all.
    void SetText(std::shared_ptr<const std::string> text);
    std::string Text() const;  // line breaks as CR LF
    // The program's text itself, line breaks as given, while the window has not taken it all;
    // else the window's text as Text() reads it.
    std::shared_ptr<const std::string> SharedText() const;
    NotifyEvent OnChange;
    bool HandleCommand(WORD code) override;
    bool Loading() const { return loading_; }
    NotifyEvent OnLoadingChange;  // when Loading() turns

    void CutToClipboard();
    void CopyToClipboard();
    void PasteFromClipboard();

protected:
    bool HandleOwnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void CreateWindowWithOptions();
    void ReplaceWindow();
    void QueueShowing();
    void ShowPiecesForAWhile();
    void ShowNextPiece();
    void ShowAllNow();
    void AppendToWindow(const std::string& piece);
    POINT ScrolledTo() const;
    void ScrollTo(POINT view);
    void SetLoading(bool loading);

    ControlArgs args_;
    Options options_;
    bool settingText_ = false;
    // The program's text while the window lacks some of it.
    std::shared_ptr<const std::string> held_;
    std::size_t shown_ = 0;  // bytes of it the window holds
    bool loading_ = false;
};

class Button : public WinControl {
public:
    void Create(Form& owner, const ControlArgs& args);
    bool HandleCommand(WORD code) override;
    // Presses the button as a user would.
    void Click();
};

class CheckBox : public WinControl {
public:
    void Create(Form& owner, const ControlArgs& args);
    bool Checked() const;
    void SetChecked(bool checked);
    bool HandleCommand(WORD code) override;
};

class TrackBar : public WinControl {
public:
    void Create(Form& owner, const ControlArgs& args, int min, int max, int position);
    int Position() const;
    void SetPosition(int position);  // fires OnChange when the position changes
    int Min() const;
    int Max() const;
    NotifyEvent OnChange;
    void HandleScroll() override;

private:
    int lastPosition_ = 0;
};

// A drop-down list without typing.
class ComboBox : public WinControl {
public:
    // `bounds.height` is the closed height; the list drops below it.
    void Create(Form& owner, const ControlArgs& args);
    void AddItem(const std::string& text);
    void Clear();
    int Count() const;
    std::string Item(int index) const;
    int ItemIndex() const;
    void SetItemIndex(int index);
    NotifyEvent OnChange;
    bool HandleCommand(WORD code) override;
};

// A report list with check boxes: rows of a caption and sub-items.
class ListView : public WinControl {
public:
    struct Column {
        std::string caption;
        int width;  // -1: fills the remaining width; 0: the control's default
    };
    void Create(Form& owner, const ControlArgs& args, const std::vector<Column>& columns);
    int AddRow(const std::string& caption, const std::vector<std::string>& subItems, bool checked);
    void Clear();
    int RowCount() const;
    std::string Caption(int row) const;
    std::string SubItem(int row, int index) const;
    void SetSubItem(int row, int index, const std::string& text);
    bool Checked(int row) const;
    void SetChecked(int row, bool checked);

private:
    std::string CellText(int row, int column) const;
};

class ProgressBar : public WinControl {
public:
    void Create(Form& owner, const ControlArgs& args);
    int Max() const;
    void SetMax(int max);
    int Position() const;
    void SetPosition(int position);
};

// A status bar showing one text.
class StatusBar : public WinControl {
public:
    void Create(Form& owner, const ControlArgs& args);
    void SetText(const std::string& text) override;
    std::string Text() const;

private:
    std::string text_;
};

}  // namespace forms
