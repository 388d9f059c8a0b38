/*
 * Reports the signed-in user from the first non-empty, trimmed variable among USERNAME, USER and
 * LOGNAME, and the host name as Qt gives it.
 */
#include "base/Workstation.h"

#include <QSysInfo>

namespace Workstation {

QString userName()
{
    // Checked in this order, so USERNAME wins when several are set.
    for (const char *variable : {"USERNAME", "USER", "LOGNAME"}) {
        const QString name = qEnvironmentVariable(variable).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QString();
}

QString computerName()
{
    return QSysInfo::machineHostName();
}

} // namespace Workstation
