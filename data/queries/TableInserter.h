#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <memory>

class Database;
class Statement;

// How a TableInserter writes. Bulk: for loads of many rows that nothing reads until they are all
// written (the synthetic register); on a server the rows then travel by COPY in large batches, each
// given its key beforehand, and reach the table at the latest when the inserter goes.
enum class InsertMode { OneByOne, Bulk };

// A value as the text format of COPY carries it: backslash, tab, newline and carriage return escaped.
void appendCopyText(QByteArray &out, QByteArrayView text);

// Rows written straight into a table, past its cursor (the synthetic register): one prepared insert
// for many rows, each value bound as given (a null QVariant writes NULL). The caller holds the
// transaction.
class TableInserter
{
public:
    // Writes the rows a bulk load still holds, unless an exception is already on its way.
    ~TableInserter() noexcept(false);
    TableInserter(const TableInserter &) = delete;
    TableInserter &operator=(const TableInserter &) = delete;

    // Writes the rows a bulk load still holds.
    void flush();

protected:
    // insert: "INSERT INTO TABLE (COLUMNS) VALUES (…)", each value a "?" or a constant.
    TableInserter(Database &db, const QString &insert, InsertMode mode = InsertMode::OneByOne);
    // The new row's key. The values are bound straight from the caller's list: nothing is allocated
    // per row.
    qint64 insertValues(std::initializer_list<QVariant> values);

private:
    qint64 nextKey();

    Database &m_db;
    std::unique_ptr<Statement> m_insert;
    // A bulk load on a server: the COPY statement, each column's constant (null: the next value bound),
    // the rows not yet sent, and keys taken from the sequence ahead of their rows.
    QString m_copy;
    QString m_keySql;
    QList<QByteArray> m_constants;
    QByteArray m_rows;
    QList<qint64> m_keys;
    qsizetype m_nextKey = 0;
    int m_uncaught = 0;
};
