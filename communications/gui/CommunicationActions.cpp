/*
 * Opens the communication window modally from the main window, either on a newly created
 * communication of a year or on the current row of the communications table.
 */
#include "communications/gui/CommunicationActions.h"

#include "base/Ui.h"
#include "communications/Communications.h"
#include "communications/gui/TdlgDenunce.h"
#include "data/Tdm.h"

namespace CommunicationActions {

void OpenNewCommunication(QWidget *parent, int year)
{
    if (!Communications::confirmNewCommunication(dm->Database1, year, ui()))
        return;
    if (!Communications::NewCommunication(*dm, year)) {
        Tdm::ShowMsg(QStringLiteral("Operazione annullata. E' probabile che esiste una comunicazione ancora aperta per l'anno ")
                     + QString::number(year));
        return;
    }
    TdlgDenunce window(parent);
    window.exec();
}

void openCurrentCommunication(QWidget *parent)
{
    const TableCursor *d = dm->ttDENUNCE;
    // A closed or empty table has no current communication, so nothing opens.
    if (!d->isOpen() || d->isEmpty())
        return;
    TdlgDenunce window(parent);
    window.exec();
}

} // namespace CommunicationActions
