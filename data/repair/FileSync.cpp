/*
 * Holds the few file operations a repair uses to keep a table whole across a power cut: flushing a
 * file's contents, flushing a folder's entries, giving contents a second name by hard link or
 * flushed copy, and putting one file in another's place in one step. The intended order is to
 * flush the new file, replace, then flush the folder.
 */
#include "data/repair/FileSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Builds the path in the platform's own form: wide characters with native separators on Windows,
// the file-name encoding elsewhere.
std::filesystem::path fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

namespace FileSync {

bool syncFile(const QString &path)
{
    QFile f(path);
    // Opened read-write because FlushFileBuffers needs a handle with write access.
    if (!f.open(QIODevice::ReadWrite))
        return false;
#ifdef Q_OS_WIN
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(f.handle()))) != 0;
#else
    return ::fsync(f.handle()) == 0;
#endif
}

bool syncFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder); // the renames are written through (MOVEFILE_WRITE_THROUGH)
    return true;
#else
    // O_DIRECTORY makes the open fail unless the path is a folder; fsync on that descriptor
    // flushes its entries.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

bool keepCopy(const QString &from, const QString &to)
{
    std::error_code ec;
    // The error_code overload reports failure in `ec` instead of throwing.
    std::filesystem::create_hard_link(fsPath(from), fsPath(to), ec);
    if (!ec)
        return true;
    // QFile::copy refuses an existing target, so anything left at `to` goes first.
    QFile::remove(to);
    return QFile::copy(from, to) && syncFile(to);
}

bool replace(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
           != 0;
#else
    std::error_code ec;
    // On POSIX a rename over an existing `to` replaces it in one step.
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    return !ec;
#endif
}

} // namespace FileSync
