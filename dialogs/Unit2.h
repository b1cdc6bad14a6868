#pragma once
// The About box: the program's title and credits, and a link to the maker's web site.
#include "forms/Form.h"
#include "forms/Graphic.h"

class TForm2 : public forms::Form {
public:
    TForm2();

    forms::Label Label1;
    forms::Label lbl1;
    forms::Label lbl2;
    forms::Label Label2;

    void FormShow();
    void FormClick();
    void Label1Click();
    void Label2Click();
    void lbl2Click();

private:
    std::string SiteAddress() const;
};

extern TForm2* Form2;
