/*
 * Runs the tarvido-cli tool through runTool and checks its exit codes and output: 0 for success, 1
 * for a failure it reports, 2 for wrong usage. info lists each table with its row count and must
 * keep listing the others when one cannot be opened. Help and usage errors are checked without a
 * folder. Importing reference lists from semicolon-separated files must keep existing keys, refuse
 * files with missing columns or overlong lines, and leave the table unchanged on failure.
 */
#include "cli/Cli.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "tests/support/CliRun.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// With no root, runTool is called with its own default; otherwise the root is passed on.
CliRun run(const QStringList &args, const QString &root = QString())
{
    return root.isEmpty() ? runTool(args) : runTool(args, root);
}

} // namespace

TEST(AdminTool, InfoListsEveryOpenTableWithItsRows)
{
    ProgramFolder folder;
    {
        // Requests of two communications: all of them count, not only the current communication's.
        SingleFileDatabase db(folder.dataPath() + "RICHIESTE.DAT", SingleFileDatabase::Open);
        // Three requests spread over communications 1 and 2, so a count of 3 shows info counts
        // every row, not only the current communication's.
        for (int denuncia : {1, 1, 2})
            db.connection().exec("INSERT INTO RICHIESTE (ID_DENUNCIA, CODICE) VALUES (?, '01')", {denuncia});
        SingleFileDatabase d(folder.dataPath() + "DENUNCE.DAT", SingleFileDatabase::Open);
        for (int progressivo : {1, 2})
            d.connection().exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, STATO) VALUES (2020, ?, 'A')", {progressivo});
    }
    CliRun r = run({"--root", folder.path(), "info"});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    // Tables come in a fixed order, one "name rows" line each. The municipality and measure counts
    // come from the reference tables the folder is set up with.
    EXPECT_EQ(r.out, "DENUNCE.DAT 2\nRICHIESTE.DAT 3\nRICHIEDENTI.DAT 0\nCOMUNI.DAT 13644\nPROVVEDIMENTI.DAT 14\n");
    // The schema version goes to stderr, which keeps stdout to the name-and-count lines.
    EXPECT_TRUE(r.err.contains(QStringLiteral("RICHIEDENTI.DAT: versione %1 della struttura\n").arg(Schema::Version)))
        << r.err.toStdString();
    // info must not create the settings file even though the folder has none.
    EXPECT_FALSE(QFile::exists(folder.path() + "TARVIDO.INI")); // never writes the settings

    // A table that cannot be opened: the others are listed, the failure is said, the exit is 1.
    QFile::remove(folder.dataPath() + "PROVVEDIMENTI.DAT");
    // Replacing the file with a copy of DENUNCE.DAT gives a file that exists but cannot be opened
    // as this table.
    QFile::copy(folder.dataPath() + "DENUNCE.DAT", folder.dataPath() + "PROVVEDIMENTI.DAT");
    r = run({"--root", folder.path(), "info"});
    EXPECT_EQ(r.rc, 1);
    // The failing table is left out of stdout while the tables before it are still listed.
    EXPECT_EQ(r.out, "DENUNCE.DAT 2\nRICHIESTE.DAT 3\nRICHIEDENTI.DAT 0\nCOMUNI.DAT 13644\n");
    EXPECT_TRUE(r.err.contains("Impossibile aprire la tabella PROVVEDIMENTI.DAT")) << r.err.toStdString();

    QFile::remove(folder.dataPath() + "PROVVEDIMENTI.DAT");
    r = run({"--root", folder.path(), "info"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("Impossibile aprire la tabella PROVVEDIMENTI.DAT: il file non esiste.")))
        << r.err.toStdString();

    // No data folder, no program folder.
    QDir(folder.dataPath()).removeRecursively();
    r = run({"--root", folder.path(), "info"});
    EXPECT_EQ(r.rc, 1);
    // Without the data folder nothing at all is listed.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.contains("dati")) << r.err.toStdString();
    // Appending "manca" to the path gives a root folder that does not exist.
    r = run({"--root", folder.path() + "manca", "info"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("non esiste."))) << r.err.toStdString();
}

