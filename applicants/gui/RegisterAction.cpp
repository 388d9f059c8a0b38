/*
 * Shows the applicant register window modally over the given parent and returns once it closes.
 */
#include "applicants/gui/RegisterAction.h"

#include "applicants/gui/TfrmRichPers.h"

namespace RegisterAction {
void execute(QWidget *parent)
{
    TfrmRichPers register_(parent);
    register_.exec();
}
} // namespace RegisterAction
