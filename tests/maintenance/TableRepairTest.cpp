/*
 * Tests for recovering a damaged table file. A sound RICHIEDENTI file is built once, together with
 * its page map as the engine's dbstat reports it. Each test copies that file or a program folder's
 * file, damages the copy, runs TableRepair::repair on it, then compares the result with the
 * original through ATTACH and EXCEPT or INTERSECT queries. PageReader is checked to read the same
 * pages, rows and values as the engine on the sound file, and IndexEntries to write index records
 * in the engine's order and record format. pristine and pristineLeaves hold their results in
 * function-local statics, so every test after the first reuses them.
 */
#include "base/ProgramState.h"
#include "communications/DemoRegister.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/Tdm.h"
#include "data/repair/IndexEntries.h"
#include "data/repair/PageReader.h"
#include "data/repair/TableRepair.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <iostream>

namespace {

// A RICHIEDENTI.DAT of 30,000 generated applicants (enough for a tree of three levels), with its page map
// as the engine sees it, made once.
struct Pristine
{
    // Owns the temporary folder holding the copy; it lives as long as the static Pristine, so file
    // stays valid for the whole run.
    QTemporaryDir dir;
    QString file;
    qint64 pageSize = 0;
    qint64 rows = 0;
    // Largest ID_RICHIEDENTE in the file; the rebuilt sqlite_sequence must not fall below it.
    qint64 maxKey = 0;
    // Root page of RICHIEDENTI, from sqlite_master; overwriting it cuts every path from the root
    // to the leaves.
    quint32 root = 0;
    QList<quint32> leafPages;     // of the table, from the engine's dbstat
    QList<quint32> interiorPages; // of the table, from the engine's dbstat
};

// Builds the pristine file on the first call only, through a static initialised by a lambda; the
// object is allocated and never deleted, so the reference returned stays valid for every later
// test.
const Pristine &pristine()
{
    static Pristine *p = [] {
        auto *made = new Pristine;
        ScriptedUi sui;
        ProgramFolder folder;
        {
            // The global dm points at data only while the register is generated and is reset
            // before data is destroyed at the closing brace.
            Tdm data(folder.path(), false);
            dm = &data;
            DemoRegister::Result r;
            // Generates 30,000 applicants into the folder's data files.
            DemoRegister::generate(*dm, {30000, 0, 2020, 11}, &r);
            dm = nullptr;
        }
        made->file = made->dir.filePath("RICHIEDENTI.DAT");
        // The file is copied out before the ProgramFolder is destroyed at the end of the lambda.
        QFile::copy(folder.dataPath() + "RICHIEDENTI.DAT", made->file);
        SingleFileDatabase db(made->file, SingleFileDatabase::ReadOnly);
        Connection &c = db.connection();
        made->pageSize = c.scalar("PRAGMA page_size").toLongLong();
        made->rows = c.scalar("SELECT count(*) FROM RICHIEDENTI").toLongLong();
        made->maxKey = c.scalar("SELECT max(ID_RICHIEDENTE) FROM RICHIEDENTI").toLongLong();
        made->root = c.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'RICHIEDENTI'").toUInt();
        // dbstat lists each page of the table with its type, ordered by page number so the lists
        // match leafKeys() order.
        Statement s(c, "SELECT pageno, pagetype FROM dbstat WHERE name = 'RICHIEDENTI' ORDER BY pageno");
        // Any page type other than "leaf" goes into interiorPages.
        while (s.step())
            (s.value(1).toString() == "leaf" ? made->leafPages : made->interiorPages) << s.value(0).toUInt();
        return made;
    }();
    return *p;
}

// Overwrites whole pages, with zeros or with pseudo-random bytes seeded from the first page
// number, so the same list always gets the same bytes; an empty list writes nothing. With pageSize
// 4096, page 3 is written at offset 8192.
void overwrite(const QString &file, const QList<quint32> &pages, qint64 pageSize, bool zeros)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QRandomGenerator rng(pages.isEmpty() ? 1 : pages.first());
    for (quint32 p : pages) {
        QByteArray bytes(pageSize, '\0');
        if (!zeros)
            rng.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        f.seek((p - 1) * pageSize);
        f.write(bytes);
    }
}

// The whole file, or an empty array when it cannot be opened, so a missing file and an empty one
// compare equal.
QByteArray bytesOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// where is appended after the table name, so it must start with WHERE; the default keeps every
// key. The set collapses duplicate keys.
QSet<qint64> keysOf(const QString &file, const QString &where = QString())
{
    SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
    QSet<qint64> keys;
    Statement s(db.connection(), "SELECT ID_RICHIEDENTE FROM RICHIEDENTI " + where);
    while (s.step())
        keys.insert(s.value(0).toLongLong());
    return keys;
}

} // namespace

