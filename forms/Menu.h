#pragma once
// Popup menus. Items keep the order in which they were added; a caption of "-" is a separator.
#include <windows.h>

#include <string>
#include <vector>

#include "forms/Events.h"

namespace forms {

class Form;

// Shortcut values as the program stores them: the key code plus these modifier bits.
constexpr int scShift = 0x2000;
constexpr int scCtrl = 0x4000;
constexpr int scAlt = 0x8000;
// The text a menu shows for a shortcut, e.g. "Ctrl+X".
std::string ShortCutToText(int shortCut);

struct MenuItem {
    std::string Name;
    std::string Caption;
    int ShortCut = 0;
    bool Enabled = true;
    NotifyEvent OnClick;
    bool IsSeparator() const { return Caption == "-"; }
};

class PopupMenu {
public:
    // The form whose window owns the menu while it is open.
    void SetOwner(Form& owner) { owner_ = &owner; }
    void Add(MenuItem& item) { items_.push_back(&item); }
    const std::vector<MenuItem*>& Items() const { return items_; }

    // Opens the menu at a screen point and returns when it closes; a chosen item's OnClick
    // runs before it returns.
    void Popup(int x, int y);
    // Runs the item whose shortcut is this key with these modifiers; false when none has it.
    bool RunShortCut(WORD key, const ShiftState& shift);

private:
    Form* owner_ = nullptr;
    std::vector<MenuItem*> items_;
};

}  // namespace forms
