/*
 * Drives the salva, ripristina and ripara commands of the command-line tool and compares data
 * folders byte for byte before and after. files() maps every file below a folder, subfolders
 * included, to its contents, so whole folders can be compared with one EXPECT_EQ. Restoring leaves
 * a PRIMA_DEL_RIPRISTINO_ archive of the replaced tables in Salvataggi, and the tests restore that
 * archive again to show it is an ordinary backup. Two tests need a PostgreSQL server and skip
 * without one. One of them moves the register through both engines; the other checks that ripara
 * changes nothing on the server.
 */
#include "cli/Cli.h"
#include "data/Database.h"
#include "data/Tdm.h"
#include "tests/support/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

CliRun run(const QStringList &args)
{
    return runTool(args);
}

// Keys are paths relative to the folder, so folders in different places compare equal when their
// contents match; a file that cannot be read maps to empty bytes.
QMap<QString, QByteArray> files(const QString &folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        f.open(QIODevice::ReadOnly);
        out.insert(QDir(folder).relativeFilePath(f.fileName()), f.readAll());
    }
    return out;
}

// The tool prints paths with native separators, so the expected text is built the same way.
QString native(const QString &p)
{
    return QDir::toNativeSeparators(p);
}

} // namespace

TEST(BackupCommands, SalvaAndRipristinaRoundTripAnsweringYes)
{
    ProgramFolder source, target;
    // Without this table the first archive lacks one table, which the first restore below must
    // refuse.
    QFile::remove(source.dataPath() + "PROVVEDIMENTI.DAT"); // so that the two folders differ
    const QString archive = source.path() + "copia.zip";

    CliRun r = run({"--root", source.path(), "salva", archive});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Four insertion lines, one per archived table, followed by the three closing lines checked
    // below.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "Inserimento file..." + native(source.dataPath() + "COMUNI.DAT"));
    EXPECT_EQ(lines.mid(4), QStringList({"Archivio di salvataggio salvato in:", native(archive), "Salvataggio terminato con successo."}));
    // The total goes to stderr, while stdout carries the progress lines.
    EXPECT_TRUE(r.err.contains("Totale files archiviati: 4")) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(source.path() + "Salvataggi").isDir()); // the backup folder, as the action makes it

    // An archive without one of the tables would leave tables of two moments: refused, naming it.
    const auto targetBefore = files(target.dataPath());
    r = run({"--root", target.path(), "ripristina", archive});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains("non contiene la tabella PROVVEDIMENTI.DAT")) << r.err.toStdString();
    EXPECT_EQ(files(target.dataPath()), targetBefore);

    // Overwriting is answered Yes.
    QFile::copy(target.dataPath() + "PROVVEDIMENTI.DAT", source.dataPath() + "PROVVEDIMENTI.DAT");
    {
        SingleFileDatabase db(source.dataPath() + "DENUNCE.DAT", SingleFileDatabase::Open);
        // A new row makes the second archive differ from the target's data.
        db.connection().exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, STATO) VALUES (2006, 1, 'A')");
    }
    r = run({"--root", source.path(), "salva", archive});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    // The archive already exists, so salva asks about overwriting and the tool answers Sì itself.
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("già esiste. Sovrascrivere il file? Sì")));

    r = run({"--root", target.path(), "ripristina", archive});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Continuare con l'operazione di ripristino? S")) << r.err.toStdString();
    const QStringList copies = QDir(target.path() + "Salvataggi").entryList({"PRIMA_DEL_RIPRISTINO_*.ZIP"});
    // Exactly one safety copy is made by the restore.
    ASSERT_EQ(copies.size(), 1);
    const QString copy = target.path() + "Salvataggi/" + copies[0];
    EXPECT_TRUE(r.out.endsWith("Archivio ripristinato :" + native(archive) + "\nRipristino avvenuto con successo.\n"
                               + "Copia di sicurezza dei dati sostituiti: " + native(copy) + "\n"))
        << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("I dati sostituiti sono stati salvati nell'archivio:")) << r.err.toStdString();
    // After the restore, the target's data folder matches the source's byte for byte.
    EXPECT_EQ(files(target.dataPath()), files(source.dataPath()));

    // The safety copy is an ordinary backup: restoring it brings the replaced tables back.
    r = run({"--root", target.path(), "ripristina", copy});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(files(target.dataPath()), targetBefore);
}

