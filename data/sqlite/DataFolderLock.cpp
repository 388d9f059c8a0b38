/*
 * Keeps one process per data folder with a QLockFile in the folder and a small text file beside it
 * naming the user, computer and start time. tryLock() either takes the lock and writes that file,
 * or reads it back to fill m_holder for heldMessage(). A process-wide set, guarded by a mutex,
 * records every folder held by any DataFolderLock here, so the static isHeldHere() can answer
 * without an instance. unlock(), also run by the destructor, undoes all three in reverse order.
 */
#include "data/sqlite/DataFolderLock.h"

#include "base/Workstation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSet>

namespace {

QMutex heldMutex;
// Shared by every instance in the process; read and written only while heldMutex is held.
QSet<QString> &heldFolders()
{
    static QSet<QString> folders;
    return folders;
}

// Keys the set so that two spellings of one folder match; canonicalFilePath() is empty for a path
// that does not exist, so the fallback is the cleaned absolute path.
QString folderKey(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

} // namespace

DataFolderLock::DataFolderLock(const QString &dataFolder) : m_folder(dataFolder) {}

DataFolderLock::~DataFolderLock()
{
    unlock();
}

DataFolderLock::Result DataFolderLock::tryLock()
{
    // A second call while holding answers Taken without making another lock.
    if (isLocked())
        return Result::Taken;
    const QDir dir(m_folder);
    if (!dir.exists())
        return Result::Unavailable;
    auto lock = std::make_unique<QLockFile>(dir.filePath(QLatin1String(LockFileName)));
    // Never stale by age: a copy of the program stays open for days. Only a dead process's lock is stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        // Only LockFailedError means someone else holds it; permission or other errors mean no
        // lock can be made here.
        if (lock->error() != QLockFile::LockFailedError)
            return Result::Unavailable;
        // Who holds it: the small file, or what the lock file itself tells.
        m_holder = Holder();
        QFile info(dir.filePath(QLatin1String(InfoFileName)));
        if (info.open(QIODevice::ReadOnly)) {
            for (const QByteArray &raw : info.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                // Everything after the first '=': "COMPUTER=PC=2" gives "PC=2".
                const QString value = line.section(QLatin1Char('='), 1);
                if (line.startsWith(QStringLiteral("UTENTE=")))
                    m_holder.user = value;
                else if (line.startsWith(QStringLiteral("COMPUTER=")))
                    m_holder.computer = value;
                else if (line.startsWith(QStringLiteral("INIZIO=")))
                    m_holder.since = QDateTime::fromString(value, Qt::ISODate);
            }
        }
        // When the info file is missing or names no computer, the host recorded in the lock file
        // itself is used.
        if (m_holder.computer.isEmpty()) {
            qint64 pid = 0;
            QString computer, application;
            if (lock->getLockInfo(&pid, &computer, &application))
                m_holder.computer = computer;
        }
        if (!m_holder.since.isValid())
            m_holder.since = QFileInfo(dir.filePath(QLatin1String(LockFileName))).lastModified();
        return Result::Held;
    }
    m_lock = std::move(lock);
    {
        QMutexLocker guard(&heldMutex);
        // Recorded only after the lock is really held.
        heldFolders().insert(folderKey(m_folder));
    }
    QFile info(dir.filePath(QLatin1String(InfoFileName)));
    // Writing the info file is best effort: Taken is returned even when it cannot be opened.
    if (info.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString text = QStringLiteral("UTENTE=%1\nCOMPUTER=%2\nINIZIO=%3\n")
                                 .arg(Workstation::userName(), Workstation::computerName(),
                                      QDateTime::currentDateTime().toString(Qt::ISODate));
        info.write(text.toUtf8());
    }
    return Result::Taken;
}

void DataFolderLock::unlock()
{
    if (!m_lock)
        return;
    // Removed while the lock is still held, so that it cannot delete the info file of a process
    // that takes the folder right after.
    QFile::remove(QDir(m_folder).filePath(QLatin1String(InfoFileName)));
    m_lock->unlock();
    m_lock.reset();
    QMutexLocker guard(&heldMutex);
    heldFolders().remove(folderKey(m_folder));
}

bool DataFolderLock::isLocked() const
{
    return m_lock && m_lock->isLocked();
}

QString DataFolderLock::heldMessage() const
{
    return heldMessage(m_holder);
}

QString DataFolderLock::heldMessage(const Holder &holder)
{
    QString who = holder.user.isEmpty() ? QStringLiteral("un altro utente") : holder.user;
    if (!holder.computer.isEmpty())
        who += QStringLiteral(" sul computer ") + holder.computer;
    if (holder.since.isValid())
        who += QStringLiteral(" dalle %1 del %2")
                   .arg(holder.since.toString(QStringLiteral("HH:mm")), holder.since.toString(QStringLiteral("dd/MM/yyyy")));
    return QStringLiteral("L'archivio è già in uso da %1. Chiudere l'altra copia di Tarvido e riprovare.").arg(who);
}

bool DataFolderLock::isHeldHere(const QString &dataFolder)
{
    QMutexLocker guard(&heldMutex);
    return heldFolders().contains(folderKey(dataFolder));
}
