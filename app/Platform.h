#pragma once

#include <QFile>
#include <QIODevice>
#include <memory>

// The few things that differ between the systems the program runs on, kept in this one file.
namespace Platform {

enum class StandardStream { Output, Error };

// A device on the standard output or error stream for a QTextStream writing UTF-8. A Windows
// console receives the text through its wide-character output, so accented letters show whatever
// the console's code page; redirected to a file or a pipe, the stream carries UTF-8 bytes as on Linux.
std::unique_ptr<QIODevice> standardStream(StandardStream which);

// Before the application object: a program without windows (the administration tool) renders with
// Qt's offscreen platform unless QT_QPA_PLATFORM names another. On Windows that platform reads its
// fonts from QT_QPA_FONTDIR, which then defaults to the system's fonts folder.
void useOffscreenPlatform();

// Opens a file for reading so that, on Windows, no other program can write, rename or delete it while
// it stays open (the check and the start of a downloaded setup program). Elsewhere a plain open: the
// file lies in a folder that only its user can write. Null when it cannot be opened.
std::unique_ptr<QFile> openUnchangeable(const QString &path);

} // namespace Platform
