/*
 * Exercises ReferenceTables::importCsv, which replaces the rows of a reference table file with
 * those of a semicolon-separated file. It covers the CSV forms the import reads, the refusals it
 * raises as DataError naming the line while leaving the table file byte for byte as it was, and
 * the ATTIVO flag of municipalities. It also covers the IDs municipalities keep across imports and
 * the refusal of a list that lacks municipalities applicants still use. The fixture writes each
 * CSV to one temporary path, and the helpers read results back on fresh read-only connections.
 */
#include "base/DataError.h"
#include "data/Database.h"
#include "data/ReferenceTables.h"
#include "data/Schema.h"
#include "tests/support/Files.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TableRows.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList rowsOf(const QString &file, const QString &sql)
{
    SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
    return TableRows::select(db.connection(), sql);
}

// Every municipality by its ID.
QMap<qint64, QString> comuniById(const QString &file)
{
    // Keyed by ID; section('|', 1) keeps every field after the first, so a value reads like
    // "H501|ROMA|RM|00100".
    QMap<qint64, QString> out;
    for (const QString &row : rowsOf(file, "SELECT ID, CODICE, NOME, PROV, CAP FROM COMUNI"))
        out.insert(row.section('|', 0, 0).toLongLong(), row.section('|', 1));
    return out;
}

struct ImportFixture : ::testing::Test
{
    ProgramFolder folder;
    QTemporaryDir tmp;

    QString csv(const QByteArray &bytes)
    {
        // Same file name on every call, so each case's CSV overwrites the previous one.
        const QString path = tmp.filePath("lista.csv");
        writeFile(path, bytes);
        return path;
    }
};

} // namespace

TEST_F(ImportFixture, ReadsCsvAsWrittenByHandOrBySpreadsheets)
{
    const QString table = folder.dataPath() + "PROVVEDIMENTI.DAT";
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QStringList rows;
    } cases[] = {
        {"CR-only line ends", "CODICE;DESCRIZIONE\r01;UNO\r02;DUE\r", {"01|UNO", "02|DUE"}},
        {"quoted semicolon and doubled quotes, last line without its end",
         "CODICE;DESCRIZIONE\r\n01;\"A; B \"\"C\"\"\"\r\n\"02\";DUE",
         {"01|A; B \"C\"", "02|DUE"}},
        {"UTF-8 with a byte order mark",
         "\xEF\xBB\xBF"
         "CODICE;DESCRIZIONE\n01;CITT\xC3\x80 \xE2\x82\xAC\n",
         {"01|CITTÀ €"}},
        {"Windows-1252 accents", "CODICE;DESCRIZIONE\r\n01;CITT\xC0 \x80\r\n", {"01|CITTÀ €"}},
        {"identical repeated row, blank lines and a line of separators", "CODICE;DESCRIZIONE\n\n01;UNO\n01;UNO\n;\n", {"01|UNO", "01|UNO"}},
        {"columns in another order and case", "descrizione;Codice\nUNO;01\n", {"01|UNO"}},
    };
    // Identical repeated rows are both kept, while empty lines and a line of bare separators are
    // dropped; header names match in any order and case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The return value is the count of rows imported, and the readback must hold only this
        // case's rows, so each import replaces what the previous case left.
        EXPECT_EQ(ReferenceTables::importCsv(table, Schema::provvedimenti(), csv(c.bytes)), c.rows.size());
        EXPECT_EQ(rowsOf(table, "SELECT CODICE, DESCRIZIONE FROM PROVVEDIMENTI ORDER BY rowid"), c.rows);
    }
}

