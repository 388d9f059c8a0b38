#include "data/TableRepair.h"

#include "data/Database.h"
#include "data/PageReader.h"
#include "data/Schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <unordered_set>

namespace {

QString keptName(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
    QString candidate = path + QStringLiteral(".danneggiato-") + stamp;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = path + QStringLiteral(".danneggiato-%1-%2").arg(stamp).arg(n);
    return candidate;
}

// Copies the rows the engine can still read along the damaged table's tree into the rebuilt table of the
// same connection: first the keys it can reach, stepping over the stretches it cannot read, then the
// rows of each readable stretch in one statement each, keeping only the rows that fit the table.
class TreeCopy
{
public:
    TreeCopy(Connection &out, const QString &damaged, const TableDef &def) : m_out(out), m_def(def)
    {
        for (const FieldDef &f : def.fields)
            m_columns << f.name;
        try {
            const QString uri = QUrl::fromLocalFile(QFileInfo(damaged).absoluteFilePath()).toString(QUrl::FullyEncoded)
                                + QStringLiteral("?mode=ro");
            out.exec(QStringLiteral("ATTACH DATABASE ? AS danneggiata"), {uri});
            m_attached = true;
            out.exec(QStringLiteral("PRAGMA danneggiata.locking_mode = EXCLUSIVE"));
            m_maxKey = out.scalar(QStringLiteral("SELECT max(rowid) FROM danneggiata.%1").arg(def.name)).toLongLong();
        } catch (const DataError &) {
            // Unreadable header or schema: the pages may still give rows.
        }
        try {
            if (m_attached)
                m_sequence = out.scalar(QStringLiteral("SELECT seq FROM danneggiata.sqlite_sequence WHERE name = ?"), {def.name})
                                 .toLongLong();
        } catch (const DataError &) {
        }
        m_maxKey = qMax(m_maxKey, m_sequence);
    }

    qint64 maxKey() const { return m_maxKey; }
    qint64 sequence() const { return m_sequence; }

    void run(const std::function<void(int)> &progress)
    {
        if (!m_attached)
            return;
        const QList<QPair<qint64, qint64>> stretches = readableStretches([&](int p) { progress(p / 3); });
        QStringList fits{QStringLiteral("rowid >= 1")};
        for (const FieldDef &f : m_def.fields)
            fits << QStringLiteral("fits_column(%1, %2)").arg(int(f.type)).arg(f.name);
        const QString from = QStringLiteral(" FROM danneggiata.%1 WHERE rowid BETWEEN ? AND ? AND %2")
                                 .arg(m_def.name, fits.join(QStringLiteral(" AND ")));
        const QString key = hasKeyColumn(m_def) ? QString() : QStringLiteral("rowid, ");
        const QString copy = QStringLiteral("INSERT OR IGNORE INTO main.%1 (%2%3) SELECT %2%3")
                                 .arg(m_def.name, key, m_columns.join(QLatin1Char(',')))
                             + from;
        // Each stretch in a transaction of its own: one that meets a damaged page is rolled back whole.
        for (qsizetype i = 0; i < stretches.size(); ++i) {
            try {
                m_out.exec(copy, {stretches[i].first, stretches[i].second});
            } catch (const DataError &) {
                copyRowByRow(stretches[i].first, stretches[i].second, from);
            }
            progress(33 + int(67 * (i + 1) / stretches.size()));
        }
        progress(100);
    }

    static bool hasKeyColumn(const TableDef &def)
    {
        return std::any_of(def.fields.begin(), def.fields.end(), [](const FieldDef &f) { return f.type == FieldType::AutoInc; });
    }

private:
    // Key ranges read whole along the tree, in key order.
    QList<QPair<qint64, qint64>> readableStretches(const std::function<void(int)> &progress)
    {
        QList<QPair<qint64, qint64>> out;
        qint64 last = 0;
        qint64 step = 1;
        for (;;) {
            bool failed = false;
            qint64 first = -1;
            try {
                Statement s(m_out, QStringLiteral("SELECT rowid FROM danneggiata.%1 WHERE rowid > ? ORDER BY rowid").arg(m_def.name));
                s.bind(1, last);
                while (s.step()) {
                    last = s.value(0).toLongLong();
                    if (first < 0)
                        first = last;
                    step = 1;
                    if (m_maxKey > 0 && (last & 4095) == 0)
                        progress(int(qMin<qint64>(100, last * 100 / m_maxKey)));
                }
            } catch (const DataError &) {
                failed = true;
            }
            if (first >= 0)
                out << qMakePair(first, last);
            if (!failed || last >= m_maxKey)
                break;
            last += step; // skip the unreadable stretch, further each time it fails again; the pages give the rest
            step = qMin<qint64>(step * 2, 4096);
        }
        return out;
    }

