#include "data/queries/IndexQueries.h"

#include "base/Ui.h"
#include "data/Database.h"
#include "data/Schema.h"

#include <QDate>
#include <QPair>

namespace IndexQueries {

QList<Dropped> dropIndexes(Database &db, const QStringList &tables)
{
    Connection &c = db.connection();
    QList<Dropped> dropped;
    // The server keeps its indexes: its rows arrive through them without the rebuild SQLite gains from.
    if (c.onServer())
        return dropped;
    for (const QString &schema : tables) {
        QList<QPair<QString, QString>> found;
        {
            Statement s(c, QStringLiteral("SELECT name, sql FROM %1.sqlite_master WHERE type = 'index' AND sql IS NOT NULL").arg(schema));
            while (s.step())
                found.append({s.value(0).toString(), s.value(1).toString()});
        }
        for (const auto &[name, sql] : found) {
            // The stored statement names the index without its schema; the attached file needs it.
            QString create = sql;
            const qsizetype at = create.indexOf(name);
            if (at < 0)
                continue;
            create.insert(at, schema + QLatin1Char('.'));
            c.exec(QStringLiteral("DROP INDEX %1.%2").arg(schema, name));
            dropped.append({schema, create});
        }
    }
    return dropped;
}

void restoreIndexes(Database &db, const QList<Dropped> &dropped)
{
    for (const Dropped &d : dropped)
        db.connection().exec(d.create);
}

BulkWrite::BulkWrite(Database &db, bool bulk) : m_db(db), m_work(std::make_unique<Transaction>(db.connection()))
{
    if (bulk)
        m_dropped = dropIndexes(m_db, {QStringLiteral("RICHIEDENTI"), QStringLiteral("RICHIESTE")});
}

BulkWrite::~BulkWrite() = default;

void BulkWrite::restoreIndexes()
{
    IndexQueries::restoreIndexes(m_db, m_dropped);
    m_dropped.clear();
}

void BulkWrite::commit()
{
    restoreIndexes();
    m_work->commit();
}

} // namespace IndexQueries
