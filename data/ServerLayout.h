#pragma once

#include <QString>
#include <QStringList>

class Connection;
struct TableDef;

// The five tables on a PostgreSQL server: their layout in that dialect, their creation at the first
// connection to an empty database, and the checks that a database holds this program's tables.
namespace ServerLayout {

// CREATE TABLE in PostgreSQL's dialect: the names unquoted (the server keeps them in lower case), the
// key an identity column, texts COLLATE "C" so that they sort and compare byte by byte as in SQLite
// and a prefix LIKE uses an index.
QString createSql(const TableDef &table);
// Its indexes; DENUNCE adds ANNO, PROGRESSIVO unique.
QStringList indexSql(const TableDef &table);

// Makes the connected database ready: in an empty one creates the five tables, their indexes, fills
// COMUNI and PROVVEDIMENTI from the delivered lists built into the program and records the
// layout version, all in one transaction; brings tables of an earlier layout to the current one, when
// the role owns them, in one transaction as well. Throws DataError in Italian, naming the tables, when the
// database holds a newer layout, tables that are not this program's, or only some of them, or when the
// role lacks the rights to create them, to upgrade them, or to read and write their rows. Returns the layout version.
int prepare(Connection &c);

// What a connected database holds, found without changing anything; raises prepare's refusals.
struct Inspection
{
    enum Kind { Empty, Current, Older } kind;
    int version; // the oldest layout among the tables (the current one for an empty database)
    QString database, role;
};
Inspection inspect(Connection &c);

// The settings' "Prova connessione": connects (within the connection's timeout), looks at the database
// as inspect() does and says in Italian what was found, the server's own reason when it failed.
struct Probe
{
    enum Outcome { Failed, NeedsPassword, Refused, Empty, Current, Older } outcome;
    QString text;
    bool usable() const { return outcome >= Empty; }
};
Probe probe(const QString &conninfo, const QString &password = QString());

} // namespace ServerLayout
