#pragma once
// The settings dialog: the stored option (settings/Settings.h) shown and applied.
#include "forms/Controls.h"
#include "forms/Form.h"

class TForm4 : public forms::Form {
public:
    TForm4();

    forms::CheckBox chk1;
    forms::Button btn2;
    forms::Button btn3;
    forms::Button btn1;

    void FormShow();
    void btn1Click();
    void btn2Click();
};

extern TForm4* Form4;
