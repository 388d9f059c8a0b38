/*
 * Opens the three applicant dialogs modally over the parent given at construction. The type
 * picker's choice goes into TIPO_RICHIEDENTE of dm->ttRICHIEDENTI, and each edit dialog's
 * openInstead value is kept for openInstead().
 */
#include "applicants/gui/QtApplicantDialogs.h"

#include "applicants/gui/TdlgRichAz.h"
#include "applicants/gui/TdlgRichPers.h"
#include "applicants/gui/TdlgSelTipoRich.h"
#include "data/Tdm.h"

void QtApplicantDialogs::chooseType()
{
    TdlgSelTipoRich picker(m_parent);
    picker.exec();
    // An empty tipo leaves the field as it was.
    if (!picker.tipo().isEmpty())
        dm->ttRICHIEDENTI->setFieldValue(QStringLiteral("TIPO_RICHIEDENTE"), picker.tipo());
}

bool QtApplicantDialogs::editPerson()
{
    TdlgRichPers dialog(m_parent);
    dialog.showOnly(readOnly);
    const bool ok = dialog.exec() == QDialog::Accepted;
    m_openInstead = dialog.openInstead();
    return ok;
}

bool QtApplicantDialogs::editCompany()
{
    TdlgRichAz dialog(m_parent);
    dialog.showOnly(readOnly);
    const bool ok = dialog.exec() == QDialog::Accepted;
    m_openInstead = dialog.openInstead();
    return ok;
}
