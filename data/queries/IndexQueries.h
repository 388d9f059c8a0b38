#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class Database;
class Transaction;

// The indexes of the attached tables, dropped and built again around a bulk fill.

namespace IndexQueries {
// The indexes of an attached table file, as they were before dropIndexes took them away.
struct Dropped
{
    QString table;
    QString create; // the CREATE statement, qualified with the table's schema
};
// Drops the indexes of the attached tables (many rows then enter faster into the bare tables).
QList<Dropped> dropIndexes(Database &db, const QStringList &tables);
// Builds the dropped indexes again, sorted.
void restoreIndexes(Database &db, const QList<Dropped> &dropped);

// Rows written into the applicants and the requests in one transaction, rolled back unless committed.
// With bulk their indexes are dropped first and built again, sorted, by restoreIndexes (or at the
// latest by commit).
class BulkWrite
{
public:
    BulkWrite(Database &db, bool bulk);
    ~BulkWrite();
    BulkWrite(const BulkWrite &) = delete;
    BulkWrite &operator=(const BulkWrite &) = delete;
    void restoreIndexes();
    void commit();

private:
    Database &m_db;
    std::unique_ptr<Transaction> m_work;
    QList<Dropped> m_dropped;
};
} // namespace IndexQueries
