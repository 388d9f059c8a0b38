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
    return c.onServer() ? QString() : QStringLiteral(" INDEXED BY ") + index;
}

QString notIndexed(const Connection &c, const QString &expression)
{
    return c.onServer() ? QStringLiteral("COALESCE(%1, %1)").arg(expression) : QStringLiteral("+(") + expression + QLatin1Char(')');
}

QString unplannedText(const Connection &c)
{
    return c.onServer() ? QStringLiteral("(SELECT CAST(? AS TEXT)) COLLATE \"C\"") : QStringLiteral("?");
}

QString unplannedCondition(const Connection &c, const QString &condition)
{
    return c.onServer() ? QStringLiteral("COALESCE(%1, false)").arg(condition) : QLatin1Char('(') + condition + QLatin1Char(')');
}

QString joinInOrder(const Connection &c)
{
    return c.onServer() ? QStringLiteral("JOIN") : QStringLiteral("CROSS JOIN");
}

QString deliveryOrder(const Connection &c, const QString &codeColumn)
{
    return c.onServer() ? codeColumn : QStringLiteral("rowid");
}

void followKeys(Connection &c, const QString &table, const QString &keyColumn)
{
    if (!c.onServer())
        return;
    // setval's third argument false: the next value is the one given (1 in an empty table).
    c.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, ?), COALESCE((SELECT max(%2) FROM %1), 0) + 1, false)")
               .arg(table, keyColumn),
           {table.toLower(), keyColumn.toLower()});
}

QString rowVersion(const Connection &c)
{
    return c.onServer() ? QStringLiteral("R.xmin::text") : QString();
}

bool hasIndex(Connection &c, const QString &table, const QString &index)
{
    if (c.onServer())
        return c.scalar(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() AND tablename = ? "
                                       "AND indexname = ?"),
                        {table.toLower(), index.toLower()})
                   .toInt()
               > 0;
    return c.scalar(QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE type = 'index' AND name = ?").arg(table), {index}).toInt()
           > 0;
}

} // namespace Dialect
