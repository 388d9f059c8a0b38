/*
 * Implements a cursor over one table of the Database. Every move asks seekKey for the key of one
 * row that matches a condition, inside the master's filter and in the cursor's order, and load
 * then reads that row with its lookup columns into m_row and runs calcFields. Edits work on
 * m_buffer, which is a copy of the row or an empty record; post writes it with INSERT or UPDATE
 * inside a savepoint and reads the row back. The state decides whether record() shows m_row or
 * m_buffer, and a key of 0 means there is no current row.
 */
#include "data/TableCursor.h"

#include "base/TextRules.h"
#include "data/Database.h"

namespace {

// Turns a value read from the engine into the record's type: ISO date text becomes a QDate
// (unparsable text becomes null), integer kinds become qlonglong and text becomes QString. A null
// or invalid value stays invalid, and any other type passes through unchanged.
QVariant fromStored(FieldType type, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (type) {
    case FieldType::Date: {
        const QDate d = QDate::fromString(v.toString(), Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::SmallInt: return QVariant(v.toLongLong());
    case FieldType::Text: return QVariant(v.toString());
    }
    return v;
}

// Does the reverse before a write or a match: a QDate or ISO text becomes ISO text. For integer
// kinds a blank string becomes null, "42" becomes 42, and text that is not a number raises a
// DataError that quotes it.
QVariant toStored(FieldType type, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (type) {
    case FieldType::Date: {
        const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : QDate::fromString(v.toString(), Qt::ISODate);
        return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
    }
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::SmallInt: {
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
            return {};
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok)
            throw DataError(QStringLiteral("'%1' non è un numero intero valido").arg(v.toString()));
        return QVariant(n);
    }
    case FieldType::Text: return QVariant(v.toString());
    }
    return v;
}

} // namespace

// Both records start with a slot for every field, lookup and calculated name, so record() can be
// read before open.
TableCursor::TableCursor(Database &db, const TableDef &def, QObject *parent) : QObject(parent), m_db(db), m_def(def)
{
    m_row = emptyRecord();
    m_buffer = emptyRecord();
}

QString TableCursor::keyExpr() const
{
    // A table without a key of its own (a reference list) goes by SQLite's rowid; the server has none,
    // so there a row's key is its place in the order of its first field (the list's code).
    if (m_def.key == QLatin1String("rowid") && m_db.connection().onServer()) {
        const QString code = m_def.fields.first().name;
        // Example: with codes 'A', 'B' and 'C', row 'B' gets key 2. A row's key changes when a row
        // with a lower code is added or removed.
        return QStringLiteral("(SELECT count(*) FROM %1 K WHERE K.%2 <= R.%2)").arg(m_def.name, code);
    }
    return QStringLiteral("R.") + m_def.key;
}

// Both records are rebuilt so the new name has a slot; values already loaded are dropped until the
// next load.
void TableCursor::addCalculatedField(const QString &name)
{
    m_calculated << name;
    m_row = emptyRecord();
    m_buffer = emptyRecord();
}

// The slots go fields first, then lookups, then calculated names. load fills them by position and
// relies on this order matching selectList's columns.
Record TableCursor::emptyRecord() const
{
    Record r;
    for (const FieldDef &f : m_def.fields)
        r.append(f.name);
    for (const LookupDef &l : m_def.lookups)
        r.append(l.name);
    for (const QString &c : m_calculated)
        r.append(c);
    return r;
}

void TableCursor::requireOpen() const
{
    if (!isOpen())
        throw DataError(QStringLiteral("Errore del database: la tabella %1 non è aperta").arg(m_def.fileName));
}

void TableCursor::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged();
}

// m_masterKey is reset so that first() records the master's current link value; the first row is
// loaded at once.
void TableCursor::open()
{
    if (isOpen())
        return;
    if (!m_db.isOpen() || !m_db.isAttached(m_def))
        throw DataError(QStringLiteral("Errore del database: la tabella %1 non è disponibile").arg(m_def.fileName));
    setState(State::Browse);
    m_masterKey = -1;
    first();
}

