/*
 * Builds a borderless box of four labels whose clicks mostly dismiss it. The constructor lays out
 * the fixed text and wires the handlers; FormShow then adds what depends on the update host, the
 * caption and the link. Drawing and clicking the link both go through SiteAddress.
 */
#include "dialogs/Unit2.h"

#include <shellapi.h>

#include "forms/Application.h"
#include "settings/Settings.h"

TForm2* Form2 = nullptr;

namespace {
constexpr char kCredit[] = "Talvoren 工作室 出品";
constexpr char kAuthorAndDate[] = "Talvoren 2026-12";
const forms::FontSpec kSmallFont{.name = "MS Sans Serif", .height = 11};
}  // namespace

TForm2::TForm2() {
    // The bounds give the client area, so the labels below can count on 296 by 229 pixels.
    CreateForm({.bounds = {626, 171, 296, 229},
                .boundsAreClient = true,
                .border = forms::BorderStyle::None,
                .color = forms::clGradientActiveCaption(),
                .font = kSmallFont,
                .icon = LoadIconA(GetModuleHandleA(nullptr), "ABOUTICON")});
    Label1.Create(*this,
                  {.bounds = {32, 32, 241, 105},
                   .text = "Talvoren\n网文采集",
                   .font = forms::FontSpec{.name = "华文行楷",
                                           .height = 48,
                                           .color = forms::clTeal(),
                                           .charset = GB2312_CHARSET}},
                  false);
    // lbl1 gets no click handler: a click on it stays with the label and leaves the box open.
    lbl1.Create(*this, {.bounds = {104, 152, 0, 0}, .text = kCredit}, true);
    lbl2.Create(*this,
                {.bounds = {80, 168, 0, 0},
                 .font = forms::FontSpec{.name = "MS Sans Serif", .height = 11, .bold = true}},
                true);
    Label2.Create(
        *this,
        {.bounds = {168, 192, 97, 13},
         .text = kAuthorAndDate,
         .font = forms::FontSpec{.name = "MS Sans Serif", .height = 11, .color = forms::clBlue()},
         .color = forms::clGradientActiveCaption()},
        false);
    OnShow = [this] { FormShow(); };
    OnClick = [this] { FormClick(); };
    // A label's click does not reach the form's OnClick, so each label that should close the box
    // needs its own handler.
    Label1.OnClick = [this] { Label1Click(); };
    Label2.OnClick = [this] { Label2Click(); };
    lbl2.OnClick = [this] { lbl2Click(); };
}

// Read from the settings at each call, so a host changed while the program runs is picked up.
std::string TForm2::SiteAddress() const { return "http://" + Servers().UpdateHost + "/"; }

// The host is a setting read after the box was created, so it is filled in at each show.
void TForm2::FormShow() {
    SetCaption("关于 " + Servers().UpdateHost);
    lbl2.SetCaption(SiteAddress());
}

void TForm2::FormClick() { Close(); }
void TForm2::Label1Click() { Close(); }
void TForm2::Label2Click() { Close(); }

// The box closes whether or not the shell could open the address.
void TForm2::lbl2Click() {
    ShellExecuteA(Handle(), "open", SiteAddress().c_str(), nullptr, nullptr, SW_SHOW);
    Close();
}
