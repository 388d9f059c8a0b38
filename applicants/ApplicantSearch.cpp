/*
 * Checks for empty search boxes and opens a found applicant through Applicants::EditRichiedente.
 */
#include "applicants/ApplicantSearch.h"

#include "applicants/Applicants.h"
#include "data/Tdm.h"

bool ApplicantSearch::noCriteria(const QString &nameBox, const QString &codeBox)
{
    return nameBox.trimmed().isEmpty() && codeBox.trimmed().isEmpty();
}

bool ApplicantSearch::openApplicant(qint64 id, ApplicantDialogs &dialogs)
{
    TableCursor *t = dm->ttRICHIEDENTI;
    // Non-positive ids and rows deleted since the search open nothing.
    if (id <= 0 || !t->locate(QStringLiteral("ID_RICHIEDENTE"), id))
        return false;
    t->edit();
    return Applicants::EditRichiedente(dialogs);
}
