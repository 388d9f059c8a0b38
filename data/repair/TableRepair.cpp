#include "data/repair/TableRepair.h"

#include "base/DurableFile.h"
#include "base/Windows1252.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/StorageErrors.h"
#include "data/repair/IndexEntries.h"
#include "data/repair/PageReader.h"
#include "data/repair/TableTreeWriter.h"
#include "data/sqlite/PageChecksum.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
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
        // Objects of anyone else's are left behind with the original: the table is made anew.
        if (!Schema::foreignObject(c, QStringLiteral("main"), def).isEmpty())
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

// The position of the table's auto-increment key among its fields, -1 when its key is the rowid.
int keyField(const TableDef &def)
{
    const auto key = std::find_if(def.fields.begin(), def.fields.end(), [](const FieldDef &f) { return f.type == FieldType::AutoInc; });
    return key == def.fields.end() ? -1 : int(key - def.fields.begin());
}

bool hasKeyColumn(const TableDef &def)
{
    return keyField(def) >= 0;
}

// The keys the rebuilt table holds: a bitmap over the low keys, which a table's auto-increment hands out
// densely from 1, a set for the others.
class KeySet
{
public:
    bool contains(qint64 key) const
    {
        if (key > 0 && quint64(key) < m_bits.size() * 64)
            return m_bits[size_t(key / 64)] >> (key % 64) & 1;
        return m_others.count(key) > 0;
    }
    void insert(qint64 key)
    {
        if (key > 0 && key < BitmapKeys) {
            if (quint64(key) >= m_bits.size() * 64)
                m_bits.resize(std::max(m_bits.size() * 2, size_t(key / 64 + 1)), 0);
            quint64 &word = m_bits[size_t(key / 64)];
            m_count += !(word >> (key % 64) & 1);
            word |= quint64(1) << (key % 64);
        } else {
            m_count += m_others.insert(key).second;
        }
    }
    qint64 size() const { return m_count; }

private:
    static constexpr qint64 BitmapKeys = qint64(1) << 27; // 16 MB of bitmap at most
    std::vector<quint64> m_bits;
    std::unordered_set<qint64> m_others;
    qint64 m_count = 0;
};

// Rows go into the table a block at a time through one statement that inserts up to Rows of them:
// running a statement once per row costs more than the row's own insertion. Slots of a block left
// unfilled carry a NULL key and are skipped.
class BlockInsert
{
public:
    static constexpr int Rows = 64;

    // `columns`: the names bound for each row, `keyColumn` the position among them of the row's key.
    BlockInsert(Connection &c, const QString &table, const QStringList &columns, int keyColumn)
        : m_c(c), m_columns(int(columns.size())), m_keyColumn(keyColumn)
    {
        const QString row = QLatin1Char('(') + QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
        const QByteArray sql = QStringLiteral("INSERT INTO main.%1 (%2) SELECT * FROM (VALUES %3) WHERE column%4 IS NOT NULL")
                                   .arg(table, columns.join(QLatin1Char(',')), QStringList(Rows, row).join(QLatin1Char(',')))
                                   .arg(keyColumn + 1)
                                   .toUtf8();
        if (sqlite3_prepare_v2(c.handle(), sql.constData(), int(sql.size()), &m_statement, nullptr) != SQLITE_OK)
            c.fail(sqlite3_errcode(c.handle()), QStringLiteral("insert"));
    }
    ~BlockInsert() { sqlite3_finalize(m_statement); }
    BlockInsert(const BlockInsert &) = delete;
    BlockInsert &operator=(const BlockInsert &) = delete;

    sqlite3_stmt *statement() const { return m_statement; }
    // The first parameter of the next row's slot; the row's values are bound from there on.
    int nextRow()
    {
        if (m_filled == Rows)
            flush();
        return m_filled++ * m_columns + 1;
    }
    // Inserts the rows bound so far.
    void flush()
    {
        if (m_filled == 0)
            return;
        for (int r = m_filled; r < Rows; ++r)
            sqlite3_bind_null(m_statement, r * m_columns + m_keyColumn + 1);
        const int rc = sqlite3_step(m_statement);
        sqlite3_reset(m_statement);
        m_filled = 0;
        if (rc != SQLITE_DONE)
            m_c.fail(rc, QStringLiteral("insert"));
    }

private:
    Connection &m_c;
    sqlite3_stmt *m_statement = nullptr;
    int m_columns;
    int m_keyColumn;
    int m_filled = 0;
};

