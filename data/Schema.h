#pragma once

#include <QList>
#include <QString>

#include <limits>

enum class FieldType { AutoInc, Integer, SmallInt, Text, Date };

class Connection;

struct FieldDef
{
    QString name;
    FieldType type;
    int size = 0; // characters, for texts; 0 when the length is not fixed
    // The layout version that added the column at the end of its table; files of an earlier version,
    // and rows written before it, lack it (read as NULL).
    int since = 0;
};

struct IndexDef
{
    QString name;
    QString columns; // comma-separated
    bool unique = false;
    QString where = QString(); // a partial index: only the rows satisfying it; empty for every row
};

// A field that is not stored: a scalar SQL expression over the row aliased R.
struct LookupDef
{
    QString name;
    FieldType type;
    QString expression;
    QString keyField; // the stored field whose change alters the lookup
};

struct TableDef
{
    QString name;     // "RICHIESTE"
    QString fileName; // "RICHIESTE.DAT"
    QString key;      // the auto-increment key
    QList<FieldDef> fields;
    QList<IndexDef> indexes;
    QList<LookupDef> lookups;

    const FieldDef *field(const QString &fieldName) const; // case-insensitive, null when unknown
    // How many leading fields every row has, whatever the layout version it was written by.
    int originalFieldCount() const;
    // The table in schema "main", with the columns of the given layout version (default: all).
    QString createSql(int version = std::numeric_limits<int>::max()) const;
    // With a schema (an attached name), each index only when it is missing.
    QStringList indexSql(const QString &schema = QString()) const;
};

namespace Schema {
// The page size of every table file the program creates; the repair falls back on it when a file's header
// is unreadable.
constexpr int PageSize = 4096;
// The layout version every table file carries (SQLite's user_version). Files laid out before
// versions existed read 0: they lack the applicant register's name indexes. Version 3 adds COMUNI's
// ATTIVO and the index that lets the find box of the applicant lists skip rows found by name; version 4
// drops RICHIEDENTI_CF_IDX, which that index covers; version 5 adds the name's columns to that index, so
// that a search by code sorts what it finds without reading the table; version 6 brings COMUNI to the
// corrected list the program delivers.
inline constexpr int Version = 6;

const TableDef &denunce();
const TableDef &richieste();
const TableDef &richiedenti();
const TableDef &comuni();
const TableDef &provvedimenti();
// In the order the data module opens them.
QList<const TableDef *> all();
// By file name or table name, without regard to case; null when unknown.
const TableDef *find(const QString &fileOrTableName);

// The statements that bring a table of the given schema (an attached name) from version `from` to
// Version, in order: the changes of each later version (a column added, an index dropped), then every
// index it lacks.
QStringList upgradeSql(const TableDef &table, const QString &schema, int from);
// The changes alone of each version after `from` (a column added, an index dropped), without the
// indexes: written so that SQLite and PostgreSQL read them alike, `schema` an attached name or a
// server's schema.
QStringList layoutStepSql(const TableDef &table, const QString &schema, int from);
// Fills the columns that versions after `from` added, for rows written before them (-1: not known).
void fillAddedColumns(Connection &c, const TableDef &table, const QString &schema, int from);
// Brings the rows the program delivers in a table laid out before version `from` to this version's:
// COMUNI to the delivered list (version 6), moving the applicants of the RICHIEDENTI attached as
// `richiedentiSchema` off the rows it drops. Raises a DataError, so that the next opening tries again,
// when that table is not at hand (empty name).
void updateDeliveredRows(Connection &c, const TableDef &table, const QString &schema, int from, const QString &richiedentiSchema);

// Why the attached file `schema` cannot serve as the file of `table`, in words that follow "Il file X";
// empty when it holds the program's own objects only: the table, laid out as the program lays it out for
// the file's layout version (no constraint, default or computed column of anyone else's), the indexes
// the program makes for it, and the engine's own sqlite_sequence. Anything else, which would run or
// stand in for another table on every statement, is named.
QString foreignObject(Connection &c, const QString &schema, const TableDef &table);

// Creates a table file holding the empty table with its indexes; fails when the file exists.
void createTableFile(const QString &path, const TableDef &table);
// Adds the missing table files of a data folder; a new COMUNI or PROVVEDIMENTI is filled from
// comuni.csv or provvedimenti.csv of resourcesDir. Existing files are never touched.
QStringList layOutDataFolder(const QString &dataDir, const QString &resourcesDir);
} // namespace Schema
