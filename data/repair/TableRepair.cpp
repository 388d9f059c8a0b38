#include "data/repair/TableRepair.h"

#include "base/DurableFile.h"
#include "base/Windows1252.h"
#include "data/Database.h"
#include "data/PageChecksum.h"
#include "data/Schema.h"
#include "data/StorageErrors.h"
#include "data/repair/PageReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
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

TableRepair::StepHook stepHook;

void step(const char *name)
{
    if (stepHook)
        stepHook(QString::fromLatin1(name));
}

// Puts the rebuilt file in the damaged table's place so that, whatever instant the machine stops at,
// the table's name holds a whole file: the damaged original until the rebuilt file has replaced it in
// one rename, the rebuilt file after. The original gets its second name (a hard link, or a copy) first,
// and each file is on disk before a name points to it. Returns the original's kept name.
QString replaceKeepingOriginal(const QString &table, const QString &rebuilt, const QString &kept)
{
    const QString folder = QFileInfo(table).absolutePath();
    auto fail = [&](const QString &what) { throw DataError(QStringLiteral("%1 %2").arg(what, QDir::toNativeSeparators(table))); };
    if (!DurableFile::syncFile(rebuilt))
        fail(QStringLiteral("Impossibile scrivere su disco la copia ricostruita di"));
    step("ricostruita");
    if (!DurableFile::keepCopy(table, kept) || !DurableFile::syncFolder(folder))
        fail(QStringLiteral("Impossibile conservare l'originale danneggiato di"));
    step("originale conservato");
    // A journal left by the damaged file belongs to it: applied to the rebuilt one it would wreck it.
    const QString journal = table + QStringLiteral("-journal");
    if (QFileInfo::exists(journal)) {
        if (!DurableFile::renameOnly(journal, kept + QStringLiteral("-journal")) || !DurableFile::syncFolder(folder))
            fail(QStringLiteral("Impossibile spostare il giornale di"));
        step("giornale spostato");
    }
    if (!DurableFile::renameOnly(rebuilt, table))
        fail(QStringLiteral("Impossibile sostituire il file"));
    step("sostituita");
    DurableFile::syncFolder(folder);
    return kept;
}

