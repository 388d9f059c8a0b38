/*
 * Checks the table files the program folder starts with: one table per file, its columns in order
 * and its named indexes. It also checks what opening the folder through Tdm does to files of other
 * layouts. Files of version 0 reach Schema::Version with every row kept, the newer indexes present
 * and a checksum on every page. An index whose definition changed is made anew, and a file of a
 * later version is neither opened nor changed. The helpers read each file on its own read-only
 * connection or as raw bytes, so they see only what is on disk once Tdm's block has closed.
 */
#include "data/Database.h"
#include "data/PageChecksum.h"
#include "data/Schema.h"
#include "data/Tdm.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TableRows.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

QStringList columnsOf(const QString &file, const QString &table)
{
    SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
    // Field 1 of each table_info row is the column name, and the rows come in declared order.
    Statement s(db.connection(), QStringLiteral("PRAGMA table_info(%1)").arg(table));
    QStringList cols;
    while (s.step())
        cols << s.value(1).toString();
    return cols;
}

QStringList indexesOf(const QString &file, const QString &table)
{
    SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
    // This also lists the engine's own sqlite_autoindex entries, which the first-layout test
    // filters out.
    Statement s(db.connection(), QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=?"));
    s.bind(1, table);
    QStringList out;
    while (s.step())
        out << s.value(0).toString();
    return out;
}

} // namespace

TEST(Schema, TableFilesHoldTheColumnsInOrderAndTheNamedIndexes)
{
    ProgramFolder folder;
    struct Case
    {
        QString file, table;
        QStringList columns, indexes;
    } cases[] = {
        {"DENUNCE.DAT", "DENUNCE", {"ID_DENUNCIA", "ANNO", "PROGRESSIVO", "DESCRIZIONE", "DATA_CREAZIONE", "STATO", "NOME_FILE"}, {}},
        {"RICHIESTE.DAT",
         "RICHIESTE",
         {"ID_RICHIESTA", "ID_RICHIEDENTE", "DATA_INIZIO", "DATA_FINE", "DATA_CREAZIONE", "NUM_TRASM", "ID_DENUNCIA", "CODICE", "NUMERO",
          "PADRE"},
         {"DENUNCIA_IDX"}},
        {"RICHIEDENTI.DAT",
         "RICHIEDENTI",
         {"ID_RICHIEDENTE", "TIPO_RICHIEDENTE", "PERS_CF", "PERS_COGNOME", "PERS_NOME", "PERS_SESSO", "PERS_DNASCITA", "ID_COMUNE",
          "DENOMINAZIONE", "ID_COMUNE_SEDE", "BELFIORE", "PROV", "PROV_SEDE"},
         {}},
        {"COMUNI.DAT", "COMUNI", {"CODICE", "NOME", "PROV", "CAP", "ID", "ATTIVO"}, {"ttCOMUNIIndex1", "idx_nome"}},
        {"PROVVEDIMENTI.DAT", "PROVVEDIMENTI", {"CODICE", "DESCRIZIONE"}, {}},
    };
    for (const Case &c : cases) {
        const QString file = folder.dataPath() + c.file;
        EXPECT_EQ(columnsOf(file, c.table), c.columns) << c.file.toStdString();
        const QStringList idx = indexesOf(file, c.table);
        // Only the listed indexes must exist; others may be present as well.
        for (const QString &name : c.indexes)
            EXPECT_TRUE(idx.contains(name)) << c.file.toStdString() << " lacks " << name.toStdString();
        // One table per file, named as the file.
        SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
        // group_concat of every non-internal table: a second table would show up as a comma-joined
        // list instead of the single name.
        EXPECT_EQ(db.connection()
                      .scalar("SELECT group_concat(name) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")
                      .toString(),
                  c.table);
    }
    // The register's prefix searches and lookups have indexes.
    const QStringList reg = indexesOf(folder.dataPath() + "RICHIEDENTI.DAT", "RICHIEDENTI");
    // Counted rather than named, so the check passes with any three or more indexes on the
    // register.
    EXPECT_GE(reg.size(), 3);
}

