/*
 * Writes files so that they reach the disk whole or not at all. A DurableFile writes into a hidden
 * temporary file beside its target; commit flushes, syncs and closes it, renames it over the
 * target and syncs the folder, and destruction without a commit removes the temporary file. The
 * static helpers apply the same rule of syncing after each change to files that already exist.
 * Each step is announced first to the single observer set by setObserver.
 */
#include "base/DurableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#define NOMINMAX
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The one observer shared by every call; it is empty until setObserver sets it.
DurableFile::Observer &observer()
{
    static DurableFile::Observer o;
    return o;
}

void announce(DurableFile::Step step, const QString &path, const QString &to = QString())
{
    if (observer())
        observer()(step, path, to);
}

QString temporaryNameFor(const QString &target)
{
    // Six characters drawn from the 62 letters and digits, so a target data/x.db gets a name such
    // as data/.x.db.k3Ab9Z.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    const QFileInfo info(target);
    // A dot name keeps it out of listings; the suffix keeps it from ending like a table file.
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QLatin1Char('.') + suffix);
}

bool systemSync(int fd)
{
    if (fd < 0)
        return false;
#ifdef Q_OS_WIN
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) != 0;
#else
    // fsync is retried when a signal interrupts it; any other error fails.
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
#endif
}

bool systemRename(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
           != 0;
#else
    // On POSIX, rename replaces an existing target in one step.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

bool systemSyncFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    // Renames with MOVEFILE_WRITE_THROUGH are on the disk when they return.
    Q_UNUSED(folder);
    return true;
#else
    // The folder itself is synced, so that a rename or removal of an entry in it persists.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = systemSync(fd);
    ::close(fd);
    return ok;
#endif
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

DurableFile::DurableFile(const QString &target) : QFile(temporaryNameFor(target)), m_target(target) {}

DurableFile::~DurableFile()
{
    if (!m_committed)
        cancelWriting();
}

bool DurableFile::open(OpenMode mode)
{
    // Only write-only opens are accepted, optionally with Text, Unbuffered or Truncate. NewOnly
    // then fails if the temporary name is already taken, instead of writing into that file.
    if ((mode & ~(QIODevice::Text | QIODevice::Unbuffered | QIODevice::Truncate)) != QIODevice::WriteOnly)
        return false;
    // Refused now rather than at the rename, after all the writing.
    const QFileInfo target(m_target);
    if (target.isDir()) {
        setErrorString(QStringLiteral("il nome è occupato da una cartella"));
        return false;
    }
    if (target.exists() && !target.isWritable()) {
        setErrorString(QStringLiteral("il file esistente è in sola lettura"));
        return false;
    }
    return QFile::open(mode | QIODevice::NewOnly);
}

bool DurableFile::commit()
{
    if (!isOpen() || m_committed)
        return false;
    const bool written = flush() && error() == QFileDevice::NoError;
    announce(Step::SyncFile, fileName());
    // The handle is taken before close, since a closed file no longer has one.
    const bool synced = written && systemSync(handle());
    close();
    // A failure to write, sync or close deletes the temporary file and leaves the target as it
    // was.
    if (!synced || error() != QFileDevice::NoError) {
        cancelWriting();
        return false;
    }
    announce(Step::Rename, fileName(), m_target);
    if (!systemRename(fileName(), m_target)) {
        cancelWriting();
        return false;
    }
    // Set before the folder sync: the target is already replaced, so a failed folder sync returns
    // false without removing anything.
    m_committed = true;
    announce(Step::SyncFolder, folderOf(m_target));
    return systemSyncFolder(folderOf(m_target));
}

void DurableFile::cancelWriting()
{
    if (isOpen())
        close();
    if (!m_committed)
        QFile::remove(fileName());
}

bool DurableFile::writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    DurableFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // On any failure f's destructor removes the temporary file, and the target is untouched.
    if (f.QFile::write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

bool DurableFile::syncFile(QFileDevice &file)
{
    if (!file.flush())
        return false;
    announce(Step::SyncFile, file.fileName());
    return systemSync(file.handle());
}

void DurableFile::startWriteback(QFileDevice &file)
{
    // On Linux the kernel is asked to start writing the file's dirty pages without waiting;
    // elsewhere this only flushes.
    if (!file.flush())
        return;
#ifdef Q_OS_LINUX
    ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool DurableFile::syncFile(const QString &path)
{
    // Windows flushes only through a handle that may write.
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    return syncFile(f);
}

bool DurableFile::syncFolder(const QString &folder)
{
    announce(Step::SyncFolder, QDir(folder).absolutePath());
    return systemSyncFolder(folder);
}

namespace {

std::filesystem::path fileSystemPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

bool DurableFile::keepCopy(const QString &from, const QString &to)
{
    std::error_code ec;
    // A hard link shares the bytes without copying them. Where linking fails, the target name is
    // cleared and a synced copy is made instead.
    std::filesystem::create_hard_link(fileSystemPath(from), fileSystemPath(to), ec);
    if (!ec)
        return true;
    QFile::remove(to);
    return QFile::copy(from, to) && syncFile(to);
}

bool DurableFile::renameOnly(const QString &from, const QString &to)
{
    announce(Step::Rename, from, to);
    return systemRename(from, to);
}

bool DurableFile::rename(const QString &from, const QString &to)
{
    if (!renameOnly(from, to))
        return false;
    bool ok = syncFolder(folderOf(to));
    // A file moved between folders syncs both of them; the second sync runs even after the first
    // fails, and ok stays false if either one fails.
    if (folderOf(from) != folderOf(to))
        ok = syncFolder(folderOf(from)) && ok;
    return ok;
}

bool DurableFile::remove(const QString &path)
{
    // A path that is absent counts as already removed, while a dangling symbolic link still counts
    // as present and is removed.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    announce(Step::Remove, path);
    if (!QFile::remove(path))
        return false;
    return syncFolder(folderOf(path));
}

void DurableFile::setObserver(Observer o)
{
    observer() = std::move(o);
}
