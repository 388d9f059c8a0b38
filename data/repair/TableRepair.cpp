#include "data/repair/TableRepair.h"

#include "data/Database.h"
#include "data/repair/PageReader.h"
#include "data/Schema.h"
#include "data/StorageErrors.h"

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
        const QList<Stretch> stretches = readableStretches([&](int p) { progress(p / 3); });
        const QString fields = m_columns.join(QLatin1Char(','));
        QString types;
        for (const FieldDef &f : m_def.fields)
            types += QString::number(int(f.type));
        const QString fits = QStringLiteral("row_fits('%1', rowid, %2)").arg(types, fields);
        const bool keyColumn = hasKeyColumn(m_def);
        const QString target = (keyColumn ? QString() : QStringLiteral("rowid, ")) + fields;
        // The scan stops at the stretch's last row (LIMIT), before stepping onto the damaged page after it.
        m_copySql = QStringLiteral("INSERT OR IGNORE INTO main.%1 (%2) SELECT %2 FROM danneggiata.%1 WHERE rowid >= ? AND %3 "
                                   "ORDER BY rowid LIMIT ?")
                        .arg(m_def.name, target, fits);
        m_readSql = QStringLiteral("SELECT %2 FROM danneggiata.%1 WHERE rowid = ? AND %3").arg(m_def.name, target, fits);
        m_insertSql = QStringLiteral("INSERT OR IGNORE INTO main.%1 (%2) VALUES (%3)")
                          .arg(m_def.name, target, QStringList(target.count(QLatin1Char(',')) + 1, QStringLiteral("?")).join(QLatin1Char(',')));
        // Each stretch in a transaction of its own: one that meets a damaged page is rolled back whole.
        for (qsizetype i = 0; i < stretches.size(); ++i) {
            try {
                m_out.exec(m_copySql, {stretches[i].first, stretches[i].count});
            } catch (const DataError &) {
                copyInPieces(stretches[i]);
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
    struct Stretch
    {
        qint64 first = 0; // key of its first row
        qint64 count = 0; // rows
    };

    // Runs of rows read one after the other along the tree, in key order.
    QList<Stretch> readableStretches(const std::function<void(int)> &progress)
    {
        QList<Stretch> out;
        qint64 last = 0;
        qint64 step = 1;
        for (;;) {
            bool failed = false;
            Stretch stretch;
            try {
                Statement s(m_out, QStringLiteral("SELECT rowid FROM danneggiata.%1 WHERE rowid > ? ORDER BY rowid").arg(m_def.name));
                s.bind(1, last);
                while (s.step()) {
                    last = s.value(0).toLongLong();
                    if (stretch.count++ == 0)
                        stretch.first = last;
                    step = 1;
                    if (m_maxKey > 0 && (last & 4095) == 0)
                        progress(int(qMin<qint64>(100, last * 100 / m_maxKey)));
                }
            } catch (const DataError &) {
                failed = true;
            }
            if (stretch.count > 0)
                out << stretch;
            if (!failed || last >= m_maxKey)
                break;
            last += step; // skip the unreadable stretch, further each time it fails again; the pages give the rest
            step = qMin<qint64>(step * 2, 4096);
        }
        return out;
    }

    // A stretch whose records could not all be read at once: split in halves until the pieces that fail
    // are small, then row by row, stepping over what fails. Those rows are read outside any write
    // transaction (SQLite refuses writes in a transaction that met a damaged page), then written together.
    void copyInPieces(const Stretch &stretch)
    {
        QList<qint64> keys;
        try {
            Statement s(m_out, QStringLiteral("SELECT rowid FROM danneggiata.%1 WHERE rowid >= ? ORDER BY rowid LIMIT ?").arg(m_def.name));
            s.bind(1, stretch.first);
            s.bind(2, stretch.count);
            while (s.step())
                keys << s.value(0).toLongLong();
        } catch (const DataError &) {
        }
        copyKeys(keys);
    }

    void copyKeys(const QList<qint64> &keys)
    {
        if (keys.isEmpty())
            return;
        if (keys.size() > 16) {
            for (const QList<qint64> &half : {keys.mid(0, keys.size() / 2), keys.mid(keys.size() / 2)}) {
                try {
                    m_out.exec(m_copySql, {half.first(), half.size()});
                } catch (const DataError &) {
                    copyKeys(half);
                }
            }
            return;
        }
        QList<QVariantList> rows;
        Statement read(m_out, m_readSql);
        for (qint64 k : keys) {
            try {
                read.reset();
                read.bind(1, k);
                if (!read.step())
                    continue;
                QVariantList values;
                for (int c = 0; c < read.columnCount(); ++c)
                    values << read.value(c);
                rows << values;
            } catch (const DataError &) {
            }
        }
        read.reset();
        Transaction tr(m_out);
        Statement insert(m_out, m_insertSql);
        for (const QVariantList &values : std::as_const(rows)) {
            insert.reset();
            insert.bindAll(values);
            insert.step();
        }
        tr.commit();
    }

    Connection &m_out;
    const TableDef &m_def;
    QStringList m_columns;
    QString m_copySql, m_readSql, m_insertSql;
    bool m_attached = false;
    qint64 m_maxKey = 0;
    qint64 m_sequence = 0;
};

// row_fits(types, key, value...): rowFitsTable for SQL, so that the copy along the tree keeps what the
// pages keep. `types` holds one digit per column, its FieldType.
void rowFits(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const auto *types = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    bool fits = types && sqlite3_value_bytes(argv[0]) == argc - 2 && sqlite3_value_type(argv[1]) == SQLITE_INTEGER
                && sqlite3_value_int64(argv[1]) >= 1;
    for (int i = 2; fits && i < argc; ++i) {
        const auto type = FieldType(types[i - 2] - '0');
        sqlite3_value *v = argv[i];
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
    std::vector<qint64> treeKeys; // in key order
    {
        Statement s(out, QStringLiteral("SELECT rowid FROM main.%1 ORDER BY rowid").arg(def.name));
        while (s.step())
            treeKeys.push_back(s.value(0).toLongLong());
    }
    std::unordered_set<qint64> pageKeys;
    qint64 highest = treeKeys.empty() ? 0 : treeKeys.back();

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
    auto known = [&](qint64 key) {
        return std::binary_search(treeKeys.begin(), treeKeys.end(), key) || pageKeys.count(key) > 0;
    };
    PageReader pages(damaged, def);
    pages.scan(known, [&](qint64 key, const QVariantList &values) {
        insert.reset();
        int at = 1;
        if (!TreeCopy::hasKeyColumn(def))
            insert.bind(at++, key);
        for (const QVariant &v : values)
            insert.bind(at++, v);
        insert.step();
        pageKeys.insert(key);
        highest = qMax(highest, key);
    }, [&](int p) { report(45 + p * 45 / 100); });

    // Keys handed out before the damage are never handed out again.
    const qint64 seq = std::max({tree.sequence(), tree.maxKey(), pages.sequence(), pages.highestKey(), highest});
    if (TreeCopy::hasKeyColumn(def) && seq > 0) {
        out.exec(QStringLiteral("DELETE FROM main.sqlite_sequence WHERE name = ?"), {def.name});
        out.exec(QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) VALUES (?, ?)"), {def.name, seq});
    }
    tr.commit();
    *recovered = qint64(treeKeys.size() + pageKeys.size());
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
    // A table someone else holds is sound as far as anyone knows: it is never rebuilt under them.
    result.error = StorageErrors::whyNotReplaceable(tableFilePath);
    if (!result.error.isEmpty())
        return result;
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
            // A scratch file until it is renamed: nothing is flushed to disk before its last commit.
            c.exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
            c.exec(QStringLiteral("PRAGMA synchronous = OFF"));
            c.exec(QStringLiteral("PRAGMA mmap_size = 1073741824")); // the indexes read the whole table once each
            if (sqlite3_create_function_v2(c.handle(), "row_fits", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, rowFits,
                                           nullptr, nullptr, nullptr)
                != SQLITE_OK)
                c.fail(SQLITE_ERROR, QStringLiteral("row_fits"));
            c.exec(def->createSql());
            result.rowsMissing = salvageInto(c, tableFilePath, *def, &result.rowsRecovered, [&](int p) { report(p); });
            c.exec(QStringLiteral("PRAGMA synchronous = FULL"));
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
