#pragma once

#include <QString>
#include <QStringList>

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

} // namespace TableFiles
