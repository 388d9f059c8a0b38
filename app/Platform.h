#pragma once

#include <QFile>
#include <QIODevice>
#include <QString>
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

// While it lives, a setup program installing into `programFolder` knows at once that this program
// runs from there and asks the clerk to close it. On Windows a named mutex, in the session's and in
// the global namespace; nothing elsewhere. Let go before handing over to a setup program, which then
// only waits for the ending program's files.
class RunningMark
{
public:
    explicit RunningMark(const QString &programFolder);
    ~RunningMark();
    RunningMark(const RunningMark &) = delete;
    RunningMark &operator=(const RunningMark &) = delete;

    // "Tarvido " and the folder in lower case with / separators, as the setup program makes it.
    static QString name(const QString &programFolder);

private:
    void *m_handles[2] = {nullptr, nullptr};
};

} // namespace Platform