struct Listed
{
    qint64 key;
    QVariantList values;
    bool kept; // in the table, to be checked; otherwise set aside
};

// Opens the rebuilt file (created when missing) as the repair writes it.
void openRebuilt(Connection &c, const QString &path)
{
    c.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    c.exec(QStringLiteral("PRAGMA page_size = %1").arg(Schema::PageSize));
    PageChecksum::reserve(c.handle(), "main");
    c.exec(QStringLiteral("PRAGMA cell_size_check = ON"));
    // A scratch file until it is renamed: nothing is flushed to disk before its last commit.
    c.exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
    c.exec(QStringLiteral("PRAGMA synchronous = OFF"));
    c.exec(QStringLiteral("PRAGMA mmap_size = 1073741824")); // the indexes read the whole table once each
    // Building an index sorts its keys; the sort may use the other cores.
    c.exec(QStringLiteral("PRAGMA threads = %1").arg(std::clamp(QThread::idealThreadCount(), 1, 4)));
}

// The tree laid out from whole leaves did not pass the engine's check: the rows go in one by one instead.
struct TreeRefused
{};

// The file header's schema format number, which says how the records store 0 and 1.
int schemaFormat(const QString &path)
{
    QFile f(path);
    unsigned char b[4] = {0, 0, 0, 0};
    if (!f.open(QIODevice::ReadOnly) || !f.seek(44) || f.read(reinterpret_cast<char *>(b), 4) != 4)
        return 0;
    return int(b[0]) << 24 | int(b[1]) << 16 | int(b[2]) << 8 | int(b[3]);
}

// Lays out the tree of each index of the table, still empty, from the rows the table holds: the entries
// are sorted here and their pages written whole, which is far quicker than the engine's own index
// building. The values of an index of plain columns are taken from the records of the leaf pages as they
// go into the table whole (stored as the table stores them, which is what such an index holds); the
// engine reads those of the others (expressions, partial indexes) in one pass over the table once it is
// laid out. Indexes whose values are of a kind this does not order (or would not lie whole on their
// pages) are left to the engine, to be rebuilt once every row is in.
class IndexLayout
{
public:
    // `out` is open on the rebuilt file, whose table and indexes are made and still empty; the table is to
    // get about `rows` rows.
    IndexLayout(Connection &out, const QString &rebuilt, const TableDef &def, qint64 rows) : m_rebuilt(rebuilt), m_def(def)
    {
        const bool utf8 = out.scalar(QStringLiteral("PRAGMA main.encoding")).toString() == QLatin1String("UTF-8");
        const int format = schemaFormat(rebuilt);
        for (const IndexDef &index : def.indexes) {
            const quint32 root = out.scalar(QStringLiteral("SELECT rootpage FROM main.sqlite_master WHERE type = 'index' AND name = ?"),
                                            {index.name})
                                     .toUInt();
            // How many values the index's columns give.
            const auto probe = statement(out, QStringLiteral("SELECT %1 FROM main.%2 LIMIT 0").arg(index.columns, def.name));
            if (!utf8 || root == 0 || !probe) {
                m_left << index.name;
                continue;
            }
            Planned p{&index, root, 0, sqlite3_column_count(probe.get()), -1, plainFields(index), std::make_unique<IndexEntries>(format)};
            p.entries->reserve(size_t(rows));
            if (p.fields.empty())
                m_fromEngine = true;
            m_planned.push_back(std::move(p));
        }
    }

    // A row of a leaf page that went into the table whole, in rising key order.
    void addRecord(const PageReader &pages, qint64 key, const PageReader::Record &record)
    {
        StoredValue values[IndexEntries::MaxColumns];
        for (Planned &p : m_planned) {
            if (p.fields.empty() || !p.entries)
                continue;
            for (size_t i = 0; i < p.fields.size(); ++i)
                values[i] = pages.value(key, record, p.fields[i]);
            if (!p.entries->add(values, int(p.fields.size()), key))
                p.entries.reset();
        }
    }

