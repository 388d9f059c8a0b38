#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

class QLockFile;

// One program per data folder: the copy of the program (or the command) that writes the tables takes the
// folder for itself with a lock file in it, beside a small file that names the computer, the user and the
// start. A lock left by a process that no longer runs on this computer is taken over.
class DataFolderLock
{
public:
    // Neither *.DAT nor *.IDX: backups and the repair list leave them alone.
    static constexpr const char *LockFileName = "TARVIDO.lck";
    static constexpr const char *InfoFileName = "TARVIDO.uso";

    // Taken: this process holds the folder; Held: another copy or command does (see heldMessage());
    // Unavailable: no lock can be made there (missing or read-only folder), so nothing can be written either.
    enum class Result { Taken, Held, Unavailable };

    explicit DataFolderLock(const QString &dataFolder);
    ~DataFolderLock(); // releases the folder
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    Result tryLock();
    void unlock();
    bool isLocked() const;

    // Who holds the folder, read after tryLock() answered Held.
    struct Holder
    {
        QString user;
        QString computer;
        QDateTime since;
    };
    Holder holder() const { return m_holder; }
    // "L'archivio è già in uso da ... Chiudere l'altra copia di Tarvido e riprovare."
    QString heldMessage() const;
    static QString heldMessage(const Holder &holder);

    // True while this process holds the folder (the program, or a command that writes).
    static bool isHeldHere(const QString &dataFolder);

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    Holder m_holder;
};
