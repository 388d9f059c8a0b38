/*
 * Drops the indexes of some tables before a bulk fill and keeps their CREATE statements so they
 * can be run again afterwards. On a server, pg_indexes supplies them table by table, leaving out
 * those behind constraints. Otherwise each name is an attached schema whose sqlite_master is read.
 * BulkWrite ties this to one transaction: the indexes go after the transaction opens and come back
 * before it commits.
 */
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
    if (c.onServer()) {
        // The server's catalogue, where each statement names its table; the indexes behind a key or a
        // unique constraint stay.
        for (const QString &table : tables) {
            QList<QPair<QString, QString>> found;
            {
                Statement s(c, QStringLiteral("SELECT i.indexname, i.indexdef FROM pg_indexes i WHERE i.schemaname = current_schema() "
                                              "AND i.tablename = ? AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = "
                                              "(quote_ident(i.schemaname) || '.' || quote_ident(i.indexname))::regclass)"));
                // PostgreSQL folds unquoted names to lower case, so the catalogue stores the table
                // RICHIESTE as richieste.
                s.bind(1, table.toLower());
                while (s.step())
                    found.append({s.value(0).toString(), s.value(1).toString()});
            }
            // Names are gathered first and dropped only after the reading statement is gone, so
            // the catalogue is not changed while it is being read.
            for (const auto &[name, create] : found) {
                c.exec(QStringLiteral("DROP INDEX %1").arg(name));
                dropped.append({table, create});
            }
        }
        return dropped;
    }
    for (const QString &schema : tables) {
        QList<QPair<QString, QString>> found;
        {
            // The filter sql IS NOT NULL leaves out the indexes SQLite builds itself for keys and
            // unique constraints, which cannot be dropped.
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
            // For example, "CREATE INDEX X ON T(A)" in schema RICHIESTE becomes "CREATE INDEX
            // RICHIESTE.X ON T(A)". An index whose name is not in its text is neither dropped nor
            // recorded.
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
    // The transaction opens before the drops, so the drops belong to it along with the rows.
    if (bulk)
        m_dropped = dropIndexes(m_db, {QStringLiteral("RICHIEDENTI"), QStringLiteral("RICHIESTE")});
}

BulkWrite::~BulkWrite() = default;

void BulkWrite::restoreIndexes()
{
    IndexQueries::restoreIndexes(m_db, m_dropped);
    // Clearing the list lets commit call this again without building any index twice.
    m_dropped.clear();
}

void BulkWrite::commit()
{
    // Indexes are built again before the commit, inside the same transaction as the rows.
    restoreIndexes();
    m_work->commit();
}

} // namespace IndexQueries
