#pragma once

#include <QFile>
#include <QString>

#include <functional>

// A file that replaces another so that a stop at any instant (a kill, a crash of the system, a power
// cut) leaves the old file or the new one whole: the bytes go to a temporary file in the same folder,
// which is flushed to the disk, renamed over the target, and then the folder itself is flushed so that
// the rename survives too. Used like QSaveFile: open(), write, commit().
//
// The static helpers move and remove files of a folder durably, for code that swaps files it wrote
// itself (the tables of a restore). Every call that reaches the system lives in DurableFile.cpp.
class DurableFile : public QFile
{
public:
    explicit DurableFile(const QString &target);
    ~DurableFile() override; // an uncommitted temporary file is removed

    // Opens the temporary file for writing; only WriteOnly (with Text or Unbuffered) is taken.
    bool open(OpenMode mode) override;
    // Flushes, syncs, closes and renames the temporary file over the target, then syncs the folder.
    // False when any step failed; the target is then as it was.
    bool commit();
    void cancelWriting();
    QString targetName() const { return m_target; }

    // The bytes written whole as `path`, as above; false (and the reason in *error) when it failed.
    static bool writeWhole(const QString &path, const QByteArray &bytes, QString *error = nullptr);
    // Flushes an open file's written bytes to the disk.
    static bool syncFile(QFileDevice &file);
    // Flushes a file given by its path (opened for the purpose).
    static bool syncFile(const QString &path);
    // Asks the system to start writing what was written so far, without waiting for it: a long write
    // that calls this now and then overlaps its work with the disk's, and its final syncFile finds
    // little left to do. It promises nothing; only syncFile does. Nothing to do where the system has no
    // such request.
    static void startWriteback(QFileDevice &file);
    // Makes the names of a folder (files created, renamed, removed) durable. Nothing to do on Windows,
    // where the rename below writes through.
    static bool syncFolder(const QString &folder);
    // Renames `from` to `to`, replacing a file there, and syncs the folders of both names.
    static bool rename(const QString &from, const QString &to);
    // Renames without syncing: for a run of renames in one folder followed by one syncFolder.
    static bool renameOnly(const QString &from, const QString &to);
    // A second name for a file's contents: a hard link where the file system has them, else a synced
    // copy. `to` must not exist.
    static bool keepCopy(const QString &from, const QString &to);
    // Removes a file and syncs its folder; true also when it did not exist.
    static bool remove(const QString &path);

    // What the steps above do to the disk, in order: the tests follow it, and can stop the work at
    // any of them by throwing from the observer (as a kill would stop it there).
    enum class Step { SyncFile, Rename, Remove, SyncFolder };
    using Observer = std::function<void(Step step, const QString &path, const QString &to)>;
    static void setObserver(Observer observer);

private:
    QString m_target;
    bool m_committed = false;
};