// The entries of an index of two columns over many rows, sorted and written, come out in the order the
// engine walks its own index over the same rows, each record holding the row's values and rowid: whether
// the keys repeat all along (shared), never (each kept apart), or first repeat and then stop (sharing given
// up half-way), and whether they lie whole in an entry or are longer.
TEST(IndexEntries, SortsAndWritesAsTheEngineIndexesTheRows)
{
    // One way of filling column a; unique also selects b = i and no NULL in b.
    struct Case
    {
        const char *name;
        std::function<QVariant(int)> text; // column a
        bool unique;                       // no two rows alike
    };
    // Includes an empty text, a one-letter text, two names sharing a long start, a lower-case
    // letter and a text starting with a two-byte character.
    const QStringList names = {"ROSSI", "", "A", "DE LA CRUZ Y RODRIGUEZ DE TOL", "DE LA CRUZ Y RODRIGUEZ DE TOLEDO GARCIA", "Zeta", "ÀB"};
    // Builds "K" plus a seven-digit zero-padded number, repeated 1 to 7 times and cut to 4 + i %
    // 57 characters; for i = 1 that is the first 5 characters of two copies.
    auto distinct = [](int i) {
        // From 4 to 60 characters, told apart wherever their lengths fall; a third after a long common start.
        const QString own = QString("K%1").arg(quint64(i) * 2654435761u % 1000003, 7, 10, QChar('0')).repeated(1 + i % 7).left(4 + i % 57);
        // Rows with i % 3 == 0 get the long common start.
        return QVariant(i % 3 ? own : "SOCIETA' COOPERATIVA AGRICOLA " + own);
    };
    // "ripetute" makes every 11th row NULL and cycles the names; the third case takes three names
    // for the first 30,000 rows, then distinct texts.
    const QList<Case> cases = {
        {"ripetute", [&](int i) { return i % 11 == 0 ? QVariant() : QVariant(names.at(i % names.size())); }, false},
        {"distinte", distinct, true},
        {"ripetute poi distinte", [&](int i) { return i < 30000 ? QVariant(names.at(i % 3)) : distinct(i); }, false},
    };
    constexpr int rows = 70000; // beyond the entries after which an index of seldom repeated keys stops sharing them
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        // Closes the database at the end of each case, including when an ASSERT leaves the loop
        // early.
        std::unique_ptr<sqlite3, int (*)(sqlite3 *)> closer(db, sqlite3_close);
        // Runs one statement and reports the SQL text when it does not return SQLITE_OK.
        auto exec = [&](const char *sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
        exec("CREATE TABLE t (a TEXT, b INTEGER)");
        // All 70,000 inserts go into one transaction.
        exec("BEGIN");
        sqlite3_stmt *insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t (a, b) VALUES (?, ?)", -1, &insert, nullptr), SQLITE_OK);
        for (int i = 0; i < rows; ++i) {
            // The null test is made apart because a null QVariant converts to an empty string,
            // which would bind '' instead of NULL.
            const QByteArray a = c.text(i).toString().toUtf8();
            if (c.text(i).isNull())
                sqlite3_bind_null(insert, 1);
            else
                sqlite3_bind_text(insert, 1, a.constData(), int(a.size()), SQLITE_TRANSIENT);
            // Apart from the unique case, b is (i % 5 - 2) times 2 to the power i % 63: i = 8
            // gives 256, i = 9 gives 2 * 512 = 1024, i = 7 gives 0, giving integers of many widths
            // and both signs.
            const qint64 b = c.unique ? i : qint64(i % 5 - 2) * (qint64(1) << (i % 63));
            // Every 13th row has NULL in b unless the rows must be unique.
            if (i % 13 == 0 && !c.unique)
                sqlite3_bind_null(insert, 2);
            else
                sqlite3_bind_int64(insert, 2, b);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            // Reset lets the one prepared statement serve the next row.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec("COMMIT");

        IndexEntries entries(4);
        sqlite3_stmt *s = nullptr;
        // Rows are added in rowid order; the sort must put them in the index's order.
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rowid, a, b FROM t ORDER BY rowid", -1, &s, nullptr), SQLITE_OK);
        while (sqlite3_step(s) == SQLITE_ROW)
            ASSERT_TRUE(entries.add(s, 1, 2, sqlite3_column_int64(s, 0)));
        sqlite3_finalize(s);
        // sort is expected to return true for the case with no two rows alike and false where rows
        // repeat.
        EXPECT_EQ(entries.sort(true), c.unique);
        ASSERT_EQ(entries.size(), size_t(rows));

        // The engine's own order, from its index.
        exec("CREATE INDEX i ON t (a, b)");
        // INDEXED BY makes the engine walk index i, so rows come back in its order, equal (a, b)
        // pairs by rowid.
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT a, b, rowid FROM t INDEXED BY i ORDER BY a, b", -1, &s, nullptr), SQLITE_OK);
        std::vector<unsigned char> record;
        int mismatches = 0;
        // Both sides have rows entries, checked above, so the bound on k only guards against a
        // short walk.
        for (size_t k = 0; sqlite3_step(s) == SQLITE_ROW && k < entries.size(); ++k) {
            // The buffer is sized to recordSize(k), so the check that every byte was read also
            // checks that size.
            record.assign(size_t(entries.recordSize(k)), 0);
            entries.writeRecord(k, record.data());
            // The record: its header's length, the serial types, then the values.
            auto varint = [&](size_t *at) {
                quint64 v = 0;
                for (int n = 0; n < 9; ++n) {
                    const unsigned char byte = record.at((*at)++);
                    v = n == 8 ? (v << 8) | byte : (v << 7) | (byte & 0x7F);
                    if (n < 8 && !(byte & 0x80))
                        break;
                }
                return v;
            };
            size_t at = 0;
            // The header size counts its own varint, so serial types are read until at reaches it;
            // two columns plus rowid give three types and usually a header size of 4.
            const quint64 headerSize = varint(&at);
            std::vector<quint64> types;
            while (at < headerSize)
                types.push_back(varint(&at));
            QVariantList values;
            for (quint64 type : types) {
                // Type 0 is NULL and odd types from 13 are texts of (type - 13) / 2 bytes, type 19
                // giving 3 bytes; the rest are taken as integers, since the rows hold no floats or
                // blobs.
                if (type == 0) {
                    values << QVariant();
                } else if (type >= 13 && type % 2) {
                    const size_t n = (type - 13) / 2;
                    values << QString::fromUtf8(reinterpret_cast<const char *>(record.data() + at), qsizetype(n));
                    at += n;
                } else {
                    // Types 1 to 4 take that many bytes, 5 takes 6, 6 takes 8, and 8 and 9 take
                    // none.
                    const int n = type == 8 || type == 9 ? 0 : type == 5 ? 6 : type == 6 ? 8 : int(type);
                    // Starts from -1 when the first byte's top bit is set, so the value is
                    // sign-extended: type 1 with byte 0xFE gives -2; type 9 gives 1 and type 8
                    // gives 0.
                    qint64 v = type == 9 ? 1 : (n > 0 && (record.at(at) & 0x80)) ? -1 : 0;
                    for (int b = 0; b < n; ++b)
                        v = qint64(quint64(v) << 8 | record.at(at + size_t(b)));
                    values << QVariant(qlonglong(v));
                    at += size_t(n);
                }
            }
            // The header and values must use the whole record, with no bytes left over.
            EXPECT_EQ(at, record.size());
            // The engine's row as the same list: a as text or NULL, b as integer or NULL, then the
            // rowid.
            const QVariantList expected = {sqlite3_column_type(s, 0) == SQLITE_NULL
                                               ? QVariant()
                                               : QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)))),
                                           sqlite3_column_type(s, 1) == SQLITE_NULL ? QVariant()
                                                                                    : QVariant(qlonglong(sqlite3_column_int64(s, 1))),
                                           QVariant(qlonglong(sqlite3_column_int64(s, 2)))};
            // Only the first three mismatches are reported; all are counted.
            if (values != expected && ++mismatches <= 3)
                ADD_FAILURE() << "entry " << k << ": " << QVariant(values).toString().toStdString();
        }
        sqlite3_finalize(s);
        EXPECT_EQ(mismatches, 0);
    }
}

