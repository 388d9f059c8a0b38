#pragma once

#include <QString>
#include <QVariant>
#include <initializer_list>
#include <memory>

class Database;
class Statement;

// Rows written straight into a table, past its cursor (the synthetic register): one prepared insert
// for many rows, each value bound as given (a null QVariant writes NULL). The caller holds the
// transaction.
class TableInserter
{
public:
    ~TableInserter();
    TableInserter(const TableInserter &) = delete;
    TableInserter &operator=(const TableInserter &) = delete;

protected:
    TableInserter(Database &db, const QString &insert);
    // The new row's key. The values are bound straight from the caller's list: nothing is allocated
    // per row.
    qint64 insertValues(std::initializer_list<QVariant> values);

private:
    Database &m_db;
    std::unique_ptr<Statement> m_insert;
};
