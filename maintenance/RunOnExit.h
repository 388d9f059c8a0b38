#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A program to start once this one has closed: the hand-over of an update to its setup program.
// The request runs when the application object is destroyed (after the data module has closed the
// database and written the settings), or earlier through runPending() at the end of main.
namespace RunOnExit {
// With `sha256` (32 bytes), the program runs only if it still has that SHA-256 when it starts: it is
// checked through a handle that no other program can change it through, held until it has started;
// a program that no longer matches is deleted.
void request(const QString &program, const QStringList &arguments = {}, const QByteArray &sha256 = {});
// The program requested, empty when none.
QString pending();
void cancel();
// Starts the requested program detached and clears the request; false when none or it failed.
bool runPending();
} // namespace RunOnExit
