#pragma once

#include <QString>
#include <QtGlobal>

// The three applicant dialogs as the register routines see them. Each works on the current row of
// dm->ttRICHIEDENTI, which the caller has put into insert or edit state, and writes what the user
// types into that row. The GUI implements them with TdlgSelTipoRich, TdlgRichPers and TdlgRichAz
// (applicants/gui/QtApplicantDialogs.h); tests implement them with a script.
class ApplicantDialogs
{
public:
    virtual ~ApplicantDialogs() = default;
    // The type picker: sets TIPO_RICHIEDENTE to "P" or "A", or leaves it empty when dismissed (Esc).
    virtual void chooseType() = 0;
    // The natural-person dialog; true when it closed with OK ("Salva" after its checks).
    virtual bool editPerson() = 0;
    // The non-natural-person dialog; true when it closed with OK.
    virtual bool editCompany() = 0;
    // After a dialog closed without OK: the applicant the clerk chose to open in its place (the one
    // already holding the code typed), 0 for none.
    virtual qint64 openInstead() const { return 0; }

    // Not empty while the dialogs only show the row, because another clerk is editing it: this message
    // names that clerk. The row is then not in edit state and nothing typed reaches it.
    QString readOnly;
};