    // A stretch whose records could not all be read at once: row by row, stepping over what fails. The
    // rows are read outside any write transaction (SQLite refuses writes in a transaction that met a
    // damaged page) and written a batch at a time.
    void copyRowByRow(qint64 first, qint64 lastKey, const QString &from)
    {
        const QString key = hasKeyColumn(m_def) ? QString() : QStringLiteral("rowid, ");
        QStringList marks;
        for (qsizetype i = 0; i < m_columns.size() + (key.isEmpty() ? 0 : 1); ++i)
            marks << QStringLiteral("?");
        const QString insertSql = QStringLiteral("INSERT OR IGNORE INTO main.%1 (%2%3) VALUES (%4)")
                                      .arg(m_def.name, key, m_columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        QList<qint64> keys;
        try {
            Statement s(m_out, QStringLiteral("SELECT rowid FROM danneggiata.%1 WHERE rowid BETWEEN ? AND ?").arg(m_def.name));
            s.bind(1, first);
            s.bind(2, lastKey);
            while (s.step())
                keys << s.value(0).toLongLong();
        } catch (const DataError &) {
        }
        for (qsizetype at = 0; at < keys.size(); at += 1024) {
            QList<QVariantList> rows;
            for (qint64 k : keys.mid(at, 1024)) {
                try {
                    Statement read(m_out, QStringLiteral("SELECT %1%2").arg(key, m_columns.join(QLatin1Char(','))) + from);
                    read.bind(1, k);
                    read.bind(2, k);
                    if (!read.step())
                        continue;
                    QVariantList values;
                    for (int c = 0; c < read.columnCount(); ++c)
                        values << read.value(c);
                    rows << values;
                } catch (const DataError &) {
                }
            }
            Transaction tr(m_out);
            Statement insert(m_out, insertSql);
            for (const QVariantList &values : std::as_const(rows)) {
                insert.reset();
                insert.bindAll(values);
                insert.step();
            }
            tr.commit();
        }
    }

    Connection &m_out;
    const TableDef &m_def;
    QStringList m_columns;
    bool m_attached = false;
    qint64 m_maxKey = 0;
    qint64 m_sequence = 0;
};

// fits_column(type, value): valueFits for SQL, so that the copy along the tree keeps what the pages keep.
void fitsColumn(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto type = FieldType(sqlite3_value_int(argv[0]));
    sqlite3_value *v = argv[1];
    bool fits = false;
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: fits = valueFits(type, Stored::Null); break;
    case SQLITE_INTEGER: fits = valueFits(type, Stored::Integer); break;
    case SQLITE_FLOAT: fits = valueFits(type, Stored::Real); break;
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(v));
        fits = valueFits(type, Stored::Text, text, sqlite3_value_bytes(v));
        break;
    }
    default: fits = valueFits(type, Stored::Blob); break;
    }
    sqlite3_result_int(context, fits ? 1 : 0);
}

// A table whose pages all read back needs no salvage: its indexes are rebuilt and the file compacted
// where it is, and no copy of it is kept. `rows` gets its number of rows.
bool rebuildInPlaceWhenSound(const QString &path, const TableDef &def, qint64 *rows)
{
    try {
        SingleFileDatabase db(path, SingleFileDatabase::Open);
        Connection &c = db.connection();
        c.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        if (c.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"),
                     {def.name})
                .toInt()
            != 1)
            return false;
        if (c.scalar(QStringLiteral("PRAGMA quick_check(1)")).toString() != QLatin1String("ok"))
            return false;
        c.exec(QStringLiteral("REINDEX"));
        c.exec(QStringLiteral("VACUUM"));
        if (c.scalar(QStringLiteral("PRAGMA quick_check(1)")).toString() != QLatin1String("ok"))
            return false;
        *rows = c.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(def.name)).toLongLong();
        return true;
    } catch (const DataError &) {
        return false;
    }
}