TEST_F(ImportFixture, RefusalsNameTheLineAndLeaveTheTableAsItWas)
{
    const QString table = folder.dataPath() + "PROVVEDIMENTI.DAT";
    // The table's bytes before any attempt; every refusal must leave them unchanged.
    const QByteArray before = readFile(table);
    struct Case
    {
        QByteArray bytes;
        QString message; // what the refusal says, before the closing sentence
    } cases[] = {
        {"CODICE;DESCRIZIONE\n", "Il file %1 non contiene righe di dati."},
        {"CODICE;DESCRIZIONE\r", "Il file %1 non contiene righe di dati."},
        {"", "Il file %1 è vuoto."},
        {"CODICE;NOME\n01;UNO\n", "Nel file %1 manca la colonna DESCRIZIONE."},
        {"CODICE;DESCRIZIONE\n01;UNO\n02;DUE;TRE\n", "Riga 3 del file %1: 3 campi invece dei 2 della riga di intestazione."},
        {"CODICE;DESCRIZIONE\r01\r", "Riga 2 del file %1: 1 campo invece dei 2 della riga di intestazione."},
        {"CODICE;DESCRIZIONE\n01;\"UNO\n02;DUE\n", "File %1: Riga 2: virgolette aperte e mai chiuse."},
        {"CODICE;DESCRIZIONE\n01;UNO\n02;DUE\n01;ALTRO\n", "Il codice 01 compare più volte con dati diversi nel file %1: righe 2 e 4."},
        {QByteArray("CODICE;DESCRIZIONE\n01;U\0NO\n", 27), "Riga 2 del file %1: il campo DESCRIZIONE contiene caratteri non ammessi."},
        {"CODICE;DESCRIZIONE\n01;\"DUE\r\nRIGHE\"\n", "Riga 2 del file %1: il campo DESCRIZIONE contiene caratteri non ammessi."},
        {"CODICE;DESCRIZIONE\n01;OMEGA \xCE\xA9\n", "Riga 2 del file %1: il campo DESCRIZIONE contiene caratteri non ammessi."},
        {"CODICE;DESCRIZIONE\n012;UNO\n", "Riga 2 del file %1: il campo CODICE supera i 2 caratteri."},
        {"CODICE;DESCRIZIONE\n;UNO\n", "Riga 2 del file %1: manca il codice."},
        // Wholly UTF-8 or wholly Windows-1252: the first line in the other one is named.
        {"CODICE;DESCRIZIONE\n01;CITT\xC3\x80\n02;UNO\n03;CANT\xD9\n",
         "File %1: Riga 4: il testo è in Windows-1252 mentre il file, dalla riga 2, è in UTF-8; salvare il file tutto in "
         "una sola codifica."},
        {"CODICE;DESCRIZIONE\r\n01;CITT\xC0\r\n02;CANT\xC3\x99\r\n",
         "File %1: Riga 3: il testo è in UTF-8 mentre il file, dalla riga 2, è in Windows-1252; salvare il file tutto in "
         "una sola codifica."},
        {"\xEF\xBB\xBF"
         "CODICE;DESCRIZIONE\n01;\"A;B\"\n02;\"\xC0\"\n",
         "File %1: Riga 3: il testo è in Windows-1252 mentre il file, dalla riga 1, è in UTF-8; salvare il file tutto in "
         "una sola codifica."},
    };
    for (const Case &c : cases) {
        const QString path = csv(c.bytes);
        SCOPED_TRACE(c.bytes.toStdString());
        try {
            ReferenceTables::importCsv(table, Schema::provvedimenti(), path);
            ADD_FAILURE() << "accepted";
        } catch (const DataError &e) {
            // The path appears with native separators, and every refusal ends with the same
            // sentence naming the table file.
            EXPECT_EQ(e.message(), c.message.arg(QDir::toNativeSeparators(path)) + " La tabella PROVVEDIMENTI.DAT non è stata modificata.");
        }
        // Checked whether or not the import threw.
        EXPECT_EQ(readFile(table), before);
    }

    // A table file that is not the list's: refused in words of the program, not of the engine.
    try {
        ReferenceTables::importCsv(folder.dataPath() + "DENUNCE.DAT", Schema::provvedimenti(), csv("CODICE;DESCRIZIONE\n01;UNO\n"));
        ADD_FAILURE() << "accepted";
    } catch (const DataError &e) {
        EXPECT_EQ(e.message(), "Il file " + QDir::toNativeSeparators(folder.dataPath() + "DENUNCE.DAT")
                                   + " non contiene la tabella PROVVEDIMENTI. La tabella PROVVEDIMENTI.DAT non è stata modificata.");
    }
}