TEST(AdminTool, HelpPrintsTheUsageAndSucceeds)
{
    for (const char *asked : {"--help", "-h"}) {
        const CliRun r = run({asked});
        EXPECT_EQ(r.rc, 0) << asked;
        EXPECT_TRUE(r.out.startsWith("uso: tarvido-cli [--root CARTELLA] COMANDO ...\ncomandi:\n")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("\n  verifica-file ")) << r.out.toStdString();
        EXPECT_EQ(r.err, "") << asked;
    }
}

TEST(AdminTool, UsageErrorsExitWithTwo)
{
    // No arguments, an unknown command, --root without its value, an extra argument, and
    // importa-comuni without its file each count as usage errors.
    EXPECT_EQ(run({}).rc, 2);
    EXPECT_EQ(run({"sconosciuto"}).rc, 2);
    EXPECT_EQ(run({"--root"}).rc, 2);
    EXPECT_EQ(run({"info", "extra"}).rc, 2);
    EXPECT_EQ(run({"importa-comuni"}).rc, 2);
}

TEST(AdminTool, ImportaReplacesAReferenceTableKeepingKnownMunicipalities)
{
    ProgramFolder folder;
    QTemporaryDir tmp;
    const QString csv = tmp.filePath("comuni.csv");
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two rows: one municipality the reference table already holds, and one it does not.
        f.write("CODICE;NOME;PROV;CAP;ATTIVO\nH501;ROMA;RM;00100;1\nZ999;NUOVO;XX;;1\n");
    }
    qint64 romaBefore = 0;
    {
        SingleFileDatabase db(folder.dataPath() + "COMUNI.DAT", SingleFileDatabase::ReadOnly);
        // The existing municipality's key, read before the import so the test can show the import
        // keeps it.
        romaBefore = db.connection().scalar("SELECT ID FROM COMUNI WHERE NOME='ROMA' AND PROV='RM'").toLongLong();
    }
    const CliRun r = run({"--root", folder.path(), "importa-comuni", csv});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "COMUNI.DAT 2\n");
    SingleFileDatabase db(folder.dataPath() + "COMUNI.DAT", SingleFileDatabase::ReadOnly);
    EXPECT_EQ(db.connection().scalar("SELECT count(*) FROM COMUNI").toInt(), 2);
    // The known municipality keeps its ID and the new one gets a larger ID, so the import replaces
    // the table without renumbering.
    EXPECT_EQ(db.connection().scalar("SELECT ID FROM COMUNI WHERE NOME='ROMA'").toLongLong(), romaBefore);
    EXPECT_GT(db.connection().scalar("SELECT ID FROM COMUNI WHERE NOME='NUOVO'").toLongLong(), romaBefore);

    const QString prov = tmp.filePath("prov.csv");
    {
        QFile f(prov);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("CODICE;DESCRIZIONE\nZZ;PROVA\n");
    }
    EXPECT_EQ(run({"--root", folder.path(), "importa-provvedimenti", prov}).rc, 0);
    // A file without the needed columns changes nothing and fails.
    EXPECT_EQ(run({"--root", folder.path(), "importa-provvedimenti", csv}).rc, 1);
    SingleFileDatabase p(folder.dataPath() + "PROVVEDIMENTI.DAT", SingleFileDatabase::ReadOnly);
    // Only the row from prov.csv is present, so the failed import left the table as the earlier
    // import wrote it.
    EXPECT_EQ(p.connection().scalar("SELECT group_concat(CODICE) FROM PROVVEDIMENTI").toString(), "ZZ");

    // One line of 40 MB: refused by its line as soon as it is longer than any list's, nothing changed.
    const QString huge = tmp.filePath("enorme.csv");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("CODICE;NOME;PROV;CAP;ATTIVO\n");
        // 40 MB with no line end form a single second line.
        f.write(QByteArray(40 * 1024 * 1024, 'X'));
    }
    const CliRun refused = run({"--root", folder.path(), "importa-comuni", huge});
    EXPECT_EQ(refused.rc, 1);
    // The message names the line and the 65536-character limit. The table, read through the db
    // opened earlier, still has its two rows.
    EXPECT_TRUE(refused.err.contains("Riga 2: più lunga di 65536 caratteri")) << refused.err.toStdString();
    EXPECT_EQ(db.connection().scalar("SELECT count(*) FROM COMUNI").toInt(), 2);
}
