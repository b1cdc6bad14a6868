#pragma once
// The base of every window of the program: geometry, style, colour, font, showing (also
// modally), closing, and dispatch of window messages to named handlers. Nothing a handler
// throws crosses the window procedure: it is shown in the standard error box.
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "forms/Control.h"
#include "forms/Events.h"
#include "forms/Gdi.h"

namespace forms {

enum class BorderStyle { None, Sizeable };
enum class CloseAction { None, Hide, Free };

enum ModalResult : int { mrNone = 0, mrOk = IDOK, mrCancel = IDCANCEL, mrYes = IDYES, mrNo = IDNO };

struct FormArgs {
    Rect bounds;                   // outer position and size on the screen
    bool boundsAreClient = false;  // width and height give the client area instead
    std::string caption;
    BorderStyle border = BorderStyle::Sizeable;
    bool stayOnTop = false;
    Color color = clBtnFace();
    FontSpec font;
    HICON icon = nullptr;  // the application's icon when absent
};

// A window message handed to a named handler.
struct Message {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result = 0;
};

class Form {
public:
    Form() = default;
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    HWND Handle() const { return handle_; }

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetWidth(int width);
    void SetHeight(int height);
    void SetBounds(const Rect& outer);
    Rect ClientRect() const;

    std::string Caption() const;
    void SetCaption(const std::string& caption);
    Color BackColor() const { return color_; }
    void SetColor(Color color);
    const FontSpec& Font() const { return font_; }
    HFONT FontHandleOf() const { return fontHandle_.get(); }

    // Layered with full opacity while on, as a blended window is.
    bool AlphaBlend() const { return alphaBlend_; }
    void SetAlphaBlend(bool on);

    bool Visible() const;
    // Raises OnShow, then shows the window.
    void Show();
    // Shows the window at once, neither activated nor raising OnShow, so that it is seen while
    // the program still sets up; the next Show raises OnShow and brings it to the front.
    void Reveal();
    void Hide();
    // Shows the form and runs messages until ModalResult is set or the form closes; the
    // program's other windows are disabled meanwhile. Throws when the form is already shown.
    int ShowModal();
    int ModalResultValue() const { return modalResult_; }
    void SetModalResult(int result) { modalResult_ = result; }
    bool IsModal() const { return modal_; }
    // Asks OnClose what to do; a modal form ends its modal run instead.
    void Close();
    void BringToFront();

    // Lets the user drag the window: the system's move loop runs until the mouse button is
    // released. Replaceable, so that tests can stand in for the user's hand.
    std::function<void()> MoveLoop;
    void BeginSystemDrag();

    // Handlers for window messages by number, e.g. a tray callback message.
    void OnMessage(UINT msg, std::function<void(Message&)> handler);

    NotifyEvent OnShow;
    // The form became the program's active window: the first time, and when activation comes
    // back from another window of the program; not when it comes from another program.
    NotifyEvent OnActivate;
    NotifyEvent OnClick;
    Event<CloseAction&> OnClose;
    Event<MouseButton, ShiftState, int, int> OnMouseDown;

    // The topmost visible graphic control at a client point, or none.
    GraphicControl* GraphicAt(Point client) const;

protected:
    void CreateForm(const FormArgs& args);

private:
    friend class WinControl;
    friend class GraphicControl;

    static LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);
    bool Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool RouteToControl(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void Paint();
    void MouseDown(MouseButton button, LPARAM lParam);
    void MouseUp(LPARAM lParam);
    void ContextMenu(LPARAM lParam);
    bool ActivationIsTheProgramsOwn(HWND previous);

    HWND handle_ = nullptr;
    Color color_ = clBtnFace();
    FontSpec font_;
    FontHandle fontHandle_;
    bool alphaBlend_ = false;
    bool modal_ = false;
    bool activatedBefore_ = false;
    bool revealed_ = false;
    int modalResult_ = mrNone;
    std::vector<GraphicControl*> graphics_;  // in paint order, the last on top
    Control* pressed_ = nullptr;             // where the left button went down, for clicks
    bool pressedOnForm_ = false;
    std::map<UINT, std::function<void(Message&)>> messageHandlers_;
};

}  // namespace forms