TEST(Schema, ReferenceTablesAreFilledAndWorkingTablesEmpty)
{
    ProgramFolder folder;
    SingleFileDatabase comuni(folder.dataPath() + "COMUNI.DAT", SingleFileDatabase::ReadOnly);
    // The delivered municipalities list is in place, while the register below starts empty.
    EXPECT_EQ(comuni.connection().scalar("SELECT count(*) FROM COMUNI").toInt(), 13644);
    EXPECT_EQ(comuni.connection().scalar("SELECT NOME FROM COMUNI WHERE CODICE='H501' AND PROV='RM'").toString(), "ROMA");
    SingleFileDatabase prov(folder.dataPath() + "PROVVEDIMENTI.DAT", SingleFileDatabase::ReadOnly);
    EXPECT_GT(prov.connection().scalar("SELECT count(*) FROM PROVVEDIMENTI").toInt(), 0);
    SingleFileDatabase rich(folder.dataPath() + "RICHIEDENTI.DAT", SingleFileDatabase::ReadOnly);
    EXPECT_EQ(rich.connection().scalar("SELECT count(*) FROM RICHIEDENTI").toInt(), 0);
}

namespace {

// Every row of a table file, each value with its type as SQLite stores it.
// The rows with the columns of the given layout version.
QStringList rowsOf(const QString &file, const TableDef &table, int version = Schema::Version)
{
    SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
    QStringList quoted;
    // Only fields whose since is at most version are selected, so version 0 reads the first
    // layout's columns and rows can be compared across an upgrade that adds columns.
    for (const FieldDef &f : table.fields) {
        if (f.since <= version)
            quoted << QStringLiteral("quote(%1)").arg(f.name);
    }
    // quote() writes text in quotes, NULL bare and numbers unquoted, so a value whose stored type
    // changed no longer compares equal.
    Statement s(db.connection(), QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(quoted.join(" || '|' || "), table.name));
    QStringList out;
    while (s.step())
        out << s.value(0).toString();
    return out;
}

// Pages of the file whose reserved bytes do not hold their checksum; -1 when the file has none reserved.
int pagesWithoutChecksum(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.readAll();
    // Byte 20 of the SQLite header holds the reserved bytes per page; a file shorter than the
    // 100-byte header, or one reserving another amount, counts as having no checksums.
    if (bytes.size() < 100 || bytes.at(20) != PageChecksum::Reserved)
        return -1;
    const int pageSize = Schema::PageSize;
    int bad = 0;
    // Only whole pages of Schema::PageSize are checked; a partial page at the end is not counted.
    for (qsizetype at = 0; at + pageSize <= bytes.size(); at += pageSize)
        bad += PageChecksum::matches(reinterpret_cast<const unsigned char *>(bytes.constData() + at), pageSize) ? 0 : 1;
    return bad;
}

int versionOf(const QString &file)
{
    SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
    return db.connection().scalar("PRAGMA user_version").toInt();
}

QByteArray bytesOf(const QString &file)
{
    QFile f(file);
    // Empty when the file cannot be opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(Schema, FilesOfTheFirstLayoutGetTheNewerIndexesAndTheVersionKeepingEveryRow)
{
    ProgramFolder folder;
    // The data folder as the first build laid it out: no version, the register without its name indexes.
    const QStringList firstIndexes = {
        "CREATE INDEX DENUNCE_ANNO_IDX ON DENUNCE (ANNO, STATO)",
        "CREATE INDEX DENUNCIA_IDX ON RICHIESTE (ID_DENUNCIA)",
        "CREATE INDEX RICHIESTE_RICHIEDENTE_IDX ON RICHIESTE (ID_RICHIEDENTE)",
        "CREATE INDEX RICHIEDENTI_CF_IDX ON RICHIEDENTI (PERS_CF)",
        "CREATE INDEX RICHIEDENTI_COGNOME_IDX ON RICHIEDENTI (PERS_COGNOME)",
        "CREATE INDEX RICHIEDENTI_DENOM_IDX ON RICHIEDENTI (DENOMINAZIONE)",
        "CREATE UNIQUE INDEX ttCOMUNIIndex1 ON COMUNI (ID)",
        "CREATE INDEX idx_nome ON COMUNI (NOME)",
        "CREATE INDEX COMUNI_CODICE_IDX ON COMUNI (CODICE)",
        "CREATE INDEX PROVVEDIMENTI_CODICE_IDX ON PROVVEDIMENTI (CODICE)",
    };
    const QHash<QString, QStringList> rows = {
        {"DENUNCE",
         {"INSERT INTO DENUNCE VALUES (1, 2009, 1, 'Comunicazione 2009', '2009-02-01', 'C', 'C:\\Trasmissioni\\A.txt')",
          "INSERT INTO DENUNCE VALUES (2, 2010, 2, NULL, '2010-01-15', 'A', NULL)"}},
        {"RICHIESTE",
         {"INSERT INTO RICHIESTE VALUES (1, 1, '2009-01-01', NULL, '2009-02-01', 1, 1, '01', 'A/12', 0)",
          "INSERT INTO RICHIESTE VALUES (5, 2, '2010-03-01', '2010-12-31', '2010-01-15', 2, 2, '03', '', 1)"}},
        {"RICHIEDENTI",
         {"INSERT INTO RICHIEDENTI VALUES (1, 'P', 'RSSMRA71C05H501Z', 'ROSSI', 'MARIO', 'M', '1971-03-05', 1, NULL, NULL, 'H501', 'RM', "
          "NULL)",
          "INSERT INTO RICHIEDENTI VALUES (2, 'A', '01234567890', NULL, NULL, NULL, NULL, NULL, 'CAFFÈ DELL''ÉPOCA S.N.C.', 2, NULL, NULL, "
          "'MI')"}},
        {"COMUNI",
         {"INSERT INTO COMUNI VALUES ('H501', 'ROMA', 'RM', '00100', 1)", "INSERT INTO COMUNI VALUES ('F205', 'MILANO', 'MI', '20100', 2)",
          "INSERT INTO COMUNI VALUES ('L218', 'TORINO', 'CH', NULL, 3)"}},
        {"PROVVEDIMENTI", {"INSERT INTO PROVVEDIMENTI VALUES ('01', 'Licenza di commercio')"}},
    };
    QHash<QString, QStringList> before;
    for (const TableDef *t : Schema::all()) {
        const QString file = folder.dataPath() + t->fileName;
        // Each file is removed and rebuilt with createSql(0), the first layout, which leaves
        // user_version at 0 as asserted below.
        ASSERT_TRUE(QFile::remove(file));
        SingleFileDatabase db(file, SingleFileDatabase::Create);
        db.connection().exec(t->createSql(0));
        for (const QString &sql : firstIndexes) {
            // The text " ON NAME " selects only this table's statements, since RICHIESTE and
            // RICHIEDENTI differ inside it.
            if (sql.contains(" ON " + t->name + " "))
                db.connection().exec(sql);
        }
        for (const QString &sql : rows.value(t->name))
            db.connection().exec(sql);
    }
    for (const TableDef *t : Schema::all()) {
        const QString file = folder.dataPath() + t->fileName;
        ASSERT_EQ(versionOf(file), 0);
        // Rows are read with the version 0 columns so they can be compared after the upgrade.
        before.insert(t->name, rowsOf(file, *t, 0));
    }
    // The register's name index must be missing beforehand, so its presence afterwards comes from
    // the upgrade.
    ASSERT_FALSE(indexesOf(folder.dataPath() + "RICHIEDENTI.DAT", "RICHIEDENTI").contains("RICHIEDENTI_NOME_IDX"));

    {
        ScriptedUi sui;
        // Opening the folder runs every step up to Schema::Version; no table may stay closed and
        // no message may be raised.
        Tdm data(folder.path(), false);
        for (TableCursor *t : data.tables())
            EXPECT_TRUE(t->isOpen()) << t->fileName().toStdString();
        EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join("|").toStdString();
    }
    for (const TableDef *t : Schema::all()) {
        const QString file = folder.dataPath() + t->fileName;
        EXPECT_EQ(versionOf(file), Schema::Version) << t->fileName.toStdString();
        QStringList wanted;
        for (const IndexDef &i : t->indexes)
            wanted << i.name;
        // The negative lookahead drops sqlite_autoindex names, leaving exactly the program's named
        // indexes to compare with the definition.
        QStringList found = indexesOf(file, t->name).filter(QRegularExpression("^(?!sqlite_autoindex)"));
        std::sort(wanted.begin(), wanted.end());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, wanted) << t->fileName.toStdString();
        // COMUNI becomes the delivered list, its municipalities keeping their IDs (checked below).
        if (t != &Schema::comuni()) {
            // The first layout's columns hold the same values, and the full layout shows no row
            // added or lost.
            EXPECT_EQ(rowsOf(file, *t, 0), before.value(t->name)) << t->fileName.toStdString();
            ASSERT_EQ(rowsOf(file, *t).size(), rows.value(t->name).size());
        }
        SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
        EXPECT_EQ(db.connection().scalar("PRAGMA integrity_check").toString(), "ok");
        // Version 2: every page carries its checksum.
        EXPECT_EQ(pagesWithoutChecksum(file), 0) << t->fileName.toStdString();
    }
    // Version 3: ATTIVO taken from the delivered list, where TORINO (CH) is the former name of Torino di Sangro.
    SingleFileDatabase comuni(folder.dataPath() + "COMUNI.DAT", SingleFileDatabase::ReadOnly);
    // IDs 1 to 3 keep their code, name and province.
    EXPECT_EQ(TableRows::select(comuni.connection(), "SELECT ID, CODICE, NOME, PROV, ATTIVO FROM COMUNI WHERE ID <= 3 ORDER BY ID"),
              QStringList({"1|H501|ROMA|RM|1", "2|F205|MILANO|MI|1", "3|L218|TORINO|CH|0"}));
}

TEST(Schema, AnIndexALaterVersionLaysOutAgainIsMadeAnewKeepingTheRows)
{
    ProgramFolder folder;
    const QString file = folder.dataPath() + "RICHIEDENTI.DAT";
    {
        // The register as version 4 left it: the code's index without the name's columns.
        SingleFileDatabase db(file, SingleFileDatabase::Open);
        Connection &c = db.connection();
        c.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME) VALUES ('P', 'RSSMRA71C05H501Z', 'ROSSI', "
               "'MARIO')");
        c.exec("DROP INDEX RICHIEDENTI_CF_NOMI_IDX");
        // The index is made again with fewer columns than the current definition, as version 4 had
        // it.
        c.exec("CREATE INDEX RICHIEDENTI_CF_NOMI_IDX ON RICHIEDENTI (PERS_CF, PERS_COGNOME, DENOMINAZIONE)");
        c.exec("PRAGMA user_version = 4");
    }
    {
        ScriptedUi sui;
        Tdm data(folder.path(), false);
        ASSERT_TRUE(data.ttRICHIEDENTI->isOpen()) << sui.texts().join("|").toStdString();
    }
    EXPECT_EQ(versionOf(file), Schema::Version);
    SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
    Connection &c = db.connection();
    // The opening dropped the index and made it anew, with the two further columns added.
    EXPECT_EQ(c.scalar("SELECT sql FROM sqlite_master WHERE name = 'RICHIEDENTI_CF_NOMI_IDX'").toString(),
              "CREATE INDEX RICHIEDENTI_CF_NOMI_IDX ON RICHIEDENTI (PERS_CF, PERS_COGNOME, DENOMINAZIONE, TIPO_RICHIEDENTE, PERS_NOME)");
    // INDEXED BY forces the query through the rebuilt index, so the row must be found among its
    // entries and not only in the table.
    EXPECT_EQ(TableRows::select(c, "SELECT PERS_CF, PERS_NOME FROM RICHIEDENTI INDEXED BY RICHIEDENTI_CF_NOMI_IDX WHERE PERS_CF > ''"),
              QStringList{"RSSMRA71C05H501Z|MARIO"});
    EXPECT_EQ(c.scalar("PRAGMA integrity_check").toString(), "ok");
}