void TableCursor::close()
{
    m_row = emptyRecord();
    m_buffer = emptyRecord();
    m_key = 0;
    m_eof = true;
    setState(State::Inactive);
}

// Every connection from the previous master to this cursor is dropped before the new one is made,
// so only one master drives it. The new filter takes effect at the next move.
void TableCursor::setMasterLink(TableCursor *master, const QString &linkField)
{
    if (m_master)
        disconnect(m_master, nullptr, this, nullptr);
    m_master = master;
    m_linkField = linkField;
    if (m_master)
        connect(m_master, &TableCursor::currentChanged, this, &TableCursor::masterMoved);
}

// Skipped while editing so the buffer is kept. The detail reloads only when the link value differs
// from the one first() recorded, so a change to the master's other fields leaves it where it is.
void TableCursor::masterMoved()
{
    if (!isOpen() || isEditing())
        return;
    const qint64 k = m_master->fieldValue(m_linkField).toLongLong();
    if (k != m_masterKey)
        first();
}

QString TableCursor::selectList() const
{
    QStringList cols;
    for (const FieldDef &f : m_def.fields)
        cols << QStringLiteral("R.") + f.name;
    for (const LookupDef &l : m_def.lookups) {
        bool available = true;
        // A lookup whose expression names a table, written with a space on each side, that is not
        // attached becomes NULL, so the query does not fail on a missing table.
        for (const TableDef *t : Schema::all()) {
            if (l.expression.contains(QStringLiteral(" ") + t->name + QStringLiteral(" ")) && !m_db.isAttached(*t))
                available = false;
        }
        cols << (available ? l.expression : QStringLiteral("NULL")) + QStringLiteral(" AS ") + l.name;
    }
    return cols.join(QStringLiteral(", "));
}

QString TableCursor::filterSql() const
{
    // "true" lets the filter be joined with AND whether or not there is a master.
    if (!m_master)
        return QStringLiteral("true");
    return QStringLiteral("R.%1 = ?").arg(m_linkField);
}

QVariantList TableCursor::filterParams() const
{
    if (!m_master)
        return {};
    return {m_master->fieldValue(m_linkField).toLongLong()};
}

// Parameters are bound filter first and then the condition's, matching their order in the WHERE
// clause. Descending reverses both keys, e.g. ORDER BY R.NOME DESC, R.ID DESC. Returns 0 when no
// row matches.
qint64 TableCursor::seekKey(const QString &cond, const QVariantList &params, bool descending) const
{
    const QString dir = descending ? QStringLiteral(" DESC") : QString();
    QString order = keyExpr() + dir;
    if (!m_orderField.isEmpty())
        order = QStringLiteral("R.%1%2, ").arg(m_orderField, dir) + order;
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2 R WHERE %3 AND (%4) ORDER BY %5 LIMIT 1").arg(keyExpr(), m_def.name, filterSql(), cond, order);
    Statement s(m_db.connection(), sql);
    s.bindAll(filterParams() + params);
    if (s.step())
        return s.value(0).toLongLong();
    return 0;
}

int TableCursor::countRows() const
{
    // Returns 0 on a closed cursor instead of raising, so isEmpty can be asked at any time;
    // recordCount raises instead.
    if (!isOpen())
        return 0;
    Statement s(m_db.connection(), QStringLiteral("SELECT count(*) FROM %1 R WHERE %2").arg(m_def.name, filterSql()));
    s.bindAll(filterParams());
    return s.step() ? s.value(0).toInt() : 0;
}

int TableCursor::recordCount() const
{
    requireOpen();
    return countRows();
}

// calcFields still runs, so calculated fields have values for the empty record too.
void TableCursor::loadEmpty()
{
    m_row = emptyRecord();
    m_key = 0;
    if (calcFields)
        calcFields(m_row);
}

