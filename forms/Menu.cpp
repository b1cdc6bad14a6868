/*
 * Builds a native menu from the item list for each opening, so changed captions and enabled states
 * show the next time. The chosen command number leads back to the item, whose OnClick runs
 * directly. RunShortCut reaches the same items from the keyboard.
 */
#include "forms/Menu.h"

#include <memory>

#include "forms/Application.h"
#include "forms/Form.h"

namespace forms {

namespace {
struct MenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using MenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

std::string KeyName(int key) {
    // Virtual key codes of digits and letters equal their character codes.
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, char(key));
    if (key >= VK_F1 && key <= VK_F24)
        return std::string("F").append(std::to_string(key - VK_F1 + 1));
    switch (key) {
    case VK_DELETE: return "Del";
    case VK_INSERT: return "Ins";
    case VK_RETURN: return "Enter";
    case VK_ESCAPE: return "Esc";
    default: return std::string("#").append(std::to_string(key));
    }
}
}  // namespace

// The low byte is the key and the higher bits are modifiers: 0x4058 is scCtrl plus 'X' (0x58) and
// gives "Ctrl+X". Zero means no shortcut.
std::string ShortCutToText(int shortCut) {
    if (!shortCut) return {};
    std::string text;
    if (shortCut & scShift) text += "Shift+";
    if (shortCut & scCtrl) text += "Ctrl+";
    if (shortCut & scAlt) text += "Alt+";
    return text.append(KeyName(shortCut & 0xFF));
}

void PopupMenu::Popup(int x, int y) {
    MenuHandle menu(CreatePopupMenu());
    for (size_t i = 0; i < items_.size(); ++i) {
        const MenuItem& item = *items_[i];
        if (item.IsSeparator()) {
            AppendMenuA(menu.get(), MF_SEPARATOR, 0, nullptr);
            continue;
        }
        std::string text = item.Caption;
        if (item.ShortCut) text.append("\t").append(ShortCutToText(item.ShortCut));
        UINT flags = MF_STRING | (item.Enabled ? MF_ENABLED : MF_GRAYED);
        // Numbers start at 1 because TrackPopupMenu returns 0 for no choice. Separators use up a
        // position too: in Cut, "-", Paste, Paste is number 3 and comes back as items_[2].
        AppendMenuA(menu.get(), flags, i + 1, text.c_str());
    }
    HWND owner = owner_ ? owner_->Handle() : App().Handle();
    UINT chosen = TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y,
                                 0, owner, nullptr);
    if (chosen >= 1 && chosen <= items_.size()) items_[chosen - 1]->OnClick();
}

bool PopupMenu::RunShortCut(WORD key, const ShiftState& shift) {
    int wanted =
        key | (shift.shift ? scShift : 0) | (shift.ctrl ? scCtrl : 0) | (shift.alt ? scAlt : 0);
    for (MenuItem* item : items_) {
        // Modifiers must match exactly, so Ctrl+Shift+X doesn't run a Ctrl+X item. A disabled item
        // is passed over, and the first match wins.
        if (item->ShortCut == wanted && item->Enabled && !item->IsSeparator()) {
            item->OnClick();
            return true;
        }
    }
    return false;
}

}  // namespace forms