TEST(Schema, AFileOfANewerVersionIsNeitherOpenedNorChanged)
{
    ProgramFolder folder;
    const QString file = folder.dataPath() + "RICHIESTE.DAT";
    {
        SingleFileDatabase db(file, SingleFileDatabase::Open);
        db.connection().exec("INSERT INTO RICHIESTE (ID_RICHIEDENTE, CODICE) VALUES (1, '01')");
        // One above the highest version this program knows.
        db.connection().exec(QStringLiteral("PRAGMA user_version = %1").arg(Schema::Version + 1));
        // A later layout: an index this program does not know, a version it does not know.
        db.connection().exec("DROP INDEX DENUNCIA_IDX");
    }
    // Raw bytes, to prove the opening wrote nothing at all.
    const QByteArray original = bytesOf(file);
    ScriptedUi sui;
    {
        Tdm data(folder.path(), false);
        // Only the newer file stays closed; the others open.
        EXPECT_FALSE(data.ttRICHIESTE->isOpen());
        EXPECT_TRUE(data.ttDENUNCE->isOpen());
        EXPECT_TRUE(data.ttRICHIEDENTI->isOpen());
    }
    EXPECT_EQ(bytesOf(file), original);
    // Exactly one message, for RICHIESTE.DAT alone.
    ASSERT_EQ(sui.shown.size(), 1) << sui.texts().join("|").toStdString();
    EXPECT_EQ(sui.shown.first().text,
              QString("Il file RICHIESTE.DAT è stato scritto da una versione più recente del programma (versione %1 degli "
                      "archivi, questo programma arriva alla %2) e non viene aperto.\rAggiornare il programma con la "
                      "funzione Ricerca aggiornamenti.")
                  .arg(Schema::Version + 1)
                  .arg(Schema::Version));
}
