#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Database;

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
} // namespace IndexQueries
