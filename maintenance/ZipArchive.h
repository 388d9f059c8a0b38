#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Writes and reads the backup archives: standard zip files holding table files side by side.
// Failures raise ZipError; a failure never leaves a half-written archive under the chosen name, nor a
// half-restored data folder.
class ZipArchive
{
public:
    struct Callbacks
    {
        std::function<void(const QString &path)> fileStarted; // native path of the file being added or written
        std::function<void(int percent)> totalPercent;        // 0..100 over the whole operation
    };

    // Adds every file of `folder` (not its subfolders) whose name matches one of `masks` without regard
    // to case, under its bare name, deflated at `level` (0 stores the bytes as they are). The archive
    // is written into a temporary file beside `archivePath` and takes that name only once complete,
    // replacing a file already there.
    // Returns the number of files archived.
    static int create(const QString &archivePath, const QString &folder, const QStringList &masks, const Callbacks &callbacks = {},
                      int level = 9);

    // What a restore accepts.
    struct ExtractRules
    {
        // The file name an entry (reduced to its bare name) is written under; empty leaves it out.
        // Null writes every entry under its bare name.
        std::function<QString(const QString &entryName)> targetName;
        // Looks at a file once staged, before anything in the folder is replaced: why it is refused,
        // empty when it is good.
        std::function<QString(const QString &targetName, const QString &stagedPath)> check;
        // The largest entry accepted, in bytes; 0 sets no bound.
        qint64 maxEntrySize = 0;
        // Target names the archive must hold, all of them; the missing ones are named in the refusal.
        QStringList required;
        // Runs once everything is staged and checked, before the first file is replaced; an exception
        // from it leaves the folder as it was.
        std::function<void()> beforeReplace;
    };

    // Unpacks the entries of the archive into `folder`, replacing files of the same name and leaving
    // the others alone. Refused before anything is written: two entries going to the same file
    // (names compared without regard to case), an entry larger than rules.maxEntrySize, entries that
    // together do not fit in the free space, an archive with nothing to write. Every entry is first
    // read into a staging folder and checked (size, CRC, rules.check); only when all passed are the
    // files of `folder` replaced, all as one step (TableFiles::replaceFiles), so a failure or a refusal
    // (ZipError) leaves `folder` as it was and a stop leaves it old or new once reopened. What a
    // killed restore left in `folder` is completed or cleared first. Returns the number of files written.
    static int extract(const QString &archivePath, const QString &folder, const Callbacks &callbacks, const ExtractRules &rules);
    // Every entry under its bare name, without checks of their contents.
    static int extract(const QString &archivePath, const QString &folder, const Callbacks &callbacks = {});

    // Removes what a restore that was killed left in `folder`: its staging folders, after putting
    // back in place any file it had set aside whose place is still empty.
    static void removeRestoreLeftovers(const QString &folder);

    // Removes the temporary files of archives that a killed backup left in `folder`: those of the
    // archive named `archiveName`, or of any zip archive when `archiveName` is empty. Only names that
    // the backup alone makes are removed.
    static void removePartialArchives(const QString &folder, const QString &archiveName = QString());

    // "servono 3 MB, liberi 2 MB": the space a restore needs and the space free, to the kilobyte when
    // the megabytes would read alike ("servono 2.049 KB, liberi 2.047 KB").
    static QString spaceNeeded(qint64 needed, qint64 available);

    // The name an entry is written under: its last path component, whatever folders, drive letters or
    // separators it carries; empty when the entry must be skipped (a folder, an empty or dot name, a
    // name that no file may carry).
    static QString safeEntryName(const QString &entryName);
};
