/*
 * Passes the chosen applicant's id through Ricerca.ID. It is cleared before the dialog shows and
 * on cancel, and set only when choose finds a positive key at the row.
 */
#include "applicants/ApplicantSelection.h"

#include "applicants/ApplicantSelectionDialog.h"
#include "base/ProgramState.h"
#include "data/PagedQueryModel.h"

void ApplicantSelection::SelectRichiedente(ApplicantSelectionDialog &dialog)
{
    Ricerca.ID = 0;
    dialog.showSelection();
}

bool ApplicantSelection::choose(const PagedQueryModel &list, int row)
{
    if (list.rowCount() == 0 || row < 0)
        return false;
    const qint64 id = list.keyAt(row);
    if (id <= 0)
        return false;
    Ricerca.ID = id;
    return true;
}

void ApplicantSelection::cancel()
{
    Ricerca.ID = 0;
}
