#include "data/queries/TableInserter.h"

#include "base/Ui.h"
#include "data/Database.h"

#include <QDate>
#include <QPair>

TableInserter::TableInserter(Database &db, const QString &insert) : m_db(db), m_insert(std::make_unique<Statement>(db.connection(), insert))
{
}

TableInserter::~TableInserter() = default;

qint64 TableInserter::insertValues(std::initializer_list<QVariant> values)
{
    int column = 0;
    for (const QVariant &value : values)
        m_insert->bind(++column, value);
    m_insert->step();
    m_insert->reset();
    return m_db.connection().lastInsertId();
}