// On the untouched file the reader must find every row, mark each one Sound, report the same leaf
// pages as dbstat and decode the same values the engine returns.
TEST(PageReader, SeesTheSamePagesAndRowsAsTheEngineOnASoundFile)
{
    const Pristine &p = pristine();
    ASSERT_EQ(p.rows, 30000);
    ASSERT_GE(p.interiorPages.size(), 3); // a root above two interior pages
    PageReader reader(p.file, Schema::richiedenti());
    // The reader must read the file header, and here the freelist as well.
    ASSERT_TRUE(reader.headerRead());
    EXPECT_TRUE(reader.freelistRead());
    QSet<qint64> seen;
    QMap<qint64, QVariantList> sample;
    // The first function answers whether seen already holds a key; the second receives each row's
    // key, values and verdict.
    reader.scan([&](qint64 k) { return seen.contains(k); },
                [&](qint64 k, const QVariantList &values, PageReader::Verdict verdict) {
                    EXPECT_EQ(verdict, PageReader::Verdict::Sound);
                    seen.insert(k);
                    // Keeps the values of every key divisible by 997; the query below selects the
                    // same keys.
                    if (k % 997 == 0)
                        sample.insert(k, values);
                });
    EXPECT_EQ(seen, keysOf(p.file));
    // leafKeys is a map by page number, so its keys come sorted like the ORDER BY pageno list.
    EXPECT_EQ(reader.leafKeys().keys(), p.leafPages);
    // The reader's sequence must equal the largest key in the table.
    EXPECT_EQ(reader.sequence(), p.maxKey);
    // With every key seen, no rows are counted as missing.
    EXPECT_EQ(reader.missingRows([&](qint64 k) { return seen.contains(k); }), 0);
    // The values decoded from the records are the engine's, column by column.
    SingleFileDatabase db(p.file, SingleFileDatabase::ReadOnly);
    Statement s(db.connection(), "SELECT * FROM RICHIEDENTI WHERE ID_RICHIEDENTE % 997 = 0 ORDER BY 1");
    int compared = 0;
    while (s.step()) {
        const QVariantList &values = sample.value(s.value(0).toLongLong());
        // Each sampled row must have as many values as the engine's columns, compared in column
        // order.
        ASSERT_EQ(values.size(), s.columnCount());
        for (int i = 0; i < s.columnCount(); ++i)
            EXPECT_EQ(values.at(i), s.value(i)) << "colonna " << i;
        ++compared;
    }
    // Every sampled key must have been met by the query, so no sample goes unchecked.
    EXPECT_EQ(compared, sample.size());
}