// A table whose pages all read back needs no salvage: its indexes are rebuilt and the file compacted
// where it is, and no copy of it is kept. `rows` gets its number of rows.
bool rebuildInPlaceWhenSound(const QString &path, const TableDef &def, qint64 *rows)
{
    try {
        SingleFileDatabase db(path, SingleFileDatabase::Open);
        Connection &c = db.connection();
        c.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        if (c.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"), {def.name})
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

bool hasKeyColumn(const TableDef &def)
{
    return std::any_of(def.fields.begin(), def.fields.end(), [](const FieldDef &f) { return f.type == FieldType::AutoInc; });
}

struct Listed
{
    qint64 key;
    QVariantList values;
    bool kept; // in the table, to be checked; otherwise set aside
};

// Fills the rebuilt table of `out` from the damaged file: every row of a sound page, then the rows of the
// damaged pages whose key lies where it belongs and is free, listed for checking; the other rows of the
// damaged pages are set aside. Returns the estimate of the rows left behind.
qint64 salvageInto(Connection &out, const QString &damaged, const TableDef &def, qint64 *recovered, QList<Listed> *listed,
                   const std::function<void(int)> &report)
{
    Transaction tr(out);
    QStringList cols, marks;
    if (!hasKeyColumn(def)) {
        cols << QStringLiteral("rowid");
        marks << QStringLiteral("?");
    }
    for (const FieldDef &f : def.fields) {
        cols << f.name;
        marks << QStringLiteral("?");
    }
    Statement insert(out, QStringLiteral("INSERT INTO main.%1 (%2) VALUES (%3)")
                              .arg(def.name, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    Statement readBack(out, QStringLiteral("SELECT %2 FROM main.%1 WHERE rowid = ?")
                                .arg(def.name, QStringList(cols.mid(hasKeyColumn(def) ? 0 : 1)).join(QLatin1Char(','))));
    std::unordered_set<qint64> keys;
    qint64 highest = 0;
    auto known = [&](qint64 key) { return keys.count(key) > 0; };
    auto add = [&](qint64 key, const QVariantList &values) {
        insert.reset();
        int at = 1;
        if (!hasKeyColumn(def))
            insert.bind(at++, key);
        for (const QVariant &v : values)
            insert.bind(at++, v);
        insert.step();
        keys.insert(key);
        highest = qMax(highest, key);
    };
    PageReader pages(damaged, def);
    // The rows of sound pages go in without being decoded, through a statement of their own.
    sqlite3_stmt *raw = nullptr;
    const QByteArray insertSql = QStringLiteral("INSERT INTO main.%1 (%2) VALUES (%3)")
                                     .arg(def.name, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                                     .toUtf8();
    if (sqlite3_prepare_v2(out.handle(), insertSql.constData(), int(insertSql.size()), &raw, nullptr) != SQLITE_OK)
        out.fail(sqlite3_errcode(out.handle()), QStringLiteral("insert"));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> rawGuard(raw, sqlite3_finalize);
    auto addSound = [&](qint64 key, const PageReader::Record &record) {
        sqlite3_reset(raw);
        int at = 1;
        if (!hasKeyColumn(def))
            sqlite3_bind_int64(raw, at++, key);
        pages.bindSound(raw, at, key, record);
        const int rc = sqlite3_step(raw);
        if (rc != SQLITE_DONE)
            out.fail(rc, QStringLiteral("insert"));
        keys.insert(key);
        highest = qMax(highest, key);
    };
    pages.scan(
        known, addSound,
        [&](qint64 key, const QVariantList &values, PageReader::Verdict verdict) {
            if (verdict == PageReader::Verdict::Sound) {
                add(key, values);
                return;
            }
            if (known(key)) {
                // The same row found again says nothing new; another row under a number already taken is set aside.
                readBack.reset();
                readBack.bind(1, key);
                QVariantList kept;
                if (readBack.step()) {
                    for (int c = 0; c < readBack.columnCount(); ++c)
                        kept << readBack.value(c);
                }
                if (kept != values)
                    *listed << Listed{key, values, false};
                return;
            }
            if (verdict == PageReader::Verdict::Misplaced) {
                *listed << Listed{key, values, false};
                return;
            }
            add(key, values);
            *listed << Listed{key, values, true};
        },
        [&](int p) { report(p * 90 / 100); });

    // Keys handed out before the damage are never handed out again.
    const qint64 seq = std::max({pages.sequence(), pages.highestKey(), highest});
    if (hasKeyColumn(def) && seq > 0) {
        out.exec(QStringLiteral("DELETE FROM main.sqlite_sequence WHERE name = ?"), {def.name});
        out.exec(QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) VALUES (?, ?)"), {def.name, seq});
    }
    tr.commit();
    *recovered = qint64(keys.size());
    return pages.missingRows(known);
}

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString outcomeOf(const Listed &row)
{
    return row.kept ? QStringLiteral("ripresa, da verificare") : QStringLiteral("non ripresa");
}

// One line of the log for a listed row: its number, what became of it, and its first texts.
QString logLine(const TableDef &def, const Listed &row)
{
    QStringList texts;
    for (int i = 0; i < row.values.size() && texts.size() < 4; ++i) {
        if (def.fields.at(i).type != FieldType::AutoInc && row.values.at(i).typeId() == QMetaType::QString
            && !row.values.at(i).toString().trimmed().isEmpty())
            texts << row.values.at(i).toString().trimmed();
    }
    return QStringLiteral("  N. %1 (%2): %3").arg(row.key).arg(outcomeOf(row), texts.join(QLatin1Char(' ')));
}

// The rows to check, whole, in a file the clerk can open (Windows-1252, separated by semicolons).
bool writeCheckList(const QString &path, const TableDef &def, const QList<Listed> &listed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QStringList header{QStringLiteral("ESITO"), QStringLiteral("NUMERO")};
    for (const FieldDef &field : def.fields)
        header << field.name;
    QByteArray bytes = Windows1252::encode(header.join(QLatin1Char(';'))) + "\r\n";
    for (const Listed &row : listed) {
        QStringList line{outcomeOf(row), QString::number(row.key)};
        for (const QVariant &v : row.values)
            line << csvField(v.isNull() ? QString() : v.toString());
        bytes += Windows1252::encode(line.join(QLatin1Char(';'))) + "\r\n";
    }
    return f.write(bytes) == bytes.size() && f.flush();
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
    QList<Listed> listed;
    QFile::remove(rebuilt);
    QFile::remove(rebuilt + QStringLiteral("-journal"));
    try {
        {
            // The table without its indexes, which are built once the rows are in.
            Connection c;
            c.open(rebuilt, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
            c.exec(QStringLiteral("PRAGMA page_size = %1").arg(Schema::PageSize));
            PageChecksum::reserve(c.handle(), "main");
            c.exec(QStringLiteral("PRAGMA cell_size_check = ON"));
            // A scratch file until it is renamed: nothing is flushed to disk before its last commit.
            c.exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
            c.exec(QStringLiteral("PRAGMA synchronous = OFF"));
            c.exec(QStringLiteral("PRAGMA mmap_size = 1073741824")); // the indexes read the whole table once each
            c.exec(def->createSql());
            result.rowsMissing = salvageInto(c, tableFilePath, *def, &result.rowsRecovered, &listed, [&](int p) { report(p); });
            c.exec(QStringLiteral("PRAGMA synchronous = FULL"));
            Transaction tr(c);
            for (const QString &sql : def->indexSql())
                c.exec(sql);
            report(99);
            tr.commit();
        }
        const QString kept = keptName(tableFilePath);
        if (!listed.isEmpty()) {
            // Written before the rebuilt table takes its place: its rows to check are never unlisted.
            result.checkList = kept + QStringLiteral("-da-verificare.csv");
            if (!writeCheckList(result.checkList, *def, listed) || !DurableFile::syncFile(result.checkList))
                throw DataError(QStringLiteral("Impossibile scrivere l'elenco delle righe da verificare"));
            for (const Listed &row : std::as_const(listed)) {
                ++(row.kept ? result.rowsToCheck : result.rowsSetAside);
                if (result.checkLines.size() < TableRepair::LoggedRows)
                    result.checkLines << logLine(*def, row);
            }
        }
        result.keptOriginal = replaceKeepingOriginal(tableFilePath, rebuilt, kept);
        result.ok = true;
        report(100);
    } catch (const DataError &e) {
        QFile::remove(rebuilt);
        QFile::remove(rebuilt + QStringLiteral("-journal"));
        result.error = e.message();
    }
    return result;
}

void TableRepair::setStepHook(StepHook hook)
{
    stepHook = std::move(hook);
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
    const qint64 listed = result.rowsToCheck + result.rowsSetAside;
    if (listed > 0) {
        lines << QStringLiteral("Righe da verificare: %1").arg(italian.toString(listed));
        if (result.rowsSetAside > 0)
            lines << QStringLiteral("Di queste, %1 non sono state riprese nella tabella perché il loro numero è già "
                                    "usato o non è al suo posto.")
                         .arg(italian.toString(result.rowsSetAside));
        lines << QStringLiteral("Provengono da parti danneggiate del file: controllarle sui documenti. L'elenco completo è "
                                "nel file %1")
                     .arg(QDir::toNativeSeparators(result.checkList));
        lines << result.checkLines;
        if (listed > result.checkLines.size())
            lines << QStringLiteral("  … e altre %1 (nel file).").arg(italian.toString(listed - result.checkLines.size()));
    }
    return lines;
}