    // Lays the trees out once the table's is; returns the indexes left to the engine. `out` is open on the
    // file before and after.
    QStringList layOut(Connection &out)
    {
        const bool scanned = !m_fromEngine || readThroughEngine(out);
        // The indexes are sorted side by side, each taken in turn by the next free thread.
        std::vector<char> sorted(m_planned.size(), 0);
        std::atomic<size_t> next{0};
        auto sortNext = [&] {
            for (size_t i = next++; i < m_planned.size(); i = next++) {
                const Planned &p = m_planned[i];
                sorted[i] = (scanned || !p.fields.empty()) && p.entries && p.entries->sort(p.index->unique);
            }
        };
        std::vector<std::unique_ptr<QThread>> helpers;
        for (int t = 1; t < std::min(QThread::idealThreadCount(), int(m_planned.size())); ++t) {
            helpers.emplace_back(QThread::create(sortNext));
            helpers.back()->start();
        }
        sortNext();
        for (const auto &helper : helpers)
            helper->wait();
        const quint32 pages = out.scalar(QStringLiteral("PRAGMA main.page_count")).toUInt();
        out.close();
        auto cannotWrite = [&] {
            return DataError(QStringLiteral("Impossibile scrivere la copia ricostruita di %1").arg(QDir::toNativeSeparators(m_rebuilt)));
        };
        TableTreeWriter tree(m_rebuilt, pages, 0, Schema::PageSize, PageChecksum::Reserved);
        QStringList left = m_left;
        for (size_t i = 0; i < m_planned.size(); ++i) {
            Planned &p = m_planned[i];
            if (!sorted[i] || !tree.indexFits(*p.entries)) {
                left << p.index->name;
                continue;
            }
            if (!tree.addIndex(p.root, *p.entries))
                throw cannotWrite();
            p.entries.reset();
        }
        if (!tree.finish())
            throw cannotWrite();
        openRebuilt(out, m_rebuilt);
        return left;
    }

private:
    struct Planned
    {
        const IndexDef *index;
        quint32 root;
        int first, count;        // of the engine's statement's columns, the index's values
        int condition;           // the column that says whether a partial index holds the row, -1 when it holds every row
        std::vector<int> fields; // of the table, an index of plain columns; empty when the engine reads its values
        std::unique_ptr<IndexEntries> entries;
    };
    using StatementPtr = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>;

    static StatementPtr statement(Connection &out, const QString &sql)
    {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(out.handle(), text.constData(), int(text.size()), &s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            s = nullptr;
        }
        return StatementPtr(s, sqlite3_finalize);
    }

    // The table's fields an index of every row lists by their bare names, all of them plain (neither
    // collated nor descending: the table's columns have the BINARY collation); none when it is anything else.
    std::vector<int> plainFields(const IndexDef &index) const
    {
        std::vector<int> fields;
        if (!index.where.isEmpty())
            return {};
        for (const QString &name : index.columns.split(QLatin1Char(','))) {
            const QString bare = name.trimmed();
            const auto field = std::find_if(m_def.fields.begin(), m_def.fields.end(),
                                            [&](const FieldDef &f) { return bare.compare(f.name, Qt::CaseInsensitive) == 0; });
            if (field == m_def.fields.end())
                return {};
            fields.push_back(int(field - m_def.fields.begin()));
        }
        return fields.size() <= size_t(IndexEntries::MaxColumns) ? fields : std::vector<int>();
    }

    // The engine reads the values of the indexes that are not of plain columns in one pass over the table;
    // false when it could not.
    bool readThroughEngine(Connection &out)
    {
        QStringList columns{QStringLiteral("rowid")};
        int column = 1;
        for (Planned &p : m_planned) {
            if (!p.fields.empty())
                continue;
            if (!p.index->where.isEmpty()) {
                p.condition = column++;
                columns << QStringLiteral("CASE WHEN (%1) THEN 1 ELSE 0 END").arg(p.index->where);
            }
            p.first = column;
            column += p.count;
            columns << p.index->columns;
        }
        // The table itself in rowid order, not the empty indexes.
        const auto rows = statement(
            out, QStringLiteral("SELECT %1 FROM main.%2 NOT INDEXED ORDER BY rowid").arg(columns.join(QStringLiteral(", ")), m_def.name));
        if (!rows)
            return false;
        sqlite3_stmt *s = rows.get();
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const qint64 rowid = sqlite3_column_int64(s, 0);
            for (Planned &p : m_planned) {
                if (p.fields.empty() && p.entries && (p.condition < 0 || sqlite3_column_int(s, p.condition) != 0)
                    && !p.entries->add(s, p.first, p.count, rowid))
                    p.entries.reset();
            }
        }
        return rc == SQLITE_DONE;
    }

    QString m_rebuilt;
    const TableDef &m_def;
    std::vector<Planned> m_planned;
    QStringList m_left; // not laid out here at all
    bool m_fromEngine = false;
};