TEST(BackupCommands, RefusalsAndFailuresExitWithOne)
{
    ProgramFolder folder;
    const auto before = files(folder.dataPath());
    CliRun r = run({"--root", folder.path(), "ripristina", folder.path() + "manca.zip"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains("Attenzione il file " + native(folder.path() + "manca.zip") + " non esiste.")) << r.err.toStdString();

    QFile bad(folder.path() + "rotto.zip");
    bad.open(QIODevice::WriteOnly);
    bad.write("PK\x03\x04 rotto");
    bad.close();
    r = run({"--root", folder.path(), "ripristina", bad.fileName()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("non è un archivio zip"))) << r.err.toStdString();
    EXPECT_EQ(files(folder.dataPath()), before);

    // A blank destination is a reported failure with exit 1, not a usage error.
    r = run({"--root", folder.path(), "salva", "  "});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("Attenzione la directory di destinazione non non è valida.")));

    // A missing archive argument, an extra argument, and an unknown option of ripara each exit
    // with 2.
    EXPECT_EQ(run({"--root", folder.path(), "salva"}).rc, 2);
    EXPECT_EQ(run({"--root", folder.path(), "ripristina", "a", "b"}).rc, 2);
    EXPECT_EQ(run({"--root", folder.path(), "ripara", "--tutto"}).rc, 2);
}