// Columns are read by position, fields first and then lookups, as selectList lists them. If the
// row is gone the empty record is loaded with key 0. m_eof and the signals are left to the caller.
void TableCursor::load(qint64 key)
{
    Statement s(m_db.connection(), QStringLiteral("SELECT %1 FROM %2 R WHERE %3 = ?").arg(selectList(), m_def.name, keyExpr()));
    s.bind(1, key);
    if (!s.step()) {
        loadEmpty();
        return;
    }
    Record r = emptyRecord();
    int i = 0;
    for (const FieldDef &f : m_def.fields)
        r.setValue(i, fromStored(f.type, s.value(i))), ++i;
    for (const LookupDef &l : m_def.lookups)
        r.setValue(i, fromStored(l.type, s.value(i))), ++i;
    if (calcFields)
        calcFields(r);
    m_row = r;
    m_key = key;
}

// Evaluates the lookup expressions against the record's key values without reading the table. A
// one-row derived table R has one column for each distinct key field, so expressions written over
// R still work. When no row comes back, every lookup becomes null.
void TableCursor::refreshLookups(Record &r) const
{
    if (m_def.lookups.isEmpty())
        return;
    QStringList keyFields;
    for (const LookupDef &l : m_def.lookups) {
        if (!keyFields.contains(l.keyField))
            keyFields << l.keyField;
    }
    QStringList derived;
    QVariantList params;
    for (const QString &k : keyFields) {
        // Typed, so that a missing key still compares with the key column on the server.
        derived << QStringLiteral("CAST(? AS INTEGER) AS %1").arg(k);
        params << r.value(k);
    }
    QStringList exprs;
    for (const LookupDef &l : m_def.lookups) {
        bool available = true;
        for (const TableDef *t : Schema::all()) {
            if (l.expression.contains(QStringLiteral(" ") + t->name + QStringLiteral(" ")) && !m_db.isAttached(*t))
                available = false;
        }
        exprs << (available ? l.expression : QStringLiteral("NULL"));
    }
    Statement s(m_db.connection(),
                QStringLiteral("SELECT %1 FROM (SELECT %2) R").arg(exprs.join(QStringLiteral(", ")), derived.join(QStringLiteral(", "))));
    s.bindAll(params);
    const bool found = s.step();
    for (int i = 0; i < m_def.lookups.size(); ++i)
        r.setValue(m_def.lookups.at(i).name, found ? fromStored(m_def.lookups.at(i).type, s.value(i)) : QVariant());
}

void TableCursor::first()
{
    requireOpen();
    if (m_master)
        m_masterKey = m_master->fieldValue(m_linkField).toLongLong();
    const qint64 k = seekKey(QStringLiteral("true"), {}, false);
    if (k)
        load(k);
    else
        loadEmpty();
    // eof is true only when the filter leaves no rows, unlike last(), which always sets it.
    m_eof = (k == 0);
    emit currentChanged();
}

void TableCursor::last()
{
    requireOpen();
    const qint64 k = seekKey(QStringLiteral("true"), {}, true);
    if (k)
        load(k);
    else
        loadEmpty();
    // eof is set even when a row is loaded, so a loop that tests eof after last() stops.
    m_eof = true;
    emit currentChanged();
}

qint64 TableCursor::neighbourKey(bool before) const
{
    const QString op = before ? QStringLiteral("<") : QStringLiteral(">");
    if (m_orderField.isEmpty())
        return seekKey(QStringLiteral("%1 %2 ?").arg(keyExpr(), op), {m_key}, before);
    const QVariant v = m_row.value(m_orderField);
    // Compares (order value, key) pairs. Example: with the current row at NOME='B' and key 7,
    // going forward gives NOME > 'B' OR (NOME = 'B' AND key > 7), bound as v, v, 7.
    return seekKey(QStringLiteral("R.%1 %3 ? OR (R.%1 = ? AND %2 %3 ?)").arg(m_orderField, keyExpr(), op), {v, v, m_key}, before);
}