// Each kind of damage keeps at least 99% of the rows that lie on intact leaf pages, never a row that
// differs from the original, keeps the key sequence above every key, and says how many rows were lost.
TEST(TableRepair, KeepsTheRowsOfIntactLeafPagesWhateverTheDamage)
{
    const Pristine &p = pristine();
    // Leaf page numbers with the keys of the rows on each, from one scan of the pristine file.
    const QMap<quint32, QList<qint64>> leaves = [&] {
        PageReader reader(p.file, Schema::richiedenti());
        QSet<qint64> seen;
        reader.scan([&](qint64 k) { return seen.contains(k); },
                    [&](qint64 k, const QVariantList &, PageReader::Verdict) { seen.insert(k); });
        return reader.leafKeys();
    }();
    // Size of the sound file, used to place the 60% cut.
    const qint64 fileSize = QFileInfo(p.file).size();
    struct Case
    {
        const char *name;
        // Damages the file; returns the pages it made unreadable.
        std::function<QList<quint32>(const QString &)> damage;
        // Whether the damage removes rows: true only when leaf pages are destroyed or cut off.
        bool rowsLost;
    };
    const QList<Case> cases = {
        {"pagina radice",
         [&](const QString &f) {
             // Destroying the root or interior pages leaves every leaf readable, so no row may be
             // lost.
             overwrite(f, {p.root}, p.pageSize, false);
             return QList<quint32>{p.root};
         },
         false},
        {"tutte le pagine interne",
         [&](const QString &f) {
             overwrite(f, p.interiorPages, p.pageSize, false);
             return p.interiorPages;
         },
         false},
        {"8 pagine foglia",
         [&](const QString &f) {
             QList<quint32> hit;
             for (int i = 0; i < 8; ++i)
                 hit << p.leafPages.at(i * p.leafPages.size() / 8 + 5);
             overwrite(f, hit.mid(0, 4), p.pageSize, false);
             overwrite(f, hit.mid(4), p.pageSize, true);
             return hit;
         },
         true},
        {"primi 100 byte azzerati",
         [&](const QString &f) {
             // Zeroes the 100-byte file header on page 1; no leaf of the table is touched, so the
             // list of damaged pages is empty.
             QFile file(f);
             file.open(QIODevice::ReadWrite);
             file.write(QByteArray(100, '\0'));
             return QList<quint32>{};
         },
         false},
        {"file tagliato al 60%",
         [&](const QString &f) {
             // A leaf page counts as gone when its end lies past the cut: with 4096-byte pages and
             // a cut at 409600, page 100 ends exactly at the cut and stays, page 101 is gone.
             const qint64 cut = fileSize * 6 / 10;
             QFile::resize(f, cut);
             QList<quint32> gone;
             for (quint32 page : leaves.keys()) {
                 if (qint64(page) * p.pageSize > cut)
                     gone << page;
             }
             return gone;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath("RICHIEDENTI.DAT");
        ASSERT_TRUE(QFile::copy(p.file, file));
        // Each case starts from its own fresh copy, so one damage never adds to another.
        const QList<quint32> damaged = c.damage(file);
        QSet<qint64> intact;
        // Keys of the rows on every leaf page the case did not damage.
        for (auto it = leaves.begin(); it != leaves.end(); ++it) {
            if (!damaged.contains(it.key()))
                intact.unite(QSet<qint64>(it.value().begin(), it.value().end()));
        }

        // The repair rewrites the file in place.
        const TableRepair::Result r = TableRepair::repair(file);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_FALSE(r.keptOriginal.isEmpty());
        const QSet<qint64> kept = keysOf(file);
        EXPECT_EQ(r.rowsRecovered, kept.size());
        const qint64 keptIntact = QSet<qint64>(kept).intersect(intact).size();
        // At least 99% of the intact rows: with 29,000 intact, 28,710 must be kept.
        EXPECT_GE(keptIntact * 100, intact.size() * 99) << keptIntact << " di " << intact.size();

        SingleFileDatabase db(file, SingleFileDatabase::Open);
        Connection &conn = db.connection();
        // With the original attached, EXCEPT counts rows of the repaired table that match no
        // original row exactly.
        conn.exec("ATTACH DATABASE ? AS originale", {p.file});
        EXPECT_EQ(conn.scalar("SELECT count(*) FROM (SELECT * FROM main.RICHIEDENTI EXCEPT "
                              "SELECT * FROM originale.RICHIEDENTI)")
                      .toInt(),
                  0)
            << "righe alterate";
        // The rebuilt file must pass the engine's full check, carry this program's layout version
        // and keep the key sequence at or above every original key.
        EXPECT_EQ(conn.scalar("PRAGMA main.integrity_check").toString(), "ok");
        EXPECT_EQ(conn.scalar("PRAGMA main.user_version").toInt(), Schema::Version);
        EXPECT_GE(conn.scalar("SELECT seq FROM main.sqlite_sequence WHERE name = 'RICHIEDENTI'").toLongLong(), p.maxKey);

        const qint64 lost = p.rows - kept.size();
        if (c.rowsLost) {
            EXPECT_GT(lost, 0);
            // The estimate may be off by a tenth of the rows lost plus 5: with 300 lost, by up to
            // 35.
            EXPECT_NEAR(double(r.rowsMissing), double(lost), lost * 0.1 + 5);
        } else {
            EXPECT_EQ(lost, 0);
            EXPECT_EQ(r.rowsMissing, 0);
        }
        std::cout << "[ riparazione ] " << c.name << ": " << keptIntact << " di " << intact.size() << " righe su pagine integre, "
                  << kept.size() << " righe in tutto su " << p.rows << ", stima delle mancanti " << r.rowsMissing << std::endl;
    }
}

// Rows deleted before the damage stay deleted: their pages are on the freelist (skipped when the header
// tells where it is) or, as the program deletes, cleared.
TEST(TableRepair, DeletedRowsNeverComeBack)
{
    const Pristine &p = pristine();
    // Each deletion mode gets its own copy and repair.
    for (const bool clearedOnDelete : {false, true}) {
        SCOPED_TRACE(clearedOnDelete ? "cancellazione sicura, intestazione azzerata" : "pagine libere intatte");
        QTemporaryDir dir;
        const QString file = dir.filePath("RICHIEDENTI.DAT");
        ASSERT_TRUE(QFile::copy(p.file, file));
        {
            SingleFileDatabase db(file, SingleFileDatabase::Open);
            // With secure_delete off, the deleted rows stay readable on the freelist pages; the
            // other run keeps the connection's own setting.
            if (!clearedOnDelete)
                db.connection().exec("PRAGMA secure_delete = OFF");
            // Deleting 3000 rows must free more than 30 pages, so the freelist holds whole former
            // leaf pages.
            db.connection().exec("DELETE FROM RICHIEDENTI WHERE ID_RICHIEDENTE BETWEEN 5001 AND 8000");
            ASSERT_GT(db.connection().scalar("PRAGMA freelist_count").toInt(), 30);
        }
        // The keys left after the deletion are the ones the repair must give back, no more.
        const QSet<qint64> before = keysOf(file);
        // Zeroing the header hides where the freelist is; the other run keeps the header and
        // destroys the root page instead.
        if (clearedOnDelete) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.write(QByteArray(100, '\0'));
        } else {
            overwrite(file, {p.root}, p.pageSize, false);
        }
        const TableRepair::Result r = TableRepair::repair(file);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        const QSet<qint64> after = keysOf(file);
        EXPECT_TRUE(after == before) << after.size() << " righe invece di " << before.size();
        EXPECT_EQ(r.rowsMissing, 0);
    }
}

// Records that spill onto overflow pages come back whole, with texts of several bytes per character, empty
// and missing values; a record whose overflow page is damaged is not kept, and is counted as lost.
TEST(TableRepair, RebuildsRecordsThatSpillOntoOverflowPages)
{
    ScriptedUi sui;
    ProgramFolder folder;
    QTemporaryDir dir;
    const QString original = dir.filePath("DENUNCE.DAT");
    {
        SingleFileDatabase db(folder.dataPath() + "DENUNCE.DAT", SingleFileDatabase::Open);
        Connection &c = db.connection();
        for (int i = 1; i <= 60; ++i) {
            // Each repeat of "€è" takes 5 bytes in UTF-8, so row 1's name is 350 bytes plus "1"
            // and row 60's about 21,000 bytes, long enough to spill onto overflow pages.
            const QString name = QString::fromUtf8("€è").repeated(i * 70) + QString::number(i);
            c.exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, DESCRIZIONE, DATA_CREAZIONE, STATO, NOME_FILE) VALUES (?,?,?,?,?,?)",
                   {2000 + i, i, i % 3 ? QVariant(QString("COMUNICAZIONE %1").arg(i)) : QVariant(), "2020-02-29", i % 2 ? "A" : "", name});
        }
    }
    ASSERT_TRUE(QFile::copy(folder.dataPath() + "DENUNCE.DAT", original));
    quint32 root = 0;
    QList<quint32> overflow;
    {
        SingleFileDatabase db(original, SingleFileDatabase::ReadOnly);
        root = db.connection().scalar("SELECT rootpage FROM sqlite_master WHERE name = 'DENUNCE'").toUInt();
        Statement s(db.connection(), "SELECT pageno FROM dbstat WHERE name = 'DENUNCE' AND pagetype = 'overflow' ORDER BY pageno");
        while (s.step())
            overflow << s.value(0).toUInt();
        // More than 20 overflow pages, so one taken from the middle belongs to a spilled record.
        ASSERT_GT(overflow.size(), 20);
    }
    struct Case
    {
        const char *what;
        quint32 page;
        qint64 recovered, missing;
    };
    // Destroying the root keeps all 60 rows; destroying one overflow page loses exactly one
    // record.
    for (const Case &c : {Case{"pagina radice", root, 60, 0}, Case{"una pagina di overflow", overflow.at(overflow.size() / 2), 59, 1}}) {
        SCOPED_TRACE(c.what);
        const QString file = folder.dataPath() + "DENUNCE.DAT";
        // The file is removed and copied back from the original so each case starts undamaged.
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(original, file));
        overwrite(file, {c.page}, Schema::PageSize, false);

        const TableRepair::Result r = TableRepair::repair(file);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.rowsRecovered, c.recovered);
        EXPECT_EQ(r.rowsMissing, c.missing);
        SingleFileDatabase db(file, SingleFileDatabase::Open);
        db.connection().exec("ATTACH DATABASE ? AS originale", {original});
        // INTERSECT counts rows identical to an original row, so a record rebuilt with wrong bytes
        // is not counted.
        EXPECT_EQ(
            db.connection().scalar("SELECT count(*) FROM (SELECT * FROM main.DENUNCE INTERSECT SELECT * FROM originale.DENUNCE)").toInt(),
            c.recovered);
    }
}

