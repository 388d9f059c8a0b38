/*
 * Shows the applicant search dialog modally over the given parent.
 */
#include "applicants/gui/SearchAction.h"

#include "applicants/gui/TdlgRicerca.h"

namespace SearchAction {
void execute(QWidget *parent)
{
    TdlgRicerca dlg(parent);
    dlg.exec();
}
} // namespace SearchAction