void TableCursor::next()
{
    requireOpen();
    // With no current row there is nothing after it; at the last row the row stays, eof is set and
    // currentChanged is not emitted.
    if (m_key == 0) {
        m_eof = true;
        return;
    }
    if (const qint64 k = neighbourKey(false)) {
        load(k);
        m_eof = false;
        emit currentChanged();
    } else {
        m_eof = true;
    }
}

void TableCursor::prior()
{
    requireOpen();
    // At the first row nothing moves and eof is left as it was.
    if (m_key == 0)
        return;
    if (const qint64 k = neighbourKey(true)) {
        load(k);
        m_eof = false;
        emit currentChanged();
    }
}

bool TableCursor::locate(const QStringList &fields, const QVariantList &values)
{
    requireOpen();
    QStringList conds;
    QVariantList params;
    for (int i = 0; i < fields.size(); ++i) {
        const FieldDef *f = m_def.field(fields.at(i));
        if (!f)
            throw DataError(QStringLiteral("Campo '%1' non trovato").arg(fields.at(i)));
        // Each value is converted as it would be stored so it compares with the column. A null,
        // blank or missing value is matched with IS NULL, because "= NULL" matches no row in SQL.
        const QVariant v = toStored(f->type, values.value(i));
        if (v.isNull()) {
            conds << QStringLiteral("R.%1 IS NULL").arg(f->name);
        } else {
            conds << QStringLiteral("R.%1 = ?").arg(f->name);
            params << v;
        }
    }
    const qint64 k = seekKey(conds.join(QStringLiteral(" AND ")), params, false);
    if (!k)
        return false;
    load(k);
    m_eof = false;
    emit currentChanged();
    return true;
}

bool TableCursor::moveToKey(qint64 key)
{
    requireOpen();
    // Going through seekKey means a key outside the master's filter counts as not found.
    const qint64 k = seekKey(keyExpr() + QStringLiteral(" = ?"), {key}, false);
    if (!k)
        return false;
    load(k);
    m_eof = false;
    emit currentChanged();
    return true;
}

void TableCursor::refresh()
{
    requireOpen();
    if (isEditing())
        return;
    // If the current row was removed or has left the filter, the cursor goes to the first row
    // instead.
    if (m_key && seekKey(keyExpr() + QStringLiteral(" = ?"), {m_key}, false))
        load(m_key);
    else
        first();
    emit currentChanged();
}

QVariant TableCursor::fieldValue(const QString &name) const
{
    return record().value(name);
}

void TableCursor::setFieldValue(const QString &name, const QVariant &value)
{
    if (!isEditing())
        throw DataError(QStringLiteral("Errore del database: la tabella %1 non è in modifica").arg(m_def.fileName));
    const FieldDef *f = m_def.field(name);
    if (!f || f->type == FieldType::AutoInc)
        throw DataError(QStringLiteral("Il campo '%1' non è modificabile").arg(name));
    QVariant v = value;
    // Date text is parsed as ISO; an invalid date is stored as null.
    if (v.typeId() == QMetaType::QString && f->type == FieldType::Date)
        v = QDate::fromString(v.toString(), Qt::ISODate);
    if (f->type == FieldType::Date && v.typeId() == QMetaType::QDate && !v.toDate().isValid())
        v = QVariant();
    m_buffer.setValue(f->name, v);
    bool lookupKey = false;
    // Changing a field that any lookup keys on, compared without case, recomputes all lookups in
    // the buffer.
    for (const LookupDef &l : m_def.lookups)
        lookupKey = lookupKey || l.keyField.compare(f->name, Qt::CaseInsensitive) == 0;
    if (lookupKey)
        refreshLookups(m_buffer);
    if (calcFields)
        calcFields(m_buffer);
    emit currentChanged();
}