// The indexes of the rebuilt table are laid out from its rows apart from the engine: walked in their own
// order they give the rows in the order the engine sorts them (NULL, then numbers by value, then texts byte
// by byte, equal values by rowid), and the engine's full check finds each row in each of them.
TEST(TableRepair, RebuiltIndexesHoldTheRowsInTheEnginesOrder)
{
    ScriptedUi sui;
    const QVariant null;
    // Texts chosen to test the byte order: NULL, empty, prefixes of one another, a trailing space,
    // multibyte characters, lower case after upper, and "ABCDEFG" twice so equal values fall back
    // on rowid.
    const QVariantList texts = {null,
                                "",
                                "A",
                                "AB",
                                "AB ",
                                "ABCDEFG",
                                "ABCDEFGH",
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                QString::fromUtf8("ÀB"),
                                QString::fromUtf8("€"),
                                "a",
                                "ZZ",
                                "ABCDEFG"};
    // Integers on each side of the limits of integer storage widths, and both ends of the 64-bit
    // range.
    const QVariantList numbers = {null,
                                  qint64(-9223372036854775807LL - 1),
                                  -129,
                                  -1,
                                  0,
                                  1,
                                  2,
                                  127,
                                  128,
                                  32768,
                                  8388608,
                                  2147483648LL,
                                  140737488355328LL,
                                  9223372036854775807LL};
    struct Case
    {
        const char *table;
        const char *insert;
        std::function<QVariantList(int)> row;
    };
    const QList<Case> cases = {
        {"RICHIEDENTI", "INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, DENOMINAZIONE) VALUES (?,?,?,?,?)",
         [&](int i) {
             // TIPO_RICHIEDENTE cycles P, A and NULL; the other columns step through the texts at
             // different rates so the indexed columns combine in many ways.
             return QVariantList{i % 3 == 0   ? QVariant("P")
                                 : i % 3 == 1 ? QVariant("A")
                                              : null,
                                 texts.at(i % 5), texts.at(i % texts.size()), texts.at(i / 7 % texts.size()),
                                 texts.at(i / 3 % texts.size())};
         }},
        {"DENUNCE", "INSERT INTO DENUNCE (ANNO, PROGRESSIVO, STATO) VALUES (?,?,?)",
         [&](int i) {
             // ANNO cycles the numbers, PROGRESSIVO is the row number and STATO steps through the
             // texts.
             return QVariantList{numbers.at(i % numbers.size()), i, texts.at(i / 5 % texts.size())};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        ProgramFolder folder;
        const QString file = folder.dataPath() + c.table + ".DAT";
        // The table's definition is found from the file name; its indexes are checked below.
        const TableDef &def = *Schema::find(QFileInfo(file).fileName());
        QList<quint32> leaves;
        {
            SingleFileDatabase db(file, SingleFileDatabase::Open);
            Connection &conn = db.connection();
            Transaction tr(conn);
            for (int i = 0; i < 4000; ++i)
                conn.exec(c.insert, c.row(i));
            // The 4000 rows are committed in one transaction before the leaf pages are listed.
            tr.commit();
            Statement s(conn, QString("SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype = 'leaf' ORDER BY pageno").arg(c.table));
            while (s.step())
                leaves << s.value(0).toUInt();
        }
        // More than four leaves, so the middle one is a leaf of a tree with a root above it.
        ASSERT_GT(leaves.size(), 4);
        // Destroying one leaf in the middle makes the repair rebuild the table and its indexes
        // from the rows it finds.
        overwrite(file, {leaves.at(leaves.size() / 2)}, Schema::PageSize, false);

        const TableRepair::Result r = TableRepair::repair(file);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        SingleFileDatabase db(file, SingleFileDatabase::Open);
        Connection &conn = db.connection();
        EXPECT_EQ(conn.scalar("PRAGMA integrity_check").toString(), "ok");
        for (const IndexDef &index : def.indexes) {
            SCOPED_TRACE(index.name.toStdString());
            // A partial index is compared only over the rows its WHERE selects.
            const QString where = index.where.isEmpty() ? QString() : " WHERE " + index.where;
            auto rowids = [&](const QString &sql) {
                QList<qint64> out;
                Statement s(conn, sql);
                while (s.step())
                    out << s.value(0).toLongLong();
                return out;
            };
            // INDEXED BY walks the rebuilt index; NOT INDEXED makes the engine sort the rows
            // itself, by the index columns then rowid.
            const QList<qint64> walked = rowids(QString("SELECT rowid FROM %1 INDEXED BY %2%3").arg(c.table, index.name, where));
            const QList<qint64> sorted = rowids(
                QString("SELECT rowid FROM %1 NOT INDEXED%2 ORDER BY %3, rowid").arg(c.table, where, index.columns));
            EXPECT_EQ(walked, sorted);
            // A full index must hold more than 3000 of the 4000 rows, so passing never comes from
            // an almost empty index.
            if (index.where.isEmpty()) {
                EXPECT_GT(walked.size(), 3000);
            }
        }
    }
}

// The rebuilt table has this program's layout and says so: a COMUNI.DAT of layout 2 (without ATTIVO) comes
// back with the column filled as an upgrade fills it, and opens without being upgraded again. A file of a
// later layout is left as it is.
TEST(TableRepair, TheRebuiltTableHasThisProgramsLayout)
{
    ScriptedUi sui;
    ProgramFolder folder;
    const QString file = folder.dataPath() + "COMUNI.DAT";
    const QString delivered = folder.dataPath() + "COMUNI.consegnato";
    // The delivered file is renamed out of the way and becomes the source for a layout-2 table
    // made under the original name.
    ASSERT_TRUE(QFile::rename(file, delivered));
    qint64 rows = 0;
    {
        SingleFileDatabase db(file, SingleFileDatabase::Create);
        Connection &c = db.connection();
        // Creates COMUNI as layout 2, copies every delivered row into it and marks the file with
        // user_version 2.
        c.exec(Schema::comuni().createSql(2));
        c.exec("ATTACH DATABASE ? AS consegnato", {delivered});
        c.exec("INSERT INTO main.COMUNI (CODICE, NOME, PROV, CAP, ID) SELECT CODICE, NOME, PROV, CAP, ID FROM consegnato.COMUNI");
        c.exec("PRAGMA main.user_version = 2");
        rows = c.scalar("SELECT count(*) FROM main.COMUNI").toLongLong();
        ASSERT_GT(rows, 5000);
    }
    // The root page number, read as bytes and turned into a page number when used.
    const QByteArray root = [&] {
        SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
        return db.connection().scalar("SELECT rootpage FROM sqlite_master WHERE name = 'COMUNI'").toByteArray();
    }();
    overwrite(file, {root.toUInt()}, Schema::PageSize, false);

    // The repair must keep every row and write them in this program's layout.
    const TableRepair::Result r = TableRepair::repair(file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.rowsRecovered, rows);
    {
        SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
        Connection &c = db.connection();
        EXPECT_EQ(c.scalar("PRAGMA user_version").toInt(), Schema::Version);
        c.exec("ATTACH DATABASE ? AS consegnato", {delivered});
        // Every rebuilt row must equal a delivered row, so the added column holds what the
        // delivered file holds.
        EXPECT_EQ(c.scalar("SELECT count(*) FROM (SELECT * FROM main.COMUNI EXCEPT SELECT * FROM consegnato.COMUNI)").toInt(), 0);
    }
    {
        // Opening the folder must find the current version and show no message, so no second
        // upgrade runs.
        Tdm data(folder.path(), false);
        EXPECT_EQ(data.Database1.schemaVersion(Schema::comuni()), Schema::Version);
        EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join("|").toStdString();
    }

    {
        SingleFileDatabase db(file, SingleFileDatabase::Open);
        // Marks the file one version above this program's.
        db.connection().exec(QStringLiteral("PRAGMA user_version = %1").arg(Schema::Version + 1));
    }
    overwrite(file, {root.toUInt()}, Schema::PageSize, false);
    // The file's bytes and the folder listing are taken before the refused repair, to show it
    // changed and added nothing.
    const QByteArray before = bytesOf(file);
    const QStringList files = QDir(folder.dataPath()).entryList(QDir::Files);
    const TableRepair::Result newer = TableRepair::repair(file);
    EXPECT_FALSE(newer.ok);
    EXPECT_TRUE(newer.error.contains("versione più recente del programma")) << newer.error.toStdString();
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_EQ(QDir(folder.dataPath()).entryList(QDir::Files), files);
}

// A table whose rows all lie on its root page, with its index damaged: the page comes back as it was.
TEST(TableRepair, ATableOnASinglePageComesBackWhole)
{
    ScriptedUi sui;
    ProgramFolder folder;
    const QString file = folder.dataPath() + "PROVVEDIMENTI.DAT";
    const QString original = folder.dataPath() + "PROVVEDIMENTI.originale";
    ASSERT_TRUE(QFile::copy(file, original));
    quint32 index = 0;
    {
        SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
        Connection &c = db.connection();
        // dbstat lists a single page for the table, so all its rows lie on the root.
        ASSERT_EQ(c.scalar("SELECT count(*) FROM dbstat WHERE name = 'PROVVEDIMENTI'").toInt(), 1);
        // The root of the index is destroyed, not the table's.
        index = c.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'PROVVEDIMENTI_CODICE_IDX'").toUInt();
    }
    overwrite(file, {index}, Schema::PageSize, false);

    const TableRepair::Result r = TableRepair::repair(file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // complete() must be true: no rows lost and none to check.
    EXPECT_TRUE(r.complete());
    SingleFileDatabase db(file, SingleFileDatabase::Open);
    Connection &c = db.connection();
    EXPECT_EQ(c.scalar("PRAGMA integrity_check").toString(), "ok");
    c.exec("ATTACH DATABASE ? AS originale", {original});
    EXPECT_EQ(c.scalar("SELECT count(*) FROM main.PROVVEDIMENTI").toInt(),
              c.scalar("SELECT count(*) FROM originale.PROVVEDIMENTI").toInt());
    // Comparing rowid as well as the columns shows the rows came back under the same rowids.
    EXPECT_EQ(c.scalar("SELECT count(*) FROM (SELECT rowid, * FROM main.PROVVEDIMENTI EXCEPT SELECT rowid, * FROM originale.PROVVEDIMENTI)")
                  .toInt(),
              0);
    // The rebuilt table still fits on one page.
    EXPECT_EQ(c.scalar("SELECT count(*) FROM main.dbstat WHERE name = 'PROVVEDIMENTI'").toInt(), 1);
}

TEST(TableRepair, KeepsOnlyRowsThatFitTheTable)
{
    // The rows below follow this column order.
    const TableDef &t = Schema::denunce(); // ID_DENUNCIA, ANNO, PROGRESSIVO, DESCRIZIONE, DATA_CREAZIONE, STATO, NOME_FILE
    const QVariant n;
    // Builds a row with key 7, PROGRESSIVO 1, STATO "A" and NOME_FILE NULL, leaving ANNO,
    // DESCRIZIONE and DATA_CREAZIONE to the case.
    auto row = [&](QVariant anno, QVariant descrizione, QVariant data) {
        return QVariantList{qlonglong(7), anno, qlonglong(1), descrizione, data, "A", n};
    };
    struct Case
    {
        const char *what;
        qint64 key;
        QVariantList values;
        bool fits;
    };
    // Two rows the program could write, then rows that each break one rule: key unlike the first
    // column, NULL key, a column short, wrong or decimal types, bad text, and dates not in
    // YYYY-MM-DD form or impossible (2021 has no 29 February).
    const QList<Case> cases = {
        {"valori scritti dal programma", 7, row(qlonglong(2020), QString::fromUtf8("ÀÈ € ‘x’"), "2020-02-29"), true},
        {"valori mancanti", 7, row(n, n, n), true},
        {"chiave diversa dalla riga", 8, row(qlonglong(2020), "X", n), false},
        {"chiave mancante", 7, QVariantList{n, qlonglong(2020), qlonglong(1), n, n, n, n}, false},
        {"una colonna in meno", 7, row(qlonglong(2020), "X", n).mid(0, 6), false},
        {"testo in una colonna intera", 7, row("2020", "X", n), false},
        {"numero in una colonna di testo", 7, row(qlonglong(2020), qlonglong(5), n), false},
        {"numero decimale", 7, row(2020.5, "X", n), false},
        {"byte non UTF-8", 7, row(qlonglong(2020), QString::fromUtf8("A\xC3\x28"), n), false},
        {"carattere fuori da Windows-1252", 7, row(qlonglong(2020), QString::fromUtf8("Ā"), n), false},
        {"carattere di controllo", 7, row(qlonglong(2020), QString::fromLatin1("A\x01", 2), n), false},
        {"data impossibile", 7, row(qlonglong(2020), "X", "2021-02-29"), false},
        {"data in altro formato", 7, row(qlonglong(2020), "X", "29/02/2020"), false},
        {"data con altro testo", 7, row(qlonglong(2020), "X", "2020-02-29 "), false},
    };
    // key is the rowid the row was found under; it must equal the first value.
    for (const Case &c : cases)
        EXPECT_EQ(rowFitsTable(t, c.key, c.values), c.fits) << c.what;
}

namespace {

// The original table's leaf pages and the keys of their rows.
const QMap<quint32, QList<qint64>> &pristineLeaves()
{
    // Scanned once and shared by judge and the damage report.
    static const QMap<quint32, QList<qint64>> leaves = [] {
        PageReader reader(pristine().file, Schema::richiedenti());
        QSet<qint64> seen;
        reader.scan([&](qint64 k) { return seen.contains(k); },
                    [&](qint64 k, const QVariantList &, PageReader::Verdict) { seen.insert(k); });
        return reader.leafKeys();
    }();
    return leaves;
}

// Flips flips single bits at positions drawn from seed, so a seed always gives the same damage;
// the same bit may be hit twice and flipped back. The whole file is read, changed and written back
// from offset 0.
void flipBits(const QString &file, quint32 seed, int flips)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    QRandomGenerator rng(seed);
    for (int i = 0; i < flips; ++i)
        bytes[rng.bounded(bytes.size())] ^= char(1 << rng.bounded(8));
    f.seek(0);
    f.write(bytes);
}

// A repaired copy of the pristine table against the original.
struct Outcome
{
    qint64 intact = 0;       // rows on leaf pages the damage left as they were
    qint64 keptIntact = 0;   // of those, rows kept
    QSet<qint64> altered;    // kept rows whose contents differ from the original's row of that number
    int another = 0;         // kept rows holding the codice fiscale of another number's row
    int invented = 0;        // kept numbers the original never had
    QSet<qint64> listedKept; // rows kept and listed for checking
    qint64 missing = 0;      // original rows not kept
};

// Sets the repaired file against the pristine one: intact pages are found by comparing their bytes
// in the damaged copy with the original, so it works for any damage, not only a listed set of
// pages.
Outcome judge(const QString &repaired, const QByteArray &damagedBytes, const TableRepair::Result &r)
{
    const Pristine &p = pristine();
    const QByteArray original = bytesOf(p.file);
    Outcome o;
    QSet<qint64> intact;
    const QMap<quint32, QList<qint64>> &leaves = pristineLeaves();
    for (auto it = leaves.begin(); it != leaves.end(); ++it) {
        // Offset of the leaf page; for a truncated copy mid returns fewer bytes, so a page cut off
        // never counts as intact.
        const qint64 at = qint64(it.key() - 1) * p.pageSize;
        if (damagedBytes.mid(at, p.pageSize) == original.mid(at, p.pageSize))
            intact.unite(QSet<qint64>(it.value().begin(), it.value().end()));
    }
    // The check list is read only when the repair wrote one.
    if (!r.checkList.isEmpty()) {
        for (const QByteArray &line : bytesOf(r.checkList).split('\n')) {
            // Lines starting "ripresa" name a kept row; the second field after ';' is its key.
            if (line.startsWith("ripresa"))
                o.listedKept.insert(line.split(';').value(1).toLongLong());
        }
    }
    SingleFileDatabase db(repaired, SingleFileDatabase::Open);
    Connection &conn = db.connection();
    conn.exec("ATTACH DATABASE ? AS originale", {p.file});
    // EXCEPT finds repaired rows that match no original row exactly; their keys are the altered
    // rows.
    Statement s(conn, "SELECT ID_RICHIEDENTE FROM (SELECT * FROM main.RICHIEDENTI EXCEPT SELECT * FROM originale.RICHIEDENTI)");
    while (s.step())
        o.altered.insert(s.value(0).toLongLong());
    o.invented = conn.scalar("SELECT count(*) FROM main.RICHIEDENTI WHERE ID_RICHIEDENTE NOT IN "
                             "(SELECT ID_RICHIEDENTE FROM originale.RICHIEDENTI)")
                     .toInt();
    // A non-empty PERS_CF that the original holds under a different ID_RICHIEDENTE means the row
    // came back under another number.
    o.another = conn.scalar("SELECT count(*) FROM main.RICHIEDENTI m WHERE COALESCE(m.PERS_CF, '') <> '' AND EXISTS "
                            "(SELECT 1 FROM originale.RICHIEDENTI o WHERE o.PERS_CF = m.PERS_CF AND "
                            "o.ID_RICHIEDENTE <> m.ID_RICHIEDENTE)")
                    .toInt();
    const QSet<qint64> kept = keysOf(repaired);
    o.intact = intact.size();
    o.keptIntact = QSet<qint64>(kept).intersect(intact).size();
    // Kept keys the original never had are left out, so missing counts only original rows.
    o.missing = p.rows - QSet<qint64>(kept).intersect(keysOf(p.file)).size();
    return o;
}

} // namespace

// 1,000 bits flipped at random over the file: no row comes back under another applicant's number or
// under a number the original never had, every row of an untouched page comes back, and every row that
// comes back altered is listed for checking, as the log says.
TEST(TableRepair, BitFlipsNeverPutARowUnderAnotherNumberAndEveryAlteredRowIsListed)
{
    const Pristine &p = pristine();
    // Two fixed seeds, so any failure repeats on the next run.
    for (const quint32 seed : {4u, 7u}) {
        SCOPED_TRACE(seed);
        QTemporaryDir dir;
        const QString file = dir.filePath("RICHIEDENTI.DAT");
        ASSERT_TRUE(QFile::copy(p.file, file));
        flipBits(file, seed, 1000);
        const QByteArray damaged = bytesOf(file);
        const TableRepair::Result r = TableRepair::repair(file);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        const Outcome o = judge(file, damaged, r);
        EXPECT_EQ(o.invented, 0);
        EXPECT_EQ(o.another, 0);
        // Every row on a page the flips missed must be kept.
        EXPECT_EQ(o.keptIntact, o.intact);
        // Every altered row must be on the check list; the count in the message is of those left
        // off.
        EXPECT_TRUE(QSet<qint64>(o.altered).subtract(o.listedKept).isEmpty()) << QSet<qint64>(o.altered).subtract(o.listedKept).size();
        // The count in the result must match the rows listed as kept.
        EXPECT_EQ(o.listedKept.size(), r.rowsToCheck);
        // The log says how many, where the list is, and names the first of them.
        const QStringList lines = TableRepair::outcomeLines(r);
        // The log line gives the total of rows to check and rows set aside, written with Italian
        // grouping, so 1234 appears as "1.234".
        if (r.rowsToCheck + r.rowsSetAside > 0) {
            EXPECT_TRUE(
                lines.contains(QString("Righe da verificare: %1").arg(QLocale(QLocale::Italian).toString(r.rowsToCheck + r.rowsSetAside))))
                << lines.join('|').toStdString();
            EXPECT_TRUE(QFileInfo::exists(r.checkList));
            // The check list is named after the damaged file.
            EXPECT_TRUE(QFileInfo(r.checkList).fileName().startsWith("RICHIEDENTI.DAT.danneggiato-"));
            EXPECT_FALSE(r.complete());
        }
    }
}

// The figures of each kind of damage, printed rather than checked (run by hand: it takes a minute):
// rows kept of those on pages the damage left untouched, rows kept with altered contents (among them
// rows under another applicant's number, and numbers the original never had), rows listed for checking,
// and altered rows kept without being listed.
TEST(TableRepair, DISABLED_DamageReport)
{
    // Prints one tab-separated line of figures per kind of damage, checking only that each repair
    // succeeds.
    const Pristine &p = pristine();
    const QMap<quint32, QList<qint64>> &leaves = pristineLeaves();
    const qint64 size = QFileInfo(p.file).size();
    // n leaf pages spread over the table, starting from the fourth leaf (index 3) of each n-th
    // part.
    auto spread = [&](int n) {
        QList<quint32> hit;
        for (int i = 0; i < n; ++i)
            hit << leaves.keys().at(i * leaves.size() / n + 3);
        return hit;
    };
    struct Case
    {
        QString name;
        std::function<void(const QString &)> damage;
    };
    QList<Case> cases = {
        {"pagina radice", [&](const QString &f) { overwrite(f, {p.root}, p.pageSize, false); }},
        {"8 pagine foglia", [&](const QString &f) { overwrite(f, spread(8), p.pageSize, false); }},
        {"64 pagine foglia", [&](const QString &f) { overwrite(f, spread(64), p.pageSize, false); }},
        {"primi 100 byte",
         [&](const QString &f) {
             QFile file(f);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.write(QByteArray(100, '\0'));
         }},
        {"taglio al 60%", [&](const QString &f) { QFile::resize(f, size * 6 / 10); }},
    };
    // Adds seven bit-flip runs, seeds 1 to 7.
    for (quint32 seed = 1; seed <= 7; ++seed)
        cases << Case{QString("1000 bit invertiti, seme %1").arg(seed), [=](const QString &f) { flipBits(f, seed, 1000); }};
    std::cout << "danno\tintegre tenute/integre\talterate\tdi cui sotto il numero di un altro\tinventate\tda verificare\t"
                 "alterate non elencate\tmancanti\n";
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath("RICHIEDENTI.DAT");
        ASSERT_TRUE(QFile::copy(p.file, file));
        c.damage(file);
        const QByteArray damaged = bytesOf(file);
        const TableRepair::Result r = TableRepair::repair(file);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        const Outcome o = judge(file, damaged, r);
        // Columns: intact rows kept of intact, altered, under another number, invented, rows to
        // check with those not taken back, altered rows left off the list, missing.
        std::cout << c.name.toStdString() << '\t' << o.keptIntact << '/' << o.intact << '\t' << o.altered.size() << '\t' << o.another
                  << '\t' << o.invented << '\t' << r.rowsToCheck + r.rowsSetAside << " (" << r.rowsSetAside << " non riprese)\t"
                  << QSet<qint64>(o.altered).subtract(o.listedKept).size() << '\t' << o.missing << std::endl;
    }
}
