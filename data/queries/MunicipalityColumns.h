#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <unordered_map>
#include <vector>

class Database;

// Some columns of every municipality by key, as UTF-8 text. The municipalities are few and each is named
// by many rows: held in memory, a row's municipality costs one look into an array instead of a join
// through the table.
class MunicipalityColumns
{
public:
    // `columns`: the columns of COMUNI as a select list ("NOME, PROV"), `count` of them.
    MunicipalityColumns(Database &db, const QString &columns, int count);
    // The key's columns into out[0..count); false when no municipality has that key.
    bool find(qint64 key, QByteArrayView *out) const;

private:
    int m_count;
    QByteArray m_bytes;
    std::vector<qsizetype> m_bounds; // count + 1 bounds in m_bytes for each municipality
    std::vector<quint32> m_dense;    // the municipality's place plus one by key, 0: none
    std::unordered_map<qint64, quint32> m_sparse;
};

// An integer key as the engine writes it out; false for NULL or any value that is not a whole number,
// which no row's integer key equals.
bool wholeNumber(QByteArrayView text, qint64 *value);
