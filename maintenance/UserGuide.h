#pragma once

#include <QString>
#include <QStringList>

// The user guide delivered beside the program (HTML, folder "guida").
namespace UserGuide {
QString folder(const QString &appPath);    // AppPath + "guida/"
QString indexFile(const QString &appPath); // its first page

// The guide's section (an anchor of its first page) for a window, looked up from the names of the
// focused widget outwards (object and class names, as F1 passes them): the first name that has a
// section decides. Empty when none has: the guide opens at its beginning.
QString section(const QStringList &names);
// Every name that has a section, with its section.
QList<QPair<QString, QString>> sections();
} // namespace UserGuide