// Steps run in order: the link field is filled from the master, then afterInsert sets defaults,
// then lookups are computed so they reflect those defaults, then calcFields runs. m_key keeps the
// previous row's key, so cancel returns to that row.
void TableCursor::append()
{
    requireOpen();
    if (isEditing())
        throw DataError(QStringLiteral("Errore del database: la tabella %1 è già in modifica").arg(m_def.fileName));
    m_buffer = emptyRecord();
    setState(State::Insert);
    if (m_master)
        m_buffer.setValue(m_linkField, m_master->fieldValue(m_linkField).toLongLong());
    if (afterInsert)
        afterInsert(*this);
    refreshLookups(m_buffer);
    if (calcFields)
        calcFields(m_buffer);
    emit currentChanged();
}

void TableCursor::edit()
{
    requireOpen();
    if (isEditing())
        return;
    // Editing needs a current row; a copy of it becomes the buffer.
    if (m_key == 0)
        throw DataError(QStringLiteral("Errore del database: nessuna riga da modificare in %1").arg(m_def.fileName));
    m_buffer = m_row;
    setState(State::Edit);
}

void TableCursor::post()
{
    if (!isEditing())
        return;
    QStringList cols;
    QVariantList values;
    for (const FieldDef &f : m_def.fields) {
        // AutoInc columns are never written; the engine numbers them and lastInsertId gives the
        // key back.
        if (f.type == FieldType::AutoInc)
            continue;
        const QVariant v = toStored(f.type, m_buffer.value(f.name));
        // Every text field is checked before anything is written, so a refused character leaves
        // the table untouched.
        if (f.type == FieldType::Text && !isStorableText(v.toString()))
            throw DataError(QStringLiteral("Il campo %1 contiene caratteri non ammessi").arg(f.name));
        cols << f.name;
        values << v;
    }
    qint64 key = m_key;
    // A refused write leaves the caller's transaction usable: the clerk corrects and saves again.
    Savepoint savepoint(m_db.connection());
    if (m_state == State::Insert) {
        QStringList marks(cols.size(), QStringLiteral("?"));
        m_db.connection().exec(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_def.name, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
            values);
        key = m_db.connection().lastInsertId();
    } else {
        QStringList sets;
        for (const QString &c : cols)
            sets << c + QStringLiteral(" = ?");
        values << m_key;
        // The WHERE clause uses the raw key column, not keyExpr.
        m_db.connection().exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(m_def.name, sets.join(QLatin1Char(',')), m_def.key),
                               values);
    }
    savepoint.release();
    // The row is read back from the table so stored conversions and lookups show, and the state
    // returns to Browse before the signals go out.
    load(key);
    m_eof = false;
    setState(State::Browse);
    emit contentChanged();
    emit currentChanged();
}

void TableCursor::cancel()
{
    if (!isEditing())
        return;
    // Browse is set first so record() shows m_row. Reloading from the table drops any changes in
    // the buffer.
    setState(State::Browse);
    if (m_key)
        load(m_key);
    else
        loadEmpty();
    emit currentChanged();
}

void TableCursor::deleteCurrent()
{
    requireOpen();
    if (isEditing())
        cancel();
    if (m_key == 0)
        throw DataError(QStringLiteral("Errore del database: nessuna riga da eliminare in %1").arg(m_def.fileName));
    // The row to show afterwards is chosen before the delete: the next one, or the prior one at
    // the end, or none if neither moves. Example: with keys 3, 5 and 9 and the cursor on 9, next
    // stays, prior reaches 5, 9 is deleted and 5 is shown. These moves emit currentChanged on the
    // way.
    const qint64 old = m_key;
    next();
    const qint64 after = (m_key != old) ? m_key : 0;
    if (!after)
        prior();
    const qint64 target = (m_key != old) ? m_key : 0;
    {
        Savepoint savepoint(m_db.connection());
        m_db.connection().exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(m_def.name, m_def.key), {old});
        savepoint.release();
    }
    if (target)
        load(target);
    else
        loadEmpty();
    m_eof = (target == 0);
    emit contentChanged();
    emit currentChanged();
}
