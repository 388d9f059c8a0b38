#include "cli/Cli.h"
#include "data/Database.h"
#include "tests/support/CliRun.h"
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

QString native(const QString &p)
{
    return QDir::toNativeSeparators(p);
}

} // namespace

TEST(BackupCommands, SalvaAndRipristinaRoundTripAnsweringYes)
{
    ProgramFolder source, target;
    QFile::remove(source.dataPath() + "PROVVEDIMENTI.DAT"); // so that the two folders differ
    const QString archive = source.path() + "copia.zip";

    CliRun r = run({"--root", source.path(), "salva", archive});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "Inserimento file..." + native(source.dataPath() + "COMUNI.DAT"));
    EXPECT_EQ(lines.mid(4), QStringList({"Archivio di salvataggio salvato in:", native(archive), "Salvataggio terminato con successo."}));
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
        db.connection().exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, STATO) VALUES (2006, 1, 'A')");
    }
    r = run({"--root", source.path(), "salva", archive});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("già esiste. Sovrascrivere il file? Sì")));

    r = run({"--root", target.path(), "ripristina", archive});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Continuare con l'operazione di ripristino? S")) << r.err.toStdString();
    const QStringList copies = QDir(target.path() + "Salvataggi").entryList({"PRIMA_DEL_RIPRISTINO_*.ZIP"});
    ASSERT_EQ(copies.size(), 1);
    const QString copy = target.path() + "Salvataggi/" + copies[0];
    EXPECT_TRUE(r.out.endsWith("Archivio ripristinato :" + native(archive) + "\nRipristino avvenuto con successo.\n"
                               + "Copia di sicurezza dei dati sostituiti: " + native(copy) + "\n"))
        << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("I dati sostituiti sono stati salvati nell'archivio:")) << r.err.toStdString();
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

    r = run({"--root", folder.path(), "salva", "  "});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("Attenzione la directory di destinazione non non è valida.")));

    EXPECT_EQ(run({"--root", folder.path(), "salva"}).rc, 2);
    EXPECT_EQ(run({"--root", folder.path(), "ripristina", "a", "b"}).rc, 2);
    EXPECT_EQ(run({"--root", folder.path(), "ripara", "--tutto"}).rc, 2);
}

TEST(BackupCommands, RiparaWritesOneLinePerTable)
{
    ProgramFolder folder;
    CliRun r = run({"--root", folder.path(), "ripara"});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    const QString comuni = QLocale(QLocale::Italian)
                               .toString(SingleFileDatabase(folder.dataPath() + "COMUNI.DAT", SingleFileDatabase::ReadOnly)
                                             .connection()
                                             .scalar("SELECT count(*) FROM COMUNI")
                                             .toLongLong());
    const QString provvedimenti = SingleFileDatabase(folder.dataPath() + "PROVVEDIMENTI.DAT", SingleFileDatabase::ReadOnly)
                                      .connection()
                                      .scalar("SELECT count(*) FROM PROVVEDIMENTI")
                                      .toString();
    EXPECT_EQ(r.out,
              "Tabella COMUNI.DAT: Riparata.\nRighe recuperate: " + comuni
                  + ".\nTabella DENUNCE.DAT: Riparata.\nRighe recuperate: 0.\n"
                    "Tabella PROVVEDIMENTI.DAT: Riparata.\nRighe recuperate: "
                  + provvedimenti
                  + ".\n"
                    "Tabella RICHIEDENTI.DAT: Riparata.\nRighe recuperate: 0.\nTabella RICHIESTE.DAT: Riparata.\nRighe recuperate: 0.\n");

    // A damaged table and a name that is not there: their lines, and exit 1.
    auto damage = [&] {
        QFile f(folder.dataPath() + "DENUNCE.DAT");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray(8192, 'x'));
    };
    damage();
    r = run({"--root", folder.path(), "ripara", "MANCANTE.DAT", "DENUNCE.DAT"});
    EXPECT_EQ(r.rc, 1);
    const QString unknownLoss = "Alcune righe potrebbero non essere state recuperate: ripristinare l'ultimo salvataggio.\n";
    EXPECT_EQ(r.out, "Tabella MANCANTE.DAT: Errore durante la riparazione.\n"
                     "Motivo: Il file MANCANTE.DAT non è una tabella del programma\nTabella DENUNCE.DAT: Riparata.\nRighe recuperate: 0.\n"
                         + unknownLoss);
    // A repair that may have lost rows is no success, even when every table was rebuilt.
    damage();
    r = run({"--root", folder.path(), "ripara", "DENUNCE.DAT"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "Tabella DENUNCE.DAT: Riparata.\nRighe recuperate: 0.\n" + unknownLoss);
    r = run({"--root", folder.path(), "info"});
    EXPECT_TRUE(r.out.startsWith("DENUNCE.DAT 0\n")) << r.out.toStdString();

    // Nothing outside the data folder.
    r = run({"--root", folder.path(), "ripara", "../dati/../DENUNCE.DAT"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out.isEmpty());
}