// Fills the rebuilt table from the damaged file, opening `out` on the new file `rebuilt`: every row of a
// sound page, then the rows of the damaged pages whose key lies where it belongs and is free, listed for
// checking; the other rows of the damaged pages are set aside. The sound leaves of the damaged file's tree
// go into the new file whole, beneath interior pages laid out anew, when the two files share their page
// layout and `wholePages` allows it. Returns the estimate of the rows left behind.
qint64 salvageInto(Connection &out, const QString &rebuilt, const QString &damaged, const TableDef &def, bool wholePages, qint64 *recovered,
                   QList<Listed> *listed, const std::function<void(int)> &report)
{
    auto cannotWrite = [&] {
        return DataError(QStringLiteral("Impossibile scrivere la copia ricostruita di %1").arg(QDir::toNativeSeparators(damaged)));
    };
    PageReader pages(damaged, def);
    openRebuilt(out, rebuilt);
    out.exec(def.createSql());
    std::unique_ptr<TableTreeWriter> tree;
    std::optional<IndexLayout> indexes;
    QStringList indexesLeft;
    if (wholePages && pages.pageSize() == Schema::PageSize && pages.hasChecksums()) {
        // The indexes take their root pages while the table is empty: their trees are laid out once the
        // table's is, and the rows added after them go into them as into the table.
        for (const QString &sql : def.indexSql())
            out.exec(sql);
        // As many rows as keys were handed out, as far as the file's size allows.
        const qint64 rows = std::clamp<qint64>(pages.sequence(), 0, QFileInfo(damaged).size() / 32);
        indexes.emplace(out, rebuilt, def, rows);
        const quint32 root = out.scalar(QStringLiteral("SELECT rootpage FROM main.sqlite_master WHERE name = ?"), {def.name}).toUInt();
        const quint32 count = out.scalar(QStringLiteral("PRAGMA main.page_count")).toUInt();
        out.close();
        tree = std::make_unique<TableTreeWriter>(rebuilt, count, root, Schema::PageSize, PageChecksum::Reserved);
        if (!tree->isOpen())
            throw cannotWrite();
    }

    QStringList cols, marks;
    if (!hasKeyColumn(def)) {
        cols << QStringLiteral("rowid");
        marks << QStringLiteral("?");
    }
    for (const FieldDef &f : def.fields) {
        cols << f.name;
        marks << QStringLiteral("?");
    }
    const int keyColumn = std::max(keyField(def), 0); // the rowid comes first when the table has no key of its own
    // Made once the file is the engine's again.
    std::optional<Transaction> tr;
    std::unique_ptr<Statement> insert, readBack;
    std::unique_ptr<BlockInsert> block;
    auto begin = [&] {
        tr.emplace(out);
        insert = std::make_unique<Statement>(out, QStringLiteral("INSERT INTO main.%1 (%2) VALUES (%3)")
                                                      .arg(def.name, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        readBack = std::make_unique<Statement>(out,
                                               QStringLiteral("SELECT %2 FROM main.%1 WHERE rowid = ?")
                                                   .arg(def.name, QStringList(cols.mid(hasKeyColumn(def) ? 0 : 1)).join(QLatin1Char(','))));
        // The rows of sound pages go in without being decoded, a block at a time.
        block = std::make_unique<BlockInsert>(out, def.name, cols, keyColumn);
    };
    if (!tree)
        begin();

    KeySet keys;
    qint64 highest = 0;
    auto known = [&](qint64 key) { return keys.contains(key); };
    auto add = [&](qint64 key, const QVariantList &values) {
        block->flush(); // the rows bound before it go in first
        insert->reset();
        int at = 1;
        if (!hasKeyColumn(def))
            insert->bind(at++, key);
        for (const QVariant &v : values)
            insert->bind(at++, v);
        insert->step();
        keys.insert(key);
        highest = qMax(highest, key);
    };
    PageReader::Handlers handlers;
    handlers.known = known;
    if (tree) {
        handlers.page = [&](const unsigned char *page, const QList<qint64> &pageKeys) {
            if (pageKeys.isEmpty())
                return false;
            if (!tree->addLeaf(page, pageKeys.last(), pages.asWritten(page)))
                throw cannotWrite();
            for (qint64 k : pageKeys)
                keys.insert(k);
            highest = qMax(highest, pageKeys.last());
            return true;
        };
        handlers.taken = [&](qint64 key, const PageReader::Record &record) { indexes->addRecord(pages, key, record); };
        handlers.treeRead = [&] {
            if (!tree->finish())
                throw cannotWrite();
            tree.reset();
            openRebuilt(out, rebuilt);
            indexesLeft = indexes->layOut(out);
            indexes.reset();
            // The engine's own check of the whole file, the table's tree and the indexes', before anything is
            // added to it.
            if (out.scalar(QStringLiteral("PRAGMA main.quick_check")).toString() != QLatin1String("ok"))
                throw TreeRefused();
            begin();
        };
    }
    handlers.sound = [&](qint64 key, const PageReader::Record &record) {
        int at = block->nextRow();
        if (!hasKeyColumn(def))
            sqlite3_bind_int64(block->statement(), at++, key);
        pages.bindSound(block->statement(), at, key, record);
        keys.insert(key);
        highest = qMax(highest, key);
    };
    handlers.row = [&](qint64 key, const QVariantList &values, PageReader::Verdict verdict) {
        if (verdict == PageReader::Verdict::Sound) {
            add(key, values);
            return;
        }
        if (known(key)) {
            // The same row found again says nothing new; another row under a number already taken is set aside.
            block->flush();
            readBack->reset();
            readBack->bind(1, key);
            QVariantList kept;
            if (readBack->step()) {
                for (int c = 0; c < readBack->columnCount(); ++c)
                    kept << readBack->value(c);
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
    };
    handlers.progress = [&](int p) { report(p * 90 / 100); };
    pages.scan(handlers);
    block->flush();
    for (const QString &index : std::as_const(indexesLeft))
        out.exec(QStringLiteral("REINDEX main.%1").arg(index));

    // Keys handed out before the damage are never handed out again.
    const qint64 seq = std::max({pages.sequence(), pages.highestKey(), highest});
    if (hasKeyColumn(def) && seq > 0) {
        out.exec(QStringLiteral("DELETE FROM main.sqlite_sequence WHERE name = ?"), {def.name});
        out.exec(QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) VALUES (?, ?)"), {def.name, seq});
    }
    block.reset();
    insert.reset();
    readBack.reset();
    tr->commit();
    *recovered = keys.size();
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
    // A file of a later layout would lose what this program does not know of it.
    const int version = Database::fileSchemaVersion(tableFilePath);
    if (version > Schema::Version) {
        result.error = QStringLiteral("Il file %1 %2: aggiornare il programma con la funzione Ricerca aggiornamenti, poi ripetere "
                                      "la riparazione")
                           .arg(QFileInfo(tableFilePath).fileName(), Database::newerLayoutText(version));
        return result;
    }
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
            try {
                result.rowsMissing = salvageInto(c, rebuilt, tableFilePath, *def, true, &result.rowsRecovered, &listed,
                                                 [&](int p) { report(p); });
            } catch (const TreeRefused &) {
                c.close();
                QFile::remove(rebuilt);
                listed.clear();
                result.rowsMissing = salvageInto(c, rebuilt, tableFilePath, *def, false, &result.rowsRecovered, &listed,
                                                 [&](int p) { report(p); });
            }
            c.exec(QStringLiteral("PRAGMA synchronous = FULL"));
            Transaction tr(c);
            // The rebuilt table has this program's layout, whatever the original's (-1: its header is lost).
            Schema::fillAddedColumns(c, *def, QStringLiteral("main"), version);
            c.exec(QStringLiteral("PRAGMA user_version = %1").arg(Schema::Version));
            // Those the rows went into already are there.
            for (const QString &sql : def->indexSql(QStringLiteral("main")))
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
