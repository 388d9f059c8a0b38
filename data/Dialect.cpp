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

QString outerLoopJoin(const Connection &c)
{
    return c.onServer() ? QStringLiteral("JOIN") : QStringLiteral("CROSS JOIN");
}

QString notIndexed(const Connection &c, const QString &expression)
{
    return c.onServer() ? QLatin1Char('(') + expression + QLatin1Char(')') : QStringLiteral("+(") + expression + QLatin1Char(')');
}

QString deliveryOrder(const Connection &c, const QString &codeColumn)
{
    return c.onServer() ? codeColumn : QStringLiteral("rowid");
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
