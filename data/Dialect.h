#pragma once

#include <QString>

class Connection;

// The few places where SQLite's and PostgreSQL's SQL differ in what the named queries need; everything
// else is written once for both.
namespace Dialect {

// "a IS NOT b" of SQLite, which compares NULL like a value: PostgreSQL's "IS DISTINCT FROM".
QString isNot(const Connection &c);
// A condition that is false or NULL: SQLite's "IFNULL(cond, 0) = 0"; PostgreSQL's booleans are no numbers.
QString notTrue(const Connection &c, const QString &condition);
// The index SQLite must walk (" INDEXED BY name"); the server's planner chooses by itself.
QString indexedBy(const Connection &c, const QString &index);
// An expression the planner must not serve from an index: SQLite's unary plus; on the server an
// expression no index is built on (its planner would otherwise walk the whole register in name order
// looking for the few rows a code finds).
QString notIndexed(const Connection &c, const QString &expression);
// A join whose left side the planner keeps as the outer loop: SQLite's CROSS JOIN; the server's
// planner chooses by itself, and its CROSS JOIN takes no condition.
QString joinInOrder(const Connection &c);
// The order in which the rows of a reference list were delivered: SQLite's rowid; on the server the
// table's key, or for PROVVEDIMENTI its code (the delivered list is in code order).
QString deliveryOrder(const Connection &c, const QString &codeColumn);
// After rows were written with their keys given (a restore, a copy between engines): the keys the engine
// gives next follow the highest there, and `given` (the highest key ever given where the rows came from,
// so that a deleted key is not given again). SQLite does so by itself; the server's identity column is told.
void followKeys(Connection &c, const QString &table, const QString &keyColumn, qint64 given = 0);
// The version of a row aliased R, which every committed change of it alters (the server's xmin); empty on
// SQLite, where one program works on the tables at a time.
QString rowVersion(const Connection &c);
// Whether the table `table` has an index of that name.
bool hasIndex(Connection &c, const QString &table, const QString &index);

} // namespace Dialect
