/*
 * Builds the settings dialog and passes one option between OnlyReadSetting and its check box.
 * Showing fills the box from the option, btn1 hands the box's state to StoreOnlyReadSetting, and
 * btn2 closes without storing.
 */
#include "dialogs/Saveiniset.h"

#include "settings/Settings.h"

TForm4* Form4 = nullptr;

TForm4::TForm4() {
    CreateForm({.bounds = {480, 285, 527, 325},
                .caption = "设置",
                .border = forms::BorderStyle::Sizeable,
                .color = forms::clBtnFace(),
                .font = {.name = "MS Sans Serif", .height = 11}});
    chk1.Create(*this, {.bounds = {48, 56, 129, 25}, .text = "只朗读不保存", .visible = false});
    btn2.Create(*this, {.bounds = {104, 240, 89, 33}, .text = "确定"});
    btn3.Create(*this, {.bounds = {224, 240, 97, 33}, .text = "取消"});
    btn1.Create(*this, {.bounds = {360, 240, 81, 33}, .text = "应用"});
    OnShow = [this] { FormShow(); };
    btn1.OnClick = [this] { btn1Click(); };
    btn2.OnClick = [this] { btn2Click(); };
}

// Refilled at each show, so a change that was not applied is gone next time.
void TForm4::FormShow() { chk1.SetChecked(OnlyReadSetting); }

void TForm4::btn1Click() { StoreOnlyReadSetting(chk1.Checked()); }

void TForm4::btn2Click() { Close(); }
