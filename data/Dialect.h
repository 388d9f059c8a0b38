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
// An expression the planner must not serve from an index: SQLite's unary plus; the server needs none.
QString notIndexed(const Connection &c, const QString &expression);
// The order in which the rows of a reference list were delivered: SQLite's rowid; on the server the
// table's key, or for PROVVEDIMENTI its code (the delivered list is in code order).
QString deliveryOrder(const Connection &c, const QString &codeColumn);
// A join whose left table SQLite must walk as the outer loop ("CROSS JOIN", which SQLite takes with ON);
// the server's planner chooses by itself, and its CROSS JOIN takes no ON: a plain "JOIN".
QString outerLoopJoin(const Connection &c);
// Whether the table `table` has an index of that name.
bool hasIndex(Connection &c, const QString &table, const QString &index);

} // namespace Dialect
