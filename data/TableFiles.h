#pragma once

#include <QString>

class Database;
class DataError;
struct TableDef;

// Checks and upkeep of the table files of a data folder, for backup, restore, import and the
// administration tool.
namespace TableFiles {

// Why the file cannot serve as the file of `table`, in Italian words that follow "Il file X"; empty
// when it can: it must be a database in rollback-journal mode holding the table of that name with
// the schema's columns in order, no triggers or views, and pass the engine's quick check.
QString problem(const QString &path, const TableDef &table);

// Brings the table files of `folder` to their last committed state: when a transaction was cut off
// by a crash or a power cut (a journal lies beside a table), opens the tables as the data module
// does, so that the engine rolls the transaction back, and closes them again. Throws DataError with
// an Italian text when a journal is still there afterwards (a read-only folder, for example).
void settle(const QString &folder);

// Every row of the table, whatever the cursors show.
qint64 rowCount(Database &db, const TableDef &table);

// The reason of an engine failure in words for the user, without the engine's own text.
QString reason(const DataError &error);

} // namespace TableFiles
