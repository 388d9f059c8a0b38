#pragma once

#include "applicants/gui/DateLineEdit.h"

// The request dialog's date fields (DateLineEdit; the name the dialog's layout gives them).
class RichiestaDateEdit : public DateLineEdit
{
    Q_OBJECT
public:
    using DateLineEdit::DateLineEdit;
};
