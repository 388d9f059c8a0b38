/*
 * Each function picks the PostgreSQL or the SQLite form of a piece of SQL by
 * `Connection::onServer()`. Most return a fragment that the caller splices into a query text, and
 * an empty string where one engine needs nothing. `followKeys` runs a statement only on the
 * server, and `hasIndex` asks the engine's own catalog.
 */
#include "data/Dialect.h"

#include "data/Database.h"

namespace Dialect {

QString isNot(const Connection &c)
{
    return c.onServer() ? QStringLiteral("IS DISTINCT FROM") : QStringLiteral("IS NOT");
}

QString notTrue(const Connection &c, const QString &condition)
{
    return c.onServer() ? QStringLiteral("COALESCE(%1, false) = false").arg(condition) : QStringLiteral("IFNULL(%1, 0) = 0").arg(condition);
}

QString indexedBy(const Connection &c, const QString &index)
{
    // Empty on the server, so callers can append the result unconditionally after a table name.
    return c.onServer() ? QString() : QStringLiteral(" INDEXED BY ") + index;
}

QString notIndexed(const Connection &c, const QString &expression)
{
    // `COALESCE(x, x)` always yields x, but it is an expression no index is built on.
    return c.onServer() ? QStringLiteral("COALESCE(%1, %1)").arg(expression) : QStringLiteral("+(") + expression + QLatin1Char(')');
}

QString joinInOrder(const Connection &c)
{
    return c.onServer() ? QStringLiteral("JOIN") : QStringLiteral("CROSS JOIN");
}

QString deliveryOrder(const Connection &c, const QString &codeColumn)
{
    // On SQLite `codeColumn` is ignored: rowid is always the delivery order there.
    return c.onServer() ? codeColumn : QStringLiteral("rowid");
}

void followKeys(Connection &c, const QString &table, const QString &keyColumn, qint64 given)
{
    // Example: with a highest key of 10 and `given` 15, the sequence is set to 15 and marked used,
    // so the next key is 16.
    if (!c.onServer())
        return;
    // The sequence is marked as used (setval's third argument) once a key was given, so that its last value
    // reads back (a backup records it); an empty table with nothing given starts again at 1.
    c.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, ?)::regclass, greatest(coalesce(max(%2), 0), ?, 1), "
                          "greatest(coalesce(max(%2), 0), ?) > 0) FROM %1")
               .arg(table, keyColumn),
           {table.toLower(), keyColumn.toLower(), given, given});
}

QString rowVersion(const Connection &c)
{
    return c.onServer() ? QStringLiteral("R.xmin::text") : QString();
}

bool hasIndex(Connection &c, const QString &table, const QString &index)
{
    // Names are lowercased because PostgreSQL stores unquoted identifiers in lower case.
    if (c.onServer())
        return c.scalar(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() AND tablename = ? "
                                       "AND indexname = ?"),
                        {table.toLower(), index.toLower()})
                   .toInt()
               > 0;
    // On SQLite the `table` argument qualifies sqlite_master, so it is read as a schema name and
    // only the index name is matched.
    return c.scalar(QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE type = 'index' AND name = ?").arg(table), {index}).toInt()
           > 0;
}

} // namespace Dialect