TEST(BackupCommands, RiparaWritesOneLinePerTable)
{
    ProgramFolder folder;
    CliRun r = run({"--root", folder.path(), "ripara"});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    // The recovered-row count is printed with Italian digit grouping, so the expected municipality
    // count is formatted with that locale.
    const QString comuni = QLocale(QLocale::Italian)
                               .toString(SingleFileDatabase(folder.dataPath() + "COMUNI.DAT", SingleFileDatabase::ReadOnly)
                                             .connection()
                                             .scalar("SELECT count(*) FROM COMUNI")
                                             .toLongLong());
    const QString provvedimenti = SingleFileDatabase(folder.dataPath() + "PROVVEDIMENTI.DAT", SingleFileDatabase::ReadOnly)
                                      .connection()
                                      .scalar("SELECT count(*) FROM PROVVEDIMENTI")
                                      .toString();
    // One pair of lines per table, in name order, each giving the rows recovered.
    EXPECT_EQ(r.out,
              "Tabella COMUNI.DAT: Riparata.\nRighe recuperate: " + comuni
                  + ".\nTabella DENUNCE.DAT: Riparata.\nRighe recuperate: 0.\n"
                    "Tabella PROVVEDIMENTI.DAT: Riparata.\nRighe recuperate: "
                  + provvedimenti
                  + ".\n"
                    "Tabella RICHIEDENTI.DAT: Riparata.\nRighe recuperate: 0.\nTabella RICHIESTE.DAT: Riparata.\nRighe recuperate: 0.\n");

    // A damaged table and a name that is not there: their lines, and exit 1.
    auto damage = [&] {
        // Overwrites DENUNCE.DAT with 8192 bytes that do not form a table.
        QFile f(folder.dataPath() + "DENUNCE.DAT");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray(8192, 'x'));
    };
    damage();
    r = run({"--root", folder.path(), "ripara", "MANCANTE.DAT", "DENUNCE.DAT"});
    EXPECT_EQ(r.rc, 1);
    const QString unknownLoss = "Alcune righe potrebbero non essere state recuperate: ripristinare l'ultimo salvataggio.\n";
    // The unknown name gets an error line, the damaged table is still rebuilt, and a closing line
    // warns that rows may be lost.
    EXPECT_EQ(r.out, "Tabella MANCANTE.DAT: Errore durante la riparazione.\n"
                     "Motivo: Il file MANCANTE.DAT non è una tabella del programma\nTabella DENUNCE.DAT: Riparata.\nRighe recuperate: 0.\n"
                         + unknownLoss);
    // A repair that may have lost rows is no success, even when every table was rebuilt.
    damage();
    r = run({"--root", folder.path(), "ripara", "DENUNCE.DAT"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "Tabella DENUNCE.DAT: Riparata.\nRighe recuperate: 0.\n" + unknownLoss);
    r = run({"--root", folder.path(), "info"});
    // The rebuilt DENUNCE.DAT opens again and is empty, listed first with 0 rows.
    EXPECT_TRUE(r.out.startsWith("DENUNCE.DAT 0\n")) << r.out.toStdString();

    // Nothing outside the data folder.
    r = run({"--root", folder.path(), "ripara", "../dati/../DENUNCE.DAT"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out.isEmpty());
}

namespace {

// Office settings that setUpOffice either writes alone or appends to the folder's existing
// settings file.
const QByteArray Office = "[ENTE]\r\nDENOMINAZIONE=COMUNE DI PROVA\r\nINDIRIZZO=PIAZZA DEL CAMPIDOGLIO 1\r\nCAP=00186\r\n"
                          "CITTA=ROMA\r\nPROVINCIA=RM\r\nCODICEFISCALE=02438750586\r\nBELFIORE=H501\r\n";

// The office's settings, on the engine the folder has: with `files`, the tables of dati/ whatever the run.
void setUpOffice(const ProgramFolder &folder, bool files)
{
    // With files true, Office is written alone; with false, it is appended to what the folder's
    // file already holds.
    writeFile(folder.file("TARVIDO.INI"), (files ? QByteArray() : readFile(folder.file("TARVIDO.INI"))) + Office);
}

CliRun runIn(const ProgramFolder &folder, const QStringList &args)
{
    // Every command run here must succeed; on failure the report shows the arguments and stderr.
    CliRun r = runToolIn(folder.path(), args);
    EXPECT_EQ(r.rc, 0) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
    return r;
}

} // namespace

// An office moves its register to the server with the backup it knows and back again: the archive
// of either engine restores on the other, and the communication's file is written alike on all three.
TEST(BackupCommands, ArchivesCarryTheRegisterBetweenTheEngines)
{
    if (ProgramFolder::testServer().isEmpty())
        GTEST_SKIP() << "needs the server as well as dati/";
    ProgramFolder office, server, back;
    setUpOffice(office, true);
    setUpOffice(server, false);
    setUpOffice(back, true);
    // genera-demo prints two words, which crea-file takes below as the communication's key.
    const QStringList key =
        runIn(office, {"genera-demo", "--richiedenti", "400", "--richieste", "700", "--anno", "2018"}).out.trimmed().split(' ');
    ASSERT_EQ(key.size(), 2);
    // A deleted applicant: its key is not given again on the server.
    {
        Tdm data(office.path(), false);
        Connection &c = data.Database1.connection();
        c.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF) VALUES ('P', 'CANCELLATO')");
        // 401 follows the 400 generated applicants; deleting it leaves a gap that the archives
        // must carry.
        ASSERT_EQ(c.lastInsertId(), 401);
        c.exec("DELETE FROM RICHIEDENTI WHERE ID_RICHIEDENTE = 401");
    }
    runIn(office, {"salva", office.file("dati.zip")});
    runIn(server, {"ripristina", office.file("dati.zip")});
    // Restoring onto the server also leaves one safety copy of what it replaced.
    EXPECT_EQ(QDir(server.file("Salvataggi")).entryList({"PRIMA_DEL_RIPRISTINO_*.ZIP"}).size(), 1);
    runIn(server, {"salva", server.file("server.zip")});
    runIn(back, {"ripristina", server.file("server.zip")});
    // Equal info output on all three folders shows each archive carried every table's rows across
    // both engines.
    EXPECT_EQ(runIn(back, {"info"}).out, runIn(office, {"info"}).out);
    EXPECT_EQ(runIn(server, {"info"}).out, runIn(office, {"info"}).out);

    QByteArray first;
    for (const ProgramFolder *f : {&office, &server, &back}) {
        // Each folder writes one communication file into Trasmissioni, and all three files must be
        // byte-identical.
        runIn(*f, {"crea-file", key[0], key[1], "--continua"});
        const QStringList written = QDir(f->file("Trasmissioni")).entryList(QDir::Files);
        ASSERT_EQ(written.size(), 1);
        const QByteArray file = readFile(f->file("Trasmissioni/" + written[0]));
        // The size check keeps an almost empty file from passing the equality test.
        ASSERT_GT(file.size(), 1000);
        if (first.isEmpty())
            first = file;
        EXPECT_TRUE(file == first) << f->path().toStdString();
    }

    // New rows on each side take keys after the old ones, the deleted one included.
    for (const ProgramFolder *f : {&server, &back}) {
        runIn(*f, {"genera-demo", "--richiedenti", "5", "--richieste", "5", "--anno", "2019"});
        Tdm data(f->path(), false);
        // The smallest key above 400 is 402, so the deleted key 401 was carried across and is not
        // given again.
        EXPECT_EQ(data.Database1.connection().scalar("SELECT min(ID_RICHIEDENTE) FROM RICHIEDENTI WHERE ID_RICHIEDENTE > 400").toInt(), 402)
            << f->path().toStdString();
    }
}

// The repair of table files has nothing to do on a server: it says so and changes nothing.
TEST(BackupCommands, RiparaOnTheServerChangesNothing)
{
    ProgramFolder folder;
    if (folder.server().isEmpty())
        GTEST_SKIP() << "about the server";
    // A snapshot of the data folder, to show the refused repair leaves it untouched.
    const auto before = files(folder.dataPath());
    const CliRun r = runToolIn(folder.path(), {"ripara"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    // The message names the server, then explains that repair applies only to the tables in the
    // data folder, and ends by saying nothing was changed.
    EXPECT_TRUE(r.err.startsWith("Gli archivi sono sul server PostgreSQL (host ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("la riparazione riguarda solo le tabelle della cartella dati e non si applica al server"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.trimmed().endsWith("Nessuna modifica è stata fatta.")) << r.err.toStdString();
    EXPECT_EQ(files(folder.dataPath()), before);
}
