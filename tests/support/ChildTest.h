#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// Starts one disabled test of the running test program in a child process, which a test then kills or
// lets die: `folderVariable` names the program folder for the child, and its temp folder is
// `tempFolder` (the folder itself when empty: a killed child cannot remove its scratch files).
void startChildTest(QProcess &child, const QString &gtestFilter, const char *folderVariable, const QString &folder,
                    const QString &tempFolder = QString());

// What the child printed until `marker` appeared, it ended, or 30 s went by.
QByteArray readChildUntil(QProcess &child, const QByteArray &marker);
