#include "data/queries/TableInserter.h"

#include "base/Ui.h"
#include "data/Database.h"
#include "data/Schema.h"

#include <QDate>
#include <QPair>
#include <QRegularExpression>

#include <exception>

namespace {

// Large enough that a COPY costs little per row, small enough to stay out of the way in memory.
constexpr qsizetype BatchBytes = 4 << 20;
constexpr int KeysAhead = 2000;

// A value as COPY's text format writes it.
void appendValue(QByteArray &out, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        out += "\\N";
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short: out += QByteArray::number(value.toLongLong()); break;
    case QMetaType::Bool: out += value.toBool() ? '1' : '0'; break;
    case QMetaType::QDate: out += value.toDate().toString(Qt::ISODate).toUtf8(); break;
    default: appendCopyText(out, value.toString().toUtf8());
    }
}

// A constant of the insert's VALUES as COPY writes it: a number as it is, a quoted text unquoted
// and escaped, NULL as \N. A null result stands for "?", the next value bound.
QByteArray constantText(const QString &sql)
{
    if (sql == QLatin1String("?"))
        return QByteArray();
    if (sql.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        return QByteArrayLiteral("\\N");
    QByteArray out("");
    if (sql.size() >= 2 && sql.startsWith(QLatin1Char('\'')) && sql.endsWith(QLatin1Char('\'')))
        appendCopyText(out, sql.mid(1, sql.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'")).toUtf8());
    else
        out += sql.toUtf8();
    return out;
}

} // namespace

void appendCopyText(QByteArray &out, QByteArrayView text)
{
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

TableInserter::TableInserter(Database &db, const QString &insert, InsertMode mode) : m_db(db), m_uncaught(std::uncaught_exceptions())
{
    if (mode == InsertMode::Bulk && db.connection().onServer()) {
        static const QRegularExpression shape(QStringLiteral("^INSERT INTO (\\w+) \\(([^)]*)\\) VALUES \\((.*)\\)$"));
        const QRegularExpressionMatch m = shape.match(insert.simplified());
        const TableDef *table = m.hasMatch() ? Schema::find(m.captured(1)) : nullptr;
        const QStringList columns = m.captured(2).split(QLatin1Char(','));
        // The constants are numbers, NULL or texts without commas.
        const QStringList values = m.captured(3).split(QLatin1Char(','));
        if (table && table->field(table->key) && columns.size() == values.size()) {
            for (const QString &v : values)
                m_constants << constantText(v.trimmed());
            m_copy = QStringLiteral("COPY %1 (%2, %3) FROM STDIN").arg(table->name, table->key, m.captured(2));
            m_keySql = QStringLiteral("SELECT nextval(pg_get_serial_sequence('%1', '%2')) FROM generate_series(1, %3)")
                           .arg(table->name.toLower(), table->key.toLower())
                           .arg(KeysAhead);
            return;
        }
    }
    m_insert = std::make_unique<Statement>(db.connection(), insert);
}

TableInserter::~TableInserter() noexcept(false)
{
    // Unwinding already: the caller's transaction goes, and these rows with it.
    if (std::uncaught_exceptions() == m_uncaught)
        flush();
}

void TableInserter::flush()
{
    if (m_rows.isEmpty())
        return;
    QByteArray rows;
    rows.swap(m_rows);
    bool sent = false;
    m_db.connection().copyIn(m_copy, [&](QByteArray &chunk) {
        if (sent)
            return false;
        chunk.swap(rows);
        sent = true;
        return true;
    });
}

qint64 TableInserter::nextKey()
{
    if (m_nextKey == m_keys.size()) {
        // Taken between batches: the connection does nothing else while a COPY runs.
        m_keys.clear();
        m_nextKey = 0;
        Statement s(m_db.connection(), m_keySql);
        while (s.step())
            m_keys << s.value(0).toLongLong();
    }
    return m_keys.at(m_nextKey++);
}

qint64 TableInserter::insertValues(std::initializer_list<QVariant> values)
{
    if (!m_insert) {
        if (m_rows.size() >= BatchBytes)
            flush();
        const qint64 key = nextKey();
        m_rows += QByteArray::number(key);
        auto value = values.begin();
        for (const QByteArray &constant : std::as_const(m_constants)) {
            m_rows += '\t';
            if (!constant.isNull())
                m_rows += constant;
            else if (value != values.end())
                appendValue(m_rows, *value++);
            else
                m_rows += "\\N";
        }
        m_rows += '\n';
        return key;
    }
    int column = 0;
    for (const QVariant &value : values)
        m_insert->bind(++column, value);
    m_insert->step();
    m_insert->reset();
    return m_db.connection().lastInsertId();
}
