#include "data/TableRepair.h"

#include "data/Database.h"
#include "data/PageReader.h"
#include "data/Schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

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

// Reads rows along the table's tree in key order, stepping over ranges the engine cannot read.
class Salvage
{
public:
    Salvage(const QString &path, const TableDef &def) : m_def(def)
    {
        try {
            m_src.open(path, SQLITE_OPEN_READONLY);
            m_src.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
            m_src.exec(QStringLiteral("PRAGMA cell_size_check = ON"));
            m_maxKey = m_src.scalar(QStringLiteral("SELECT max(rowid) FROM %1").arg(def.name)).toLongLong();
        } catch (const DataError &) {
            // Unreadable header or schema: try the key range anyway, rows may still be reachable.
        }
        try {
            if (m_src.isOpen())
                m_sequence = m_src.scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {def.name}).toLongLong();
        } catch (const DataError &) {
        }
        m_maxKey = qMax(m_maxKey, m_sequence);
    }

    qint64 maxKey() const { return m_maxKey; }
    qint64 sequence() const { return m_sequence; }

    // Calls `row` for each readable row with its key; `progress` gets the share of the key range covered.
    void run(const std::function<void(qint64, const QVariantList &)> &row, const std::function<void(int)> &progress)
    {
        if (!m_src.isOpen())
            return;
        QStringList cols;
        for (const FieldDef &f : m_def.fields)
            cols << f.name;
        const QString sql = QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid > ? ORDER BY rowid")
                                .arg(cols.join(QLatin1Char(',')), m_def.name);
        qint64 last = 0;
        qint64 step = 1;
        int lastPercent = -1;
        QVariantList values;
        for (;;) {
            bool failed = false;
            try {
                Statement s(m_src, sql);
                s.bind(1, last);
                while (s.step()) {
                    values.clear();
                    for (int i = 1; i < s.columnCount(); ++i)
                        values << s.value(i);
                    last = s.value(0).toLongLong();
                    row(last, values);
                    step = 1;
                    if (m_maxKey > 0 && (last & 1023) == 0) {
                        const int percent = int(qMin<qint64>(100, last * 100 / m_maxKey));
                        if (percent != lastPercent)
                            progress(lastPercent = percent);
                    }
                }
            } catch (const DataError &) {
                failed = true;
            }
            if (!failed || last >= m_maxKey)
                break;
            last += step; // skip the unreadable stretch, further each time it fails again; the pages give the rest
            step = qMin<qint64>(step * 2, 4096);
        }
        progress(100);
    }

private:
    const TableDef &m_def;
    Connection m_src;
    qint64 m_maxKey = 0;
    qint64 m_sequence = 0;
};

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

// Fills the rebuilt file `out` from the damaged one; returns the estimate of the rows left behind.
qint64 salvageInto(Connection &out, const QString &damaged, const TableDef &def, qint64 *recovered,
                   const std::function<void(int)> &report)
{
    const bool hasKeyColumn =
        std::any_of(def.fields.begin(), def.fields.end(), [](const FieldDef &f) { return f.type == FieldType::AutoInc; });
    QStringList cols, marks;
    if (!hasKeyColumn) {
        cols << QStringLiteral("rowid");
        marks << QStringLiteral("?");
    }
    for (const FieldDef &f : def.fields) {
        cols << f.name;
        marks << QStringLiteral("?");
    }
    Statement insert(out, QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                              .arg(def.name, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    std::unordered_set<qint64> keys;
    qint64 highest = 0;
    auto keep = [&](qint64 key, const QVariantList &values) {
        insert.reset();
        int at = 1;
        if (!hasKeyColumn)
            insert.bind(at++, key);
        for (const QVariant &v : values)
            insert.bind(at++, v);
        insert.step();
        keys.insert(key);
        highest = qMax(highest, key);
    };
    auto known = [&](qint64 key) { return keys.count(key) > 0; };

    // Along the tree first: the engine's reading is preferred where both find a row.
    Salvage salvage(damaged, def);
    salvage.run(
        [&](qint64 key, const QVariantList &values) {
            if (!known(key) && rowFitsTable(def, key, values))
                keep(key, values);
        },
        [&](int p) { report(p * 45 / 100); });
    // Then page by page, for the rows the tree no longer leads to.
    PageReader pages(damaged, def);
    pages.scan(known, keep, [&](int p) { report(45 + p * 45 / 100); });

    // Keys handed out before the damage are never handed out again.
    const qint64 seq = std::max({salvage.sequence(), salvage.maxKey(), pages.sequence(), pages.highestKey(), highest});
    if (hasKeyColumn && seq > 0) {
        out.exec(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"), {def.name});
        out.exec(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"), {def.name, seq});
    }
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
            SingleFileDatabase out(rebuilt, SingleFileDatabase::Create);
            Connection &c = out.connection();
            c.exec(QStringLiteral("PRAGMA page_size = %1").arg(Schema::PageSize));
            Transaction tr(c);
            c.exec(def->createSql());
            result.rowsMissing = salvageInto(c, tableFilePath, *def, &result.rowsRecovered, [&](int p) { report(p); });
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