// ATTIVO must be 1 or 0 when the column is present; a list without the column imports every row as
// a municipality of today, as the second case shows.
TEST_F(ImportFixture, MunicipalitiesTakeTheirFlagOfTodayOrFormerNameAndAListWithoutItIsAllOfToday)
{
    const QString table = folder.dataPath() + "COMUNI.DAT";
    const struct
    {
        QByteArray bytes;
        QStringList rows; // NOME|PROV|ATTIVO in the file's order; empty: refused
        QString refusal;
    } cases[] = {
        {"CODICE;NOME;PROV;CAP;ATTIVO\nL218;TORINO;CH;;0\nL219;TORINO;TO;10100;1\n", {"TORINO|CH|0", "TORINO|TO|1"}, {}},
        {"CODICE;NOME;PROV;CAP\nL218;TORINO DI SANGRO;CH;66020\nL219;TORINO;TO;10100\n", {"TORINO DI SANGRO|CH|1", "TORINO|TO|1"}, {}},
        {"CODICE;NOME;PROV;CAP;ATTIVO\nL219;TORINO;TO;10100;SI\n",
         {},
         "Riga 2 del file %1: il campo ATTIVO vale \"SI\" invece di 1 (comune attuale) o 0 (denominazione cessata)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const QString path = csv(c.bytes);
        try {
            ReferenceTables::importCsv(table, Schema::comuni(), path);
            // Reached only when nothing was thrown, which fails any case that expects a refusal.
            EXPECT_TRUE(c.refusal.isEmpty()) << "accepted";
        } catch (const DataError &e) {
            EXPECT_EQ(e.message(), c.refusal.arg(QDir::toNativeSeparators(path)) + " La tabella COMUNI.DAT non è stata modificata.");
            // A refused case has no rows to compare.
            continue;
        }
        EXPECT_EQ(rowsOf(table, "SELECT NOME, PROV, ATTIVO FROM COMUNI ORDER BY rowid"), c.rows);
    }
}

TEST_F(ImportFixture, MunicipalitiesKeepTheirIdsAndTheDeliveredListImportsAgain)
{
    const QString table = folder.dataPath() + "COMUNI.DAT";
    const QMap<qint64, QString> before = comuniById(table);
    // The program folder's COMUNI.DAT starts with 13644 rows, as many as the delivered comuni.csv
    // imported next.
    ASSERT_EQ(before.size(), 13644);

    // The delivered list imports again, every municipality keeping its ID.
    EXPECT_EQ(ReferenceTables::importCsv(table, Schema::comuni(), ProgramFolder::resourcesDir() + "/comuni.csv"), 13644);
    EXPECT_EQ(comuniById(table), before);

    // A renamed town keeps the ID of its code; a new one gets a key above every other.
    const qint64 roma = before.key("H501|ROMA|RM|00100");
    const qint64 milano = before.key("F205|MILANO|MI|20100");
    ASSERT_GT(roma, 0);
    // Three rows replace the whole list. H501 comes back renamed under the ID it had, F205 comes
    // back unchanged under its own, and Z999, a code not listed before, gets an ID above
    // before.lastKey(), the largest ID the table held.
    EXPECT_EQ(ReferenceTables::importCsv(table, Schema::comuni(),
                                         csv("CODICE;NOME;PROV;CAP;ATTIVO\nH501;ROMA CAPITALE;RM;00118;1\n"
                                             "F205;MILANO;MI;20100;1\nZ999;NUOVO;XX;;1\n")),
              3);
    const QMap<qint64, QString> after = comuniById(table);
    EXPECT_EQ(after.value(roma), "H501|ROMA CAPITALE|RM|00118");
    EXPECT_EQ(after.value(milano), "F205|MILANO|MI|20100");
    EXPECT_GT(after.key("Z999|NUOVO|XX|"), before.lastKey());

    const QByteArray kept = readFile(table);
    try {
        ReferenceTables::importCsv(table, Schema::comuni(),
                                   csv("CODICE;NOME;PROV;CAP;ATTIVO\nA001;ABANO TERME;PD;35031;1\nA001;ABANO TERME;PD;35030;1\n"));
        ADD_FAILURE() << "accepted";
    } catch (const DataError &e) {
        EXPECT_TRUE(e.message().startsWith("Il comune A001 (ABANO TERME, PD) compare più volte con dati diversi nel file "))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(": righe 2 e 3.")) << e.message().toStdString();
    }
    EXPECT_EQ(readFile(table), kept);
}