// Fills the rebuilt table of `out` from the damaged file; returns the estimate of the rows left behind.
qint64 salvageInto(Connection &out, const QString &damaged, const TableDef &def, qint64 *recovered,
                   const std::function<void(int)> &report)
{
    // Along the tree first: the engine's reading is preferred where both find a row.
    TreeCopy tree(out, damaged, def);
    tree.run([&](int p) { report(p * 45 / 100); });
    std::unordered_set<qint64> keys;
    qint64 highest = 0;
    {
        Statement s(out, QStringLiteral("SELECT rowid FROM main.%1").arg(def.name));
        while (s.step()) {
            keys.insert(s.value(0).toLongLong());
            highest = qMax(highest, s.value(0).toLongLong());
        }
    }

    // Then page by page, for the rows the tree no longer leads to.
    Transaction tr(out);
    QStringList cols, marks;
    if (!TreeCopy::hasKeyColumn(def)) {
        cols << QStringLiteral("rowid");
        marks << QStringLiteral("?");
    }
    for (const FieldDef &f : def.fields) {
        cols << f.name;
        marks << QStringLiteral("?");
    }
    Statement insert(out, QStringLiteral("INSERT OR IGNORE INTO main.%1 (%2) VALUES (%3)")
                              .arg(def.name, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    auto known = [&](qint64 key) { return keys.count(key) > 0; };
    PageReader pages(damaged, def);
    pages.scan(known, [&](qint64 key, const QVariantList &values) {
        insert.reset();
        int at = 1;
        if (!TreeCopy::hasKeyColumn(def))
            insert.bind(at++, key);
        for (const QVariant &v : values)
            insert.bind(at++, v);
        insert.step();
        keys.insert(key);
        highest = qMax(highest, key);
    }, [&](int p) { report(45 + p * 45 / 100); });

    // Keys handed out before the damage are never handed out again.
    const qint64 seq = std::max({tree.sequence(), tree.maxKey(), pages.sequence(), pages.highestKey(), highest});
    if (TreeCopy::hasKeyColumn(def) && seq > 0) {
        out.exec(QStringLiteral("DELETE FROM main.sqlite_sequence WHERE name = ?"), {def.name});
        out.exec(QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) VALUES (?, ?)"), {def.name, seq});
    }
    tr.commit();
    *recovered = qint64(keys.size());
    return pages.missingRows(known);
}

} // namespace

TableRepair::Result TableRepair::repair(const QString &tableFilePath, const Progress &progress)
{
    Result result;
    auto report = [&](int p) {
        if (progress)
            progress(p);
    };
    const TableDef *def = Schema::find(QFileInfo(tableFilePath).fileName());
    if (!def) {
        result.error = QStringLiteral("Il file %1 non è una tabella del programma").arg(QFileInfo(tableFilePath).fileName());
        return result;
    }
    if (!QFileInfo(tableFilePath).isFile()) {
        result.error = QStringLiteral("Il file %1 non esiste").arg(QDir::toNativeSeparators(tableFilePath));
        return result;
    }
    report(0);
    if (rebuildInPlaceWhenSound(tableFilePath, *def, &result.rowsRecovered)) {
        result.ok = true;
        report(100);
        return result;
    }
    const QString rebuilt = tableFilePath + QStringLiteral(".ricostruzione");
    QFile::remove(rebuilt);
    QFile::remove(rebuilt + QStringLiteral("-journal"));
    try {
        {
            // The table without its indexes, which are built once the rows are in.
            Connection c;
            c.open(rebuilt, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
            c.exec(QStringLiteral("PRAGMA page_size = %1").arg(Schema::PageSize));
            c.exec(QStringLiteral("PRAGMA cell_size_check = ON"));
            if (sqlite3_create_function_v2(c.handle(), "fits_column", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                           fitsColumn, nullptr, nullptr, nullptr)
                != SQLITE_OK)
                c.fail(SQLITE_ERROR, QStringLiteral("fits_column"));
            c.exec(def->createSql());
            result.rowsMissing = salvageInto(c, tableFilePath, *def, &result.rowsRecovered, [&](int p) { report(p); });
            Transaction tr(c);
            for (const QString &sql : def->indexSql())
                c.exec(sql);
            report(99);
            tr.commit();
        }
        const QString kept = keptName(tableFilePath);
        if (!QFile::rename(tableFilePath, kept))
            throw DataError(QStringLiteral("Impossibile spostare il file %1").arg(QDir::toNativeSeparators(tableFilePath)));
        // A journal left by the damaged file must not be applied to the rebuilt one.
        const QString journal = tableFilePath + QStringLiteral("-journal");
        if (QFileInfo::exists(journal))
            QFile::rename(journal, kept + QStringLiteral("-journal"));
        if (!QFile::rename(rebuilt, tableFilePath)) {
            QFile::rename(kept, tableFilePath);
            throw DataError(QStringLiteral("Impossibile sostituire il file %1").arg(QDir::toNativeSeparators(tableFilePath)));
        }
        result.keptOriginal = kept;
        result.ok = true;
        report(100);
    } catch (const DataError &e) {
        QFile::remove(rebuilt);
        QFile::remove(rebuilt + QStringLiteral("-journal"));
        result.error = e.message();
    }
    return result;
}

QString TableRepair::repairedLine(const QString &tableName)
{
    return QStringLiteral("Tabella ") + tableName + QStringLiteral(": Riparata.");
}

QStringList TableRepair::outcomeLines(const Result &result)
{
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    QStringList lines{QStringLiteral("Righe recuperate: %1.").arg(italian.toString(result.rowsRecovered))};
    if (result.rowsMissing > 0)
        lines << QStringLiteral("Alcune righe (circa %1) non sono state recuperate: ripristinare l'ultimo salvataggio.")
                     .arg(italian.toString(result.rowsMissing));
    else if (result.rowsMissing < 0)
        lines << QStringLiteral("Alcune righe potrebbero non essere state recuperate: ripristinare l'ultimo salvataggio.");
    return lines;
}
