#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Connection;
class Database;
class DataError;
struct TableDef;

// Checks and upkeep of the table files of a data folder, for backup, restore, import and the
// administration tool.
namespace TableFiles {

// Why the file cannot serve as the file of `table`, in Italian words that follow "Il file X"; empty
// when it can: it must be a database in rollback-journal mode holding the program's own objects only
// (Schema::foreignObject, the check the opening makes too) and pass the engine's quick check.
QString problem(const QString &path, const TableDef &table);

// Brings the table files of `folder` to their last committed state: when a transaction was cut off
// by a crash or a power cut (a journal lies beside a table), opens the tables as the data module
// does, so that the engine rolls the transaction back, and closes them again. Throws DataError with
// an Italian text when a journal is still there afterwards (a read-only folder, for example).
// Completes an interrupted restore first.
void settle(const QString &folder);

// The record of a replacement in progress, in the data folder: written, whole and synced, once the
// new files are staged and synced and before the first file is moved; removed once all are in place.
inline constexpr const char *RestoreIntentName = "RIPRISTINO.INTENTO";

// Puts the files of `stagingFolder` (a folder inside `folder`) named `names` in place of the files of
// those names in `folder`, as one step: a stop at any instant leaves, once the next opening has called
// finishInterruptedRestore, all the old files or all the new ones. The files replaced (with their
// journals) are deleted with the staging folder at the end. A failure puts the old files back and
// throws DataError with an Italian text.
void replaceFiles(const QString &folder, const QString &stagingFolder, const QStringList &names);

// Completes a replacement that a stop cut off, from the record it left: the staged files that remain
// are moved in. Nothing to do without a record. Throws DataError when the folder cannot be brought
// to a whole state (a read-only folder, for example); the tables must then not be opened.
void finishInterruptedRestore(const QString &folder);

// Every row of the table, whatever the cursors show.
qint64 rowCount(Database &db, const TableDef &table);

// The reason of an engine failure in words for the user, without the engine's own text.
QString reason(const DataError &error);

// Why a table file unpacked by a restore is refused before any table is replaced: written by a newer
// version of the program (the words follow "Il file X"), or problem(). Empty when it is good.
QString restoreProblem(const QString &path, const TableDef &table);

// "server PostgreSQL (host … dbname …)": where the tables of a program folder live, when its settings keep them on a
// server; empty for the table files of its data folder.
QString serverOf(const QString &programFolder);
// Why the repair of table files does nothing for the program folder: its tables are on a server. Empty
// when they are the files of its data folder.
QString repairNotApplicable(const QString &programFolder);

// Writes the five tables of the server as table files into `folder` (which must exist), all read from
// one consistent snapshot (a read-only, repeatable-read transaction): the files a backup of the data
// folder holds, each at the program's layout version with its indexes and its key sequence.
void exportServer(Connection &server, const QString &folder);

// Replaces the five tables of the server with the table files of `folder` (of any layout version the
// program opens; older ones are brought to this version first, in that folder) in one transaction:
// others see all the old rows or all the new. The key sequences continue after the rows loaded.
void importServer(Connection &server, const QString &folder);

// The tables of a program folder as the backup and the restore handle them, wherever its settings keep
// them: the table files of its data folder, or the tables on the server its TARVIDO.INI names (connected
// with the password the clerk typed, if any).
class Store
{
public:
    // Without a program folder, the tables are those of the data folder.
    Store(const QString &programFolder, const QString &dataFolder);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // The folder holding the tables as table files as last committed: the data folder brought to that
    // state (settle()), or a temporary folder with one consistent snapshot of the server. With `checked`,
    // a table file a restore would refuse is refused now (DataError naming it). Throws DataError.
    QString tableFiles(bool checked);
    // Whether there is anything to keep before a restore replaces the tables.
    bool holdsTables() const;
    // Why the tables cannot be replaced now, in words that follow "Ripristino non eseguito: "; empty
    // when they can.
    QString whyNotReplaceable();
    // Where the restore unpacks the archive's tables: the data folder, or a temporary folder whose
    // tables completeRestore() loads into the server.
    QString restoreFolder();
    // Puts the tables unpacked into restoreFolder() in place; nothing more to do for the data folder.
    // Throws DataError, the tables then as they were.
    void completeRestore();
    // A file of tableFiles() or restoreFolder() as the clerk reads it: its native path in the data
    // folder, its bare name for the server's.
    QString shown(const QString &path) const;
    // The server connection the tables are read and replaced on (opened now if need be); null for the
    // data folder.
    Connection *serverConnection() { return m_server ? &serverConnectionOpened() : nullptr; }

private:
    Connection &serverConnectionOpened();
    struct Server;
    QString m_dataFolder;
    std::unique_ptr<Server> m_server; // null for the data folder
};

} // namespace TableFiles