TEST_F(ImportFixture, MunicipalitiesStillUsedByApplicantsAreNeverDropped)
{
    const QString table = folder.dataPath() + "COMUNI.DAT";
    QStringList used; // "NOME (PROV)" of the municipalities the applicants point at, by name
    {
        SingleFileDatabase comuni(table, SingleFileDatabase::ReadOnly);
        // Read-only on COMUNI and written on the register; both close at the end of the block,
        // before the import opens them.
        SingleFileDatabase richiedenti(folder.dataPath() + "RICHIEDENTI.DAT", SingleFileDatabase::Open);
        // Seven municipalities: six of birth, one of seat shared by two companies.
        const QStringList rows = TableRows::select(comuni.connection(), "SELECT ID, NOME, PROV FROM COMUNI WHERE CODICE IN "
                                                                        "('G224','F205','L219','A944','D612','F839','G273') ORDER BY ID");
        ASSERT_EQ(rows.size(), 7);
        for (int i = 0; i < rows.size(); ++i) {
            const qint64 id = rows.at(i).section('|', 0, 0).toLongLong();
            used << rows.at(i).section('|', 1, 1) + " (" + rows.at(i).section('|', 2, 2) + ")";
            // The first six IDs each get one person through ID_COMUNE; the seventh gets two
            // companies through ID_COMUNE_SEDE, for eight applicants in all.
            if (i < 6)
                richiedenti.connection().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_COGNOME, ID_COMUNE) VALUES ('P', 'X', ?)",
                                              {id});
            else
                for (int company = 0; company < 2; ++company)
                    richiedenti.connection().exec(
                        "INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, DENOMINAZIONE, ID_COMUNE_SEDE) VALUES ('A', 'Y', ?)", {id});
        }
    }
    // Sorted by name, since the refusal names the first five in that order and counts the other
    // two.
    used.sort();
    const QByteArray before = readFile(table);
    // A two-row list that leaves out all seven municipalities.
    const QString path = csv("CODICE;NOME;PROV;CAP;ATTIVO\nZ999;NUOVO;XX;;1\nH501;ROMA;RM;00100;1\n");
    try {
        ReferenceTables::importCsv(table, Schema::comuni(), path);
        ADD_FAILURE() << "accepted";
    } catch (const DataError &e) {
        // Five of the seven are named, the rest counted; eight applicants point at them.
        EXPECT_EQ(e.message(), "Il file " + QDir::toNativeSeparators(path)
                                   + " non contiene 7 comuni ancora indicati da 8 "
                                     "richiedenti nel registro dei richiedenti: "
                                   + QStringList(used.mid(0, 5)).join(", ")
                                   + " e altri 2. Aggiungerli al file e ripetere l'importazione. La tabella COMUNI.DAT non "
                                     "è stata modificata.");
    }
    // The file is unchanged; the delivered list, which holds all seven, then imports in full.
    EXPECT_EQ(readFile(table), before);

    // The full list keeps every one of them.
    EXPECT_EQ(ReferenceTables::importCsv(table, Schema::comuni(), ProgramFolder::resourcesDir() + "/comuni.csv"), 13644);
}
