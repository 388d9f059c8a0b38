/*
 * Tests backing up the data folder's table files into a zip archive and restoring such an archive
 * into a data folder, through BackupRestore and, for lower-level checks, ZipArchive directly.
 * Every test starts from the fixture: a fresh ProgramFolder, a ScriptedUi that records each dialog
 * shown and answers questions from a scripted list, and a RecordingView that collects log lines,
 * progress values and the running flag. A test drives RunBackup or RunRestore and then checks the
 * dialogs, the log, the archive's entries and byte snapshots of the data folder. Where an
 * operation must fail, an equal snapshot taken before and after is how "nothing changed" is
 * asserted.
 */
#include "base/ProgramState.h"
#include "base/Settings.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/Tdm.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/ZipArchive.h"
#include "maintenance/ZipError.h"
#include "tests/maintenance/BackupTestSupport.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// gtest builds a new fixture for each test, so the folder, the scripted answers, the recorded view
// and the BackupRestore settings never carry over between tests. Tests that run several cases
// reset sui and view themselves.
struct BackupFixture : ::testing::Test
{
    // Its shown list holds each dialog in order with kind ("box" or "question"), caption, text,
    // icon and defaultNo. setAnswers queues the replies to questions, and busyDepth and
    // maxBusyDepth track how deeply busy state was entered.
    ScriptedUi sui;
    // A program folder whose data folder starts with the five .DAT tables; tests count five
    // entries in a plain backup of it. Its server() is empty unless the tables live on a server,
    // and the server tests skip on an empty value.
    ProgramFolder folder;
    // Collects the log lines, the progress values and the running flags the operation sends; onLog
    // lets a test act while an operation is in progress.
    RecordingView view;
    BackupRestore br;

    // Every test sees the same configuration; tests that need Salvataggi to exist create it,
    // because SetUp does not.
    void SetUp() override
    {
        br.setStartPage(BackupRestore::BackupPage);
        br.setArchiveBaseName("TARVIDO");
        br.setArchiveExtension("ZIP");
        // The folder proposed for backups; the restore copy of replaced tables is also expected in
        // a Salvataggi folder under the program folder.
        br.setBackupFolder(folder.path() + "Salvataggi/");
        br.setDataFolder(folder.dataPath());
        // The masks are lower case while the tables are upper case; the backup test relies on the
        // match ignoring case.
        br.setFiletypes({"*.dat", "*.idx"});
        br.setProgramFolder(folder.path());
    }

    // Some rows in the working tables, written through the data module.
    void fillSomeData(const QString &programFolder)
    {
        // The rows are written through the program's own data layer, so the tables stay in the
        // form the program itself writes.
        Tdm data(programFolder, false);
        // dm points at the local Tdm only while rows are written. It is reset at the end because
        // data is destroyed when the method returns.
        dm = &data;
        // 50 applicants and one communication: the restore tests check exactly these counts
        // afterwards.
        for (int i = 0; i < 50; ++i) {
            TableCursor *t = data.ttRICHIEDENTI;
            t->append();
            t->setFieldValue("TIPO_RICHIEDENTE", "P");
            t->setFieldValue("PERS_CF", QString("CF%1").arg(i));
            // A non-ASCII surname, so the rows carried through backup and restore include
            // multi-byte UTF-8 text.
            t->setFieldValue("PERS_COGNOME", QString::fromUtf8("COGNOMÈ %1").arg(i));
            t->setFieldValue("PERS_NOME", "NOME");
            t->post();
        }
        TableCursor *d = data.ttDENUNCE;
        d->append();
        d->setFieldValue("ANNO", 2006);
        d->setFieldValue("PROGRESSIVO", 1);
        d->setFieldValue("STATO", "A");
        d->post();
        dm = nullptr;
    }

    // The page was disabled first and enabled again last, whatever happened between.
    void expectPageRestored() const
    {
        // ASSERT here only returns from this helper, not from the test. The first running flag is
        // true and the last is false, and busy state is entered at least once and left completely.
        ASSERT_GE(view.running.size(), 2);
        EXPECT_TRUE(view.running.first());
        EXPECT_FALSE(view.running.last());
        EXPECT_EQ(sui.busyDepth, 0);
        EXPECT_GE(sui.maxBusyDepth, 1);
    }
};

// Messages and log lines show paths in native form, so the expected strings are built with this.
QString native(const QString &p)
{
    return QDir::toNativeSeparators(p);
}

// The bytes of a table file of the folder after the statement ran on a copy of it.
QByteArray tableWithRows(const ProgramFolder &folder, const QString &fileName, const QString &sql)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(fileName);
    QFile::copy(folder.dataPath() + fileName, copy);
    {
        SingleFileDatabase db(copy, SingleFileDatabase::Open);
        db.connection().exec(sql);
    }
    return readFile(copy);
}

} // namespace

// The date 9 December 2006 gives the suffix _091206 (day, month, two-digit year). The floppy
// option puts the archive at the root of A: whatever the backup folder is, and the date option
// only adds or leaves out that suffix.
TEST_F(BackupFixture, ProposedNameFollowsTheTwoOptions)
{
    const QDate day(2006, 12, 9);
    const QString backups = native(folder.path() + "Salvataggi/");
    struct Case
    {
        bool floppy, date;
        QString expected;
    } cases[] = {
        {false, true, backups + "TARVIDO_091206.ZIP"},
        {false, false, backups + "TARVIDO.ZIP"},
        {true, false, "A:\\TARVIDO.ZIP"},
        {true, true, "A:\\TARVIDO_091206.ZIP"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(br.proposedName(c.floppy, c.date, day), c.expected) << c.floppy << c.date;
    // The filter follows the extension exactly as it was set, keeping its case.
    EXPECT_EQ(br.fileFilter(), "Backup files (*.ZIP)");
    br.setArchiveExtension("zip");
    EXPECT_EQ(br.fileFilter(), "Backup files (*.zip)");

    // A floppy path starts with drive letter A or B, in either case, followed by a colon. A drive
    // letter later in the path, a bare letter, or a leading slash does not count.
    EXPECT_TRUE(BackupRestore::IsFloppyPath("A:\\TARVIDO.ZIP"));
    EXPECT_TRUE(BackupRestore::IsFloppyPath("b:archivio.zip"));
    EXPECT_FALSE(BackupRestore::IsFloppyPath("C:\\A:\\x.zip"));
    EXPECT_FALSE(BackupRestore::IsFloppyPath("A"));
    EXPECT_FALSE(BackupRestore::IsFloppyPath("/a:/x.zip"));
}

TEST_F(BackupFixture, RestoreBrowsesTheBackupFolderOnlyWhenItExists)
{
    // Until Salvataggi exists the program folder is offered. Afterwards Salvataggi itself is
    // offered, without a trailing slash.
    EXPECT_EQ(br.restoreBrowseFolder(), folder.path());
    QDir().mkpath(folder.path() + "Salvataggi");
    EXPECT_EQ(br.restoreBrowseFolder(), folder.path() + "Salvataggi");
}

// EXTRA.IDX matches the *.idx mask, note.txt matches neither mask, and sub/INNER.DAT lies in a
// subfolder. The expected entries are therefore the five tables plus EXTRA.IDX, in name order.
TEST_F(BackupFixture, BackupWritesEveryMatchingFileUnderItsBareNameAndReports)
{
    // Masks match without regard to case, subfolders are not searched, other files stay out.
    writeFile(folder.dataPath() + "EXTRA.IDX", "index");
    writeFile(folder.dataPath() + "note.txt", "not a table");
    QDir().mkpath(folder.dataPath() + "sub");
    writeFile(folder.dataPath() + "sub/INNER.DAT", "inner");
    const QString archive = folder.path() + "Salvataggi/TARVIDO_091206.ZIP";
    QDir().mkpath(folder.path() + "Salvataggi");

    ASSERT_TRUE(br.RunBackup(native(archive), view));

    const QStringList expectedFiles = {"COMUNI.DAT", "DENUNCE.DAT", "EXTRA.IDX", "PROVVEDIMENTI.DAT", "RICHIEDENTI.DAT", "RICHIESTE.DAT"};
    const QList<ZipEntryInfo> entries = readZip(archive);
    QStringList names;
    for (const ZipEntryInfo &e : entries) {
        names << e.name;
        // Each entry must be deflated and must hold exactly the bytes of the file it came from.
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name.toStdString();
        EXPECT_EQ(e.data, readFile(folder.dataPath() + e.name)) << e.name.toStdString();
    }
    EXPECT_EQ(names, expectedFiles);

    ASSERT_EQ(sui.shown.size(), 1);
    EXPECT_EQ(sui.shown[0].kind, "box");
    EXPECT_EQ(sui.shown[0].caption, "Salvataggio Archivio");
    EXPECT_EQ(sui.shown[0].icon, Ui::Icon::Information);
    // The dialog separates its lines with \r, and the count of 6 includes EXTRA.IDX.
    EXPECT_EQ(sui.shown[0].text, "Salvataggio archivio eseguito con successo.\rTotale files archiviati: 6\r\r"
                                 "Archivio di salvataggio scaricato in:\r"
                                     + native(archive));
    QStringList expectedLog;
    for (const QString &f : expectedFiles)
        expectedLog << "Inserimento file..." + native(folder.dataPath() + f);
    // One log line per file in archive order, then the destination and the closing line.
    expectedLog << "Archivio di salvataggio salvato in:" << native(archive) << "Salvataggio terminato con successo.";
    EXPECT_EQ(view.log, expectedLog);
    ASSERT_FALSE(view.progress.isEmpty());
    // Progress values must never go down and must end at 100.
    EXPECT_TRUE(std::is_sorted(view.progress.begin(), view.progress.end()));
    EXPECT_EQ(view.progress.last(), 100);
    expectPageRestored();
}

TEST_F(BackupFixture, BackupRefusalsAndQuestions)
{
    // missingParent lacks two levels of folders and missingOne lacks one: the first cannot be
    // created even after Yes, the second can.
    const QString missingParent = folder.path() + "nessuno/sotto/";
    const QString missingOne = folder.path() + "nuova/";
    const QString question = "Attenzione la directory %1 non esiste. Creare la directory?";
    struct Case
    {
        const char *what;
        QString path;
        QList<bool> answers;
        QList<ScriptedUi::Shown> expected; // kind, caption, text, icon, defaultNo
        bool written;
    } cases[] = {
        {"blank",
         "   ",
         {},
         {{"box", "Errore", QString::fromUtf8("Attenzione la directory di destinazione non non è valida."), Ui::Icon::Error}},
         false},
        {"empty",
         "",
         {},
         {{"box", "Errore", QString::fromUtf8("Attenzione la directory di destinazione non non è valida."), Ui::Icon::Error}},
         false},
        {"missing folder, No",
         native(missingOne + "A.ZIP"),
         {false},
         {{"question", "Attenzione", question.arg(native(missingOne)), Ui::Icon::Warning}},
         false},
        {"missing parent, Yes",
         native(missingParent + "A.ZIP"),
         {true},
         {{"question", "Attenzione", question.arg(native(missingParent)), Ui::Icon::Warning},
          {"box", "Errore", "Errore durante la creazione della directory " + native(missingParent), Ui::Icon::Error}},
         false},
    };
    for (const Case &c : cases) {
        // The UI records and the view are reset for each case, so the counts and
        // expectPageRestored look at this case alone.
        sui.clear();
        view = RecordingView();
        setAnswers(sui, c.answers);
        EXPECT_FALSE(br.RunBackup(c.path, view)) << c.what;
        ASSERT_EQ(sui.shown.size(), c.expected.size()) << c.what << sui.texts().join("|").toStdString();
        for (int i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(sui.shown[i].kind, c.expected[i].kind) << c.what;
            EXPECT_EQ(sui.shown[i].caption, c.expected[i].caption) << c.what;
            EXPECT_EQ(sui.shown[i].text, c.expected[i].text) << c.what;
            EXPECT_EQ(sui.shown[i].icon, c.expected[i].icon) << c.what;
            // Neither question names its default: No, which changes nothing.
            EXPECT_EQ(sui.shown[i].defaultNo, c.expected[i].kind == "question") << c.what;
        }
        EXPECT_TRUE(sui.unexpected.isEmpty()) << c.what;
        expectPageRestored();
        EXPECT_TRUE(view.log.isEmpty()) << c.what;
    }
    // Neither refused case left a folder behind, including the first level of the two-level path.
    EXPECT_FALSE(QFileInfo::exists(missingOne));
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "nessuno"));

    // Yes to the question: the one missing level is created and the archive written.
    sui.clear();
    setAnswers(sui, {true});
    EXPECT_TRUE(br.RunBackup(native(missingOne + "A.ZIP"), view));
    // Five entries: the data folder's tables, matched by the masks. The two dialogs are the
    // question and the success box.
    EXPECT_EQ(readZip(missingOne + "A.ZIP").size(), 5);
    EXPECT_EQ(sui.shown.size(), 2);
}

// An existing file at the chosen path brings up an overwrite question whose default is No.
TEST_F(BackupFixture, ExistingArchiveIsKeptOnNoAndReplacedOnYes)
{
    const QString archive = folder.path() + "OLD.ZIP";
    writeFile(archive, "old contents");
    const QString question = QString::fromUtf8("Attenzione il file %1 già esiste. Sovrascrivere il file?").arg(native(archive));

    setAnswers(sui, {false});
    EXPECT_FALSE(br.RunBackup(native(archive), view));
    ASSERT_EQ(sui.shown.size(), 1);
    EXPECT_EQ(sui.shown[0].text, question);
    EXPECT_EQ(sui.shown[0].caption, "Attenzione");
    EXPECT_EQ(sui.shown[0].icon, Ui::Icon::Warning);
    EXPECT_TRUE(sui.shown[0].defaultNo);
    // No leaves the old bytes in place.
    EXPECT_EQ(readFile(archive), "old contents");

    sui.clear();
    setAnswers(sui, {true});
    EXPECT_TRUE(br.RunBackup(native(archive), view));
    EXPECT_EQ(sui.shown[0].text, question);
    EXPECT_EQ(readZip(archive).size(), 5);
    // Nothing but the archive is left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"OLD.ZIP"});
}

TEST_F(BackupFixture, FloppyPathSkipsTheFolderCheck)
{
    // "b:" in lower case is a floppy path: no folder question, the writer is asked straight away
    // (and fails here, where there is no such drive).
    EXPECT_THROW(br.RunBackup("b:/nessuna/cartella/TARVIDO.ZIP", view), ZipError);
    EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join("|").toStdString();
    expectPageRestored();
}

TEST_F(BackupFixture, BackupFailingMidwayLeavesTheOldArchiveAndNoPartialFile)
{
    // Drives ZipArchive::create directly with a callback that throws when the third file starts,
    // as a write failure would.
    const QString archive = folder.path() + "ARCH.ZIP";
    writeFile(archive, "old contents");
    int started = 0;
    ZipArchive::Callbacks cb;
    cb.fileStarted = [&](const QString &) {
        if (++started == 3)
            throw ZipError("disco pieno");
    };
    EXPECT_THROW(ZipArchive::create(archive, folder.dataPath(), {"*.DAT"}, cb), ZipError);
    // Exactly three files were started, so the error stopped the run where it was thrown.
    EXPECT_EQ(started, 3);
    // The archive being replaced keeps its old bytes, and no temporary file is left beside it.
    EXPECT_EQ(readFile(archive), "old contents");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ARCH.ZIP"});

    // A folder that cannot hold the archive: a clear error, nothing written.
    try {
        // The folder manca does not exist, so the archive cannot be written; either of the two
        // error prefixes is accepted.
        ZipArchive::create(folder.path() + "manca/X.ZIP", folder.dataPath(), {"*.DAT"});
        ADD_FAILURE() << "no error";
    } catch (const ZipError &e) {
        EXPECT_TRUE(e.message().startsWith("Impossibile creare l'archivio") || e.message().startsWith("Errore durante la scrittura"))
            << e.message().toStdString();
    }
    // No file to archive: an error rather than a success without an archive.
    QTemporaryDir empty;
    // No file in the empty folder matches, and the call throws rather than succeeding without an
    // archive.
    EXPECT_THROW(ZipArchive::create(folder.path() + "VUOTO.ZIP", empty.path(), {"*.dat"}), ZipError);
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "VUOTO.ZIP"));
}

// A backup of filled data is restored into a second program folder; the tables must come out byte
// for byte as in the first.
TEST_F(BackupFixture, BackupRestoredIntoAnotherFolderGivesIdenticalTables)
{
    fillSomeData(folder.path());
    const QString archive = folder.path() + "Salvataggi/TARVIDO.ZIP";
    QDir().mkpath(folder.path() + "Salvataggi");
    ASSERT_TRUE(br.RunBackup(archive, view));
    const auto original = snapshot(folder.dataPath());

    ProgramFolder other;
    // A separate BackupRestore is set up with only the other folder's data and program paths.
    BackupRestore restore;
    restore.setDataFolder(other.dataPath());
    restore.setProgramFolder(other.path());
    sui.clear();
    view = RecordingView();
    ASSERT_TRUE(restore.RunRestore(native(archive), view));

    EXPECT_EQ(snapshot(other.dataPath()), original);
    // The tables it replaced, in an archive beside the data folder that a restore takes back.
    const QStringList copies = QDir(other.path() + "Salvataggi").entryList({"PRIMA_DEL_RIPRISTINO_*.ZIP"});
    ASSERT_EQ(copies.size(), 1);
    // The copy is named PRIMA_DEL_RIPRISTINO_ followed by eight digits, an underscore and four
    // digits, with a .ZIP extension.
    EXPECT_TRUE(QRegularExpression("^PRIMA_DEL_RIPRISTINO_\\d{8}_\\d{4}\\.ZIP$").match(copies[0]).hasMatch()) << copies[0].toStdString();
    const QString copy = native(other.path() + "Salvataggi/" + copies[0]);
    // The copy holds the five tables the restore replaced.
    EXPECT_EQ(readZip(copy).size(), 5);
    ASSERT_EQ(sui.shown.size(), 1);
    EXPECT_EQ(sui.shown[0].caption, "Ripristino Archivio");
    EXPECT_EQ(sui.shown[0].icon, Ui::Icon::Information);
    EXPECT_EQ(sui.shown[0].text, "Riristino archivio eseguito con successo.\rTotale files ripristinati: 5\r\r"
                                 "I dati sostituiti sono stati salvati nell'archivio:\r"
                                     + copy);
    QStringList expectedLog;
    // The files written: those of the data folder, or by name those loaded into the server.
    for (const char *f : {"COMUNI.DAT", "DENUNCE.DAT", "PROVVEDIMENTI.DAT", "RICHIEDENTI.DAT", "RICHIESTE.DAT"})
        expectedLog << (other.server().isEmpty() ? native(other.dataPath() + QString(f)) : QString(f));
    expectedLog << "Archivio ripristinato :" + native(archive) << "Ripristino avvenuto con successo."
                << "Copia di sicurezza dei dati sostituiti: " + copy;
    EXPECT_EQ(view.log, expectedLog);
    EXPECT_EQ(view.progress.last(), 100);
    expectPageRestored();

    // The restored folder opens with its rows.
    Tdm data(other.path(), false);
    // Opening the restored folder through the data layer shows the 50 applicants and the one
    // communication written by fillSomeData.
    EXPECT_EQ(data.ttRICHIEDENTI->recordCount(), 50);
    EXPECT_EQ(data.ttDENUNCE->recordCount(), 1);
    EXPECT_TRUE(sui.texts("error").isEmpty());
}

// The server takes the five tables in one transaction: a row it refuses in the fourth table leaves
// the first ones as they were too, and the clerk is told that nothing changed.
TEST_F(BackupFixture, RestoreTheServerRefusesHalfwayLeavesEveryTableAsItWas)
{
    // The transactional behaviour tested here exists only when the tables live on a server.
    if (folder.server().isEmpty())
        GTEST_SKIP() << "about the server";
    fillSomeData(folder.path());
    // The empty tables of the template, with a communication and a request whose applicant is not a
    // number: SQLite keeps such a value, the server's INTEGER column does not.
    ProgramFolder files;
    {
        SingleFileDatabase d(files.dataPath() + "DENUNCE.DAT", SingleFileDatabase::Open);
        d.connection().exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, STATO) VALUES (2030, 7, 'A')");
        SingleFileDatabase r(files.dataPath() + "RICHIESTE.DAT", SingleFileDatabase::Open);
        // The applicant column receives the text 'nessuno'.
        r.connection().exec("INSERT INTO RICHIESTE (ID_RICHIEDENTE, ID_DENUNCIA) VALUES ('nessuno', 1)");
    }
    const QString archive = folder.path() + "GUASTO.ZIP";
    // withAllTables fills in the other tables from files' data folder, so the archive holds a
    // complete set of tables to restore.
    ASSERT_TRUE(writeZip(archive, withAllTables(files.dataPath(), {})));

    EXPECT_FALSE(br.RunRestore(native(archive), view));
    ASSERT_EQ(sui.shown.size(), 1) << sui.texts().join("|").toStdString();
    EXPECT_EQ(sui.shown[0].caption, "Errore");
    EXPECT_EQ(sui.shown[0].icon, Ui::Icon::Error);
    // The message starts with the database error and ends by saying nothing changed.
    EXPECT_TRUE(sui.shown[0].text.startsWith("Ripristino non eseguito: Errore del database: ")) << sui.shown[0].text.toStdString();
    EXPECT_TRUE(sui.shown[0].text.endsWith("Nessun dato è stato modificato: i dati restano quelli di prima del ripristino."));
    expectPageRestored();

    // The filled data is still there: 50 applicants, the 2006 communication instead of the
    // archive's 2030 one, and the municipalities table with its more than 8000 rows.
    Tdm data(folder.path(), false);
    EXPECT_EQ(data.ttRICHIEDENTI->recordCount(), 50);
    EXPECT_EQ(data.ttDENUNCE->recordCount(), 1);
    EXPECT_EQ(data.ttDENUNCE->integer("ANNO"), 2006);
    EXPECT_GT(data.ttCOMUNI->recordCount(), 8000);
}

// While the restore replaces the register on the server, no other program connects to it.
TEST_F(BackupFixture, RestoreOnTheServerKeepsOtherProgramsOffWhileItRuns)
{
    if (folder.server().isEmpty())
        GTEST_SKIP() << "about the server";
    fillSomeData(folder.path());
    const QString archive = folder.path() + "Salvataggi/TARVIDO.ZIP";
    QDir().mkpath(folder.path() + "Salvataggi");
    ASSERT_TRUE(br.RunBackup(archive, view));
    // The lambda tries a second server connection and returns "connected" on success or the
    // refusal message of the DataError.
    auto connectAnother = [&] {
        try {
            Database other;
            other.openServer(Settings::archive(folder.path()).connection);
            return QString("connected");
        } catch (const DataError &e) {
            return e.message();
        }
    };
    QString meanwhile;
    view = RecordingView();
    // The attempt runs at the first log line, while the restore is in progress; later log lines
    // leave the first result as it is.
    view.onLog = [&](const QString &) {
        if (meanwhile.isEmpty())
            meanwhile = connectAnother();
    };
    sui.clear();
    ASSERT_TRUE(br.RunRestore(native(archive), view)) << sui.texts().join("|").toStdString();
    EXPECT_TRUE(meanwhile.startsWith("È in corso il ripristino dei dati dell'archivio sul server")) << meanwhile.toStdString();
    // Once the restore has ended, a connection is accepted again.
    EXPECT_EQ(connectAnother(), "connected");
}

TEST_F(BackupFixture, RestoreReplacesTheTablesAndFlattensFolders)
{
    const auto before = snapshot(folder.dataPath());
    // A journal file left next to RICHIESTE.DAT, which the restore must remove together with the
    // old table.
    writeFile(folder.dataPath() + "RICHIESTE.DAT-journal", "stale journal of the old file");
    // Two changed tables, built on copies so the folder's current files stay as they were for the
    // before snapshot.
    const QByteArray denunce = tableWithRows(folder, "DENUNCE.DAT", "INSERT INTO DENUNCE (ANNO) VALUES (2001)");
    const QByteArray richieste = tableWithRows(folder, "RICHIESTE.DAT", "INSERT INTO RICHIESTE (CODICE) VALUES ('01')");
    const QString archive = folder.path() + "PARTE.zip";
    // Names match the tables without regard to case; a file that is not a table is left out.
    ASSERT_TRUE(
        writeZip(archive, withAllTables(folder.dataPath(),
                                        {{"tabelle/DENUNCE.DAT", denunce}, {"NUOVA.IDX", "new index"}, {"richieste.dat", richieste}})));

    ASSERT_TRUE(br.RunRestore(archive, view));

    // take removes each replaced table from the after snapshot while comparing it, so the rest can
    // be compared whole with the untouched tables.
    auto after = snapshot(folder.dataPath());
    EXPECT_EQ(after.take("DENUNCE.DAT"), denunce);
    EXPECT_EQ(after.take("RICHIESTE.DAT"), richieste);
    auto rest = before;
    rest.remove("DENUNCE.DAT");
    rest.remove("RICHIESTE.DAT");
    // The journal of the replaced file is gone with it (it would corrupt the restored file); the rest is
    // untouched, and no staging folder is left behind.
    EXPECT_EQ(after, rest);
    // No staging or other folder, hidden ones included, is left inside the data folder.
    EXPECT_EQ(QDir(folder.dataPath()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // The first log lines are the skipped non-table entry, then the two replaced tables.
    EXPECT_EQ(view.log.mid(0, 3), QStringList({"File ignorato, non è una tabella del programma: NUOVA.IDX",
                                               native(folder.dataPath() + "DENUNCE.DAT"), native(folder.dataPath() + "RICHIESTE.DAT")}));
    EXPECT_TRUE(sui.lastText().startsWith("Riristino archivio eseguito con successo.\rTotale files ripristinati: 5\r"));
}

// Each entry name tries to place DENUNCE.DAT outside the data folder or in a subfolder of it.
// Every one must end up at prog/dati/DENUNCE.DAT and nowhere else.
TEST_F(BackupFixture, ArchiveNamesCannotReachOutsideTheDataFolder)
{
    // A program folder inside a folder we watch, so that anything written beside it shows.
    QTemporaryDir outer;
    const QString data = outer.path() + "/prog/dati/";
    QDir().mkpath(data);
    const QByteArray old = readFile(folder.dataPath() + "DENUNCE.DAT");
    // The data folder is filled with copies of the template's five tables, so restores there start
    // from valid data.
    for (const char *t : {"DENUNCE.DAT", "RICHIESTE.DAT", "RICHIEDENTI.DAT", "COMUNI.DAT", "PROVVEDIMENTI.DAT"})
        writeFile(data + t, readFile(folder.dataPath() + t));
    br.setDataFolder(data);
    const QByteArray table = tableWithRows(folder, "DENUNCE.DAT", "INSERT INTO DENUNCE (ANNO) VALUES (2001)");
    const QString archive = outer.path() + "/evil.zip";
    // A snapshot of the whole outer directory: any file written beside the program folder would
    // show as a difference.
    const auto outside = snapshot(outer.path());
    for (const char *name : {"../DENUNCE.DAT", "../../../../../../../../tmp/DENUNCE.DAT", "/abs/DENUNCE.DAT", "C:\\x\\DENUNCE.DAT",
                             "D:DENUNCE.DAT", "sub/dir/DENUNCE.DAT"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeZip(archive, withAllTables(data, {{name, table}})));
        ASSERT_TRUE(br.RunRestore(archive, view));
        auto after = snapshot(outer.path());
        after.remove("evil.zip");
        // Only the data folder's DENUNCE.DAT changed, and it holds the archive's table.
        EXPECT_EQ(after.take("prog/dati/DENUNCE.DAT"), table);
        auto expected = outside;
        expected.remove("prog/dati/DENUNCE.DAT");
        EXPECT_EQ(after, expected);
        EXPECT_EQ(QDir(data).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        // The old table is put back, so each name starts from the same data folder and the same
        // outside snapshot.
        writeFile(data + "DENUNCE.DAT", old);
    }
    // The deep ../ name reached no file under /tmp.
    EXPECT_FALSE(QFileInfo::exists("/tmp/DENUNCE.DAT"));

    // Names that no file may carry are skipped; the table beside them is written.
    ASSERT_TRUE(writeZip(
        archive,
        withAllTables(
            data,
            {{"", "7"}, {".", "8"}, {"..", "9"}, {"cartella/", ""}, {"AUX.DAT", "10"}, {"NOME?.DAT", "11"}, {"DENUNCE.DAT", table}})));
    ASSERT_TRUE(br.RunRestore(archive, view));
    EXPECT_EQ(readFile(data + "DENUNCE.DAT"), table);
    // Only the five tables remain in the data folder, with no file or folder from the skipped
    // entries.
    EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"COMUNI.DAT", "DENUNCE.DAT", "PROVVEDIMENTI.DAT", "RICHIEDENTI.DAT", "RICHIESTE.DAT"}));
    EXPECT_TRUE(sui.lastText().startsWith("Riristino archivio eseguito con successo.\rTotale files ripristinati: 5\r"));

    // Everything up to the last slash, backslash or colon is dropped.
    EXPECT_EQ(ZipArchive::safeEntryName("a/b\\c:RICHIESTE.DAT"), "RICHIESTE.DAT");
    // An empty result marks a skipped name. Examples: "x/.." reduces to "..", "dir/" to nothing,
    // reserved device names count in any case and with an extension, and a trailing dot or space,
    // a pipe or a control character is refused.
    for (const char *skipped : {"", ".", "..", "x/..", "dir/", "NUL", "com1.dat", "A.DAT.", "A.DAT ", "A|B.DAT", "A\x01.DAT"})
        EXPECT_EQ(ZipArchive::safeEntryName(QString::fromLatin1(skipped)), QString()) << skipped;
}

// Each case builds an archive that RunRestore must refuse with a ZipError carrying the case's text
// and a fixed closing sentence. The data folder, the dialogs and Salvataggi must stay as they
// were.
TEST_F(BackupFixture, RestoreRefusesWhatIsNotASoundTableAndChangesNothing)
{
    const QByteArray richieste = tableWithRows(folder, "RICHIESTE.DAT", "INSERT INTO RICHIESTE (CODICE) VALUES ('01')");
    // 8192 random bytes stand in for a file that is not a database.
    QByteArray random(8192, '\0');
    for (char &c : random)
        c = char(QRandomGenerator::global()->bounded(256));
    QTemporaryDir work;
    // Creates an empty database at a fixed path in the work folder and runs the given statements
    // on it, removing any earlier file first.
    auto madeWith = [&](const QStringList &sql) {
        const QString file = work.filePath("made.db");
        QFile::remove(file);
        SingleFileDatabase db(file, SingleFileDatabase::Create);
        for (const QString &q : sql)
            db.connection().exec(q);
        return file;
    };
    // A RICHIESTE table with only two columns.
    const QByteArray wrongColumns = readFile(madeWith({"CREATE TABLE RICHIESTE (ID_RICHIESTA INTEGER, CODICE TEXT)"}));
    // The valid RICHIESTE table with one added trigger that empties it after each insert.
    const QByteArray withTrigger = [&] {
        const QString file = work.filePath("trigger.db");
        writeFile(file, richieste);
        SingleFileDatabase db(file, SingleFileDatabase::Open);
        db.connection().exec("CREATE TRIGGER SVUOTA AFTER INSERT ON RICHIESTE BEGIN DELETE FROM RICHIESTE; END");
        return readFile(file);
    }();
    // Enough rows for many pages; then a page in the middle is overwritten.
    QByteArray damaged = tableWithRows(folder, "RICHIESTE.DAT",
                                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                       "INSERT INTO RICHIESTE (CODICE, NUMERO) SELECT '01', printf('%016d', i) FROM n");
    ASSERT_GT(damaged.size(), 20 * 4096);
    for (int i = 0; i < 64; ++i)
        damaged[10 * 4096 + i] = char(0xA5);
    // An entry that declares 768 MB: refused before anything is written.
    const QString huge = work.filePath("huge.zip");
    // A one-entry archive, so the first local header and the first central directory header both
    // belong to RICHIESTE.DAT.
    ASSERT_TRUE(writeZip(huge, {{"RICHIESTE.DAT", richieste}}));
    QByteArray hugeBytes = readFile(huge);
    // 768 << 20 is 805,306,368 bytes, which the expected message reports as 768 MB against a limit
    // of 512 MB.
    const quint32 declared = 768u << 20;
    // The uncompressed size: at byte 22 of the local header, at byte 24 of the central directory's.
    const std::pair<const char *, int> sizeFields[] = {{"PK\x03\x04", 22}, {"PK\x01\x02", 24}};
    for (const auto &[signature, at] : sizeFields) {
        const qsizetype header = hugeBytes.indexOf(signature);
        ASSERT_GE(header, 0);
        // The four bytes are written low byte first, as ZIP stores sizes; the compressed data
        // itself is not changed.
        for (int b = 0; b < 4; ++b)
            hugeBytes[header + at + b] = char((declared >> (8 * b)) & 0xff);
    }

    struct Case
    {
        const char *what;
        // An empty list means the archive's bytes are written as they are, as the huge-entry case
        // does.
        QList<QPair<QString, QByteArray>> entries; // or, when empty, the bytes of the archive
        QByteArray archiveBytes;
        QString says;
        // Cases marked asIs test incomplete sets, so they skip the filling-in of missing tables.
        bool asIs = false; // the entries as they are, not completed with the other tables
    } cases[] = {
        {"random bytes", {{"RICHIESTE.DAT", random}}, {}, "Il file RICHIESTE.DAT dell'archivio %1 non è un file di database."},
        {"another table",
         {{"RICHIESTE.DAT", readFile(folder.dataPath() + "COMUNI.DAT")}},
         {},
         "Il file RICHIESTE.DAT dell'archivio %1 non contiene la tabella RICHIESTE."},
        {"wrong columns",
         {{"RICHIESTE.DAT", wrongColumns}},
         {},
         "Il file RICHIESTE.DAT dell'archivio %1 non ha le colonne previste della tabella RICHIESTE."},
        {"a trigger",
         {{"RICHIESTE.DAT", withTrigger}},
         {},
         "Il file RICHIESTE.DAT dell'archivio %1 contiene il trigger SVUOTA, che il programma non crea."},
        // Objects that would stand in for another file's table, or act on every row written.
        {"a table of another file's name",
         {{"DENUNCE.DAT", tableWithRows(folder, "DENUNCE.DAT", "CREATE TABLE RICHIEDENTI (ID_RICHIEDENTE INTEGER PRIMARY KEY)")}},
         {},
         "Il file DENUNCE.DAT dell'archivio %1 contiene la tabella RICHIEDENTI, che il programma non crea."},
        {"a check its own rows break",
         {{"RICHIESTE.DAT",
           [&] {
               // Rebuilds RICHIESTE with a CHECK that its existing row with CODICE '01' breaks.
               // ignore_check_constraints lets the copy back succeed anyway.
               const QString file = work.filePath("check.db");
               writeFile(file, richieste);
               SingleFileDatabase db(file, SingleFileDatabase::Open);
               QString create = Schema::richieste().createSql();
               // chop drops the final character of the CREATE statement, its closing parenthesis,
               // so the CHECK clause can be appended and the statement closed again.
               create.chop(1);
               for (const QString &sql :
                    QStringList{"PRAGMA ignore_check_constraints = ON", "ALTER TABLE RICHIESTE RENAME TO VECCHIA",
                                create + ", CHECK (CODICE <> '01'))", "INSERT INTO RICHIESTE SELECT * FROM VECCHIA", "DROP TABLE VECCHIA"})
                   db.connection().exec(sql);
               return readFile(file);
           }()}},
         {},
         "Il file RICHIESTE.DAT dell'archivio %1 contiene la tabella RICHIESTE con vincoli o clausole che il programma non crea."},
        {"an index on an expression",
         {{"RICHIESTE.DAT",
           tableWithRows(folder, "RICHIESTE.DAT",
                         "CREATE INDEX CALCOLO ON RICHIESTE (abs(CASE WHEN CODICE = 'X' THEN -9223372036854775807 - 1 ELSE 0 END))")}},
         {},
         "Il file RICHIESTE.DAT dell'archivio %1 contiene l'indice CALCOLO, che il programma non crea."},
        {"failing quick check",
         {{"DENUNCE.DAT", tableWithRows(folder, "DENUNCE.DAT", "INSERT INTO DENUNCE (ANNO) VALUES (1)")}, {"RICHIESTE.DAT", damaged}},
         {},
         "Il file RICHIESTE.DAT dell'archivio %1 è danneggiato."},
        {"huge declared entry",
         {},
         hugeBytes,
         "L'elemento RICHIESTE.DAT dell'archivio %1 occupa 768 MB: troppo per una tabella (al massimo 512 MB)."},
        {"one table twice, names differing in case",
         {{"RICHIESTE.DAT", richieste}, {"vecchi/richieste.dat", richieste}},
         {},
         "L'archivio %1 contiene più volte il file RICHIESTE.DAT."},
        {"no table at all", {{"LEGGIMI.TXT", "testo"}}, {}, "L'archivio %1 non contiene file da ripristinare.", true},
        {"one table alone",
         {{"RICHIEDENTI.DAT", readFile(folder.dataPath() + "RICHIEDENTI.DAT")}},
         {},
         "L'archivio %1 non contiene le tabelle DENUNCE.DAT, RICHIESTE.DAT, COMUNI.DAT, PROVVEDIMENTI.DAT: un ripristino "
         "sostituisce tutte le tabelle insieme.",
         true},
        {"one table missing",
         [&] {
             auto all = withAllTables(folder.dataPath(), {});
             // Drops the fourth entry of the complete set.
             all.removeAt(3); // COMUNI.DAT
             return all;
         }(),
         {},
         "L'archivio %1 non contiene la tabella COMUNI.DAT: un ripristino sostituisce tutte le tabelle insieme.",
         true},
        {"a table of a newer version",
         {{"RICHIESTE.DAT", tableWithRows(folder, "RICHIESTE.DAT", "PRAGMA user_version = 99")}},
         {},
         "Il file RICHIESTE.DAT dell'archivio %1 è stato scritto da una versione più recente del programma (versione 99 "
         "degli archivi, questo programma arriva alla "
             + QString::number(Schema::Version)
             + "): aggiornare il programma con la funzione Ricerca aggiornamenti, poi ripetere il ripristino."},
    };
    // One snapshot before all cases: each refusal must leave exactly these bytes.
    const auto before = snapshot(folder.dataPath());
    const QString archive = folder.path() + "RIFIUTATO.ZIP";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.entries.isEmpty())
            writeFile(archive, c.archiveBytes);
        else
            ASSERT_TRUE(writeZip(archive, c.asIs ? c.entries : withAllTables(folder.dataPath(), c.entries)));
        sui.clear();
        view = RecordingView();
        // Reaching ADD_FAILURE means RunRestore returned instead of throwing.
        try {
            br.RunRestore(archive, view);
            ADD_FAILURE() << "restored";
        } catch (const ZipError &e) {
            EXPECT_EQ(e.message(), c.says.arg(native(archive)) + " Ripristino non eseguito: nessun file è stato modificato.");
        }
        EXPECT_EQ(snapshot(folder.dataPath()), before);
        EXPECT_TRUE(sui.shown.isEmpty());
        // Refused before the tables were touched: no copy of them was needed.
        EXPECT_FALSE(QDir(folder.path() + "Salvataggi").exists() && !QDir(folder.path() + "Salvataggi").isEmpty());
        expectPageRestored();
    }
}

TEST_F(BackupFixture, BackupRefusesAnArchiveInsideTheDataFolder)
{
    QTemporaryDir links;
    // Each path resolves inside the data folder: a table itself, directly, back in through .. from
    // Salvataggi, in a new subfolder, or out and in again.
    QStringList paths{folder.dataPath() + "RICHIESTE.DAT", folder.dataPath() + "X.ZIP", folder.path() + "Salvataggi/../dati/X.ZIP",
                      folder.dataPath() + "nuova/X.ZIP", folder.dataPath() + "nuova/../../dati/X.ZIP"};
#ifndef Q_OS_WIN
    // On Windows QFile::link makes a shell shortcut, which the file system does not follow.
    const QString link = links.filePath("collegamento");
    // cleanPath removes the trailing slash, so the link points at the data folder itself.
    ASSERT_TRUE(QFile::link(QDir::cleanPath(folder.dataPath()), link));
    paths << link + "/X.ZIP";
#endif
    const auto before = snapshot(folder.dataPath());
    const QString message = "Attenzione l'archivio non può essere salvato nella cartella dei dati " + native(folder.dataPath())
                            + ": scegliere un'altra cartella.";
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        sui.clear();
        view = RecordingView();
        EXPECT_FALSE(br.RunBackup(native(path), view));
        ASSERT_EQ(sui.shown.size(), 1);
        EXPECT_EQ(sui.shown[0].caption, "Errore");
        EXPECT_EQ(sui.shown[0].text, message);
        EXPECT_EQ(sui.shown[0].icon, Ui::Icon::Error);
        EXPECT_EQ(snapshot(folder.dataPath()), before);
        // The refused nuova subfolder was not created either.
        EXPECT_EQ(QDir(folder.dataPath()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
    // Beside the data folder is fine.
    sui.clear();
    // links is a temporary folder outside the data folder, so the same archive name is accepted
    // there.
    EXPECT_TRUE(br.RunBackup(native(links.filePath("X.ZIP")), view));
}

// A table that is not a database is caught before writing, with a message pointing to the repair
// function; no archive file is created.
TEST_F(BackupFixture, BackupRefusesADamagedTableThatNoRestoreWouldAccept)
{
    QByteArray random(8192, '\0');
    for (char &c : random)
        c = char(QRandomGenerator::global()->bounded(256));
    writeFile(folder.dataPath() + "RICHIESTE.DAT", random);
    const QString archive = folder.path() + "DANNO.ZIP";
    EXPECT_FALSE(br.RunBackup(native(archive), view));
    ASSERT_EQ(sui.shown.size(), 1);
    EXPECT_EQ(sui.shown[0].caption, "Errore");
    EXPECT_EQ(sui.shown[0].icon, Ui::Icon::Error);
    EXPECT_EQ(sui.shown[0].text, "Salvataggio non eseguito.\rIl file RICHIESTE.DAT non è un file di database: utilizzare la "
                                 "funzione Riparazione archivi, poi ripetere il salvataggio.");
    EXPECT_FALSE(QFileInfo::exists(archive));
    expectPageRestored();
}

TEST_F(BackupFixture, WhatAKilledBackupOrRestoreLeftIsClearedByTheNextOne)
{
    // The temporary archive libzip writes beside the archive, seen while it is being written.
    const QString backups = folder.path() + "Salvataggi/";
    // The callback looks into Salvataggi while each file starts and records any file other than
    // the final archive, hidden ones included.
    QDir().mkpath(backups);
    QString partialName;
    ZipArchive::Callbacks cb;
    cb.fileStarted = [&](const QString &) {
        for (const QString &f : QDir(backups).entryList(QDir::Files | QDir::Hidden))
            if (f != "TARVIDO_091206.ZIP")
                partialName = f;
    };
    ZipArchive::create(backups + "TARVIDO_091206.ZIP", folder.dataPath(), {"*.DAT"}, cb);
    // The temporary archive is hidden: a dot, the archive name, then .parziale.
    ASSERT_TRUE(partialName.startsWith(".TARVIDO_091206.ZIP.parziale")) << partialName.toStdString();
    // What a kill leaves: the half-written temporary file, here of yesterday's archive; beside it a
    // complete archive of the user's that only looks alike.
    writeFile(backups + partialName, readFile(backups + "TARVIDO_091206.ZIP").left(3000));
    writeFile(backups + "TARVIDO_091206.ZIP.backup", readFile(backups + "TARVIDO_091206.ZIP"));
    ASSERT_TRUE(br.RunBackup(native(backups + "TARVIDO_101206.ZIP"), view));
    // The backup under another name removed the partial file but kept the earlier archive and the
    // user's .backup copy.
    EXPECT_EQ(QDir(backups).entryList(QDir::Files | QDir::Hidden),
              QStringList({"TARVIDO_091206.ZIP", "TARVIDO_091206.ZIP.backup", "TARVIDO_101206.ZIP"}));

    // A restore killed while it moved the files in: one old table set aside with its journal and not
    // yet replaced, another folder still staging.
    const QByteArray denunce = readFile(folder.dataPath() + "DENUNCE.DAT");
    // Staging folders are hidden .ripristino-* folders in the data folder; .sostituiti holds
    // tables that were set aside.
    const QString killed = folder.dataPath() + ".ripristino-AbC123/";
    QDir().mkpath(killed + ".sostituiti");
    ASSERT_TRUE(QFile::rename(folder.dataPath() + "DENUNCE.DAT", killed + ".sostituiti/DENUNCE.DAT"));
    writeFile(killed + ".sostituiti/DENUNCE.DAT-journal", "journal of the old table");
    writeFile(killed + "COMUNI.DAT", "staged");
    QDir().mkpath(folder.dataPath() + ".ripristino-XyZ789");
    writeFile(folder.dataPath() + ".ripristino-XyZ789/RICHIESTE.DAT", "staged");
    // What the next restore clears before it begins (an earlier version's leftovers, without a record
    // of the replacement): the old table back in its empty place, with its journal.
    ZipArchive::removeRestoreLeftovers(folder.dataPath());
    EXPECT_EQ(readFile(folder.dataPath() + "DENUNCE.DAT"), denunce);
    EXPECT_EQ(readFile(folder.dataPath() + "DENUNCE.DAT-journal"), "journal of the old table");
    EXPECT_EQ(QDir(folder.dataPath()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}
TEST_F(BackupFixture, BackupDeletesOnlyTheLeftoversItsOwnNamesShow)
{
    // Files of the clerk's named like an archive with an ending of 6 to 8 letters or digits, none of
    // them a zip: beside the archive chosen and in Salvataggi. Only the hidden ".<archive>.parziale"
    // files a killed backup leaves are the program's.
    const QString backups = folder.path() + "Salvataggi/";
    QTemporaryDir elsewhere;
    const QString other = elsewhere.path() + "/";
    QDir().mkpath(backups);
    // Clerk files named like archives with endings, none of them hidden .parziale files; they must
    // keep their contents.
    const QStringList users = {backups + "Tarvido.zip.sha256", backups + "TARVIDO_091206.ZIP.abcdef12", backups + "Mensile.zip.appunti",
                               other + "Relazione.backup",     other + "Mensile.zip.appunti",           other + "Mensile.zip.AbC123"};
    // Hidden .parziale files, with or without a further ending. .Vecchio.zip.parziale matches none
    // of the three archives written, yet it too is removed.
    const QStringList leftovers = {backups + ".Vecchio.zip.parziale", backups + ".Vecchio.zip.parziale.Xy12Zw",
                                   other + ".Mensile.zip.parziale.AbC123", other + ".Relazione.parziale"};
    for (const QString &f : users + leftovers)
        writeFile(f, "appunti del " + f.toUtf8());
    // Three backups: one without an extension and one in another folder, each with leftovers
    // beside it, and one in Salvataggi.
    for (const QString &archive : {other + "Relazione", other + "Mensile.zip", backups + "TARVIDO.ZIP"}) {
        SCOPED_TRACE(archive.toStdString());
        ASSERT_TRUE(br.RunBackup(native(archive), view)) << sui.texts().join("|").toStdString();
        EXPECT_FALSE(readZip(archive).isEmpty());
    }
    for (const QString &f : users)
        EXPECT_EQ(readFile(f), "appunti del " + f.toUtf8()) << f.toStdString();
    for (const QString &f : leftovers)
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
}

// Damaged archives of several kinds must each raise a ZipError before the data folder changes.
TEST_F(BackupFixture, FailedRestoreLeavesTheDataFolderAsItWas)
{
    fillSomeData(folder.path());
    const QString good = folder.path() + "GOOD.ZIP";
    ASSERT_TRUE(br.RunBackup(good, view));
    const QByteArray zip = readFile(good);
    const auto before = snapshot(folder.dataPath());

    // A stored archive whose third entry's bytes are damaged: only its CRC tells.
    const QByteArray marker = QByteArray("PAYLOAD-").repeated(400);
    const QString storedPath = folder.path() + "STORED.ZIP";
    // With the third argument true the marker is found as plain bytes in the file, so the entries
    // are stored uncompressed.
    ASSERT_TRUE(writeZip(storedPath,
                         withAllTables(folder.dataPath(), {{"DENUNCE.DAT", "x"}, {"RICHIESTE.DAT", "y"}, {"COMUNI.DAT", marker}}), true));
    QByteArray stored = readFile(storedPath);
    const qsizetype at = stored.indexOf(marker);
    ASSERT_GE(at, 0);
    // One byte inside COMUNI.DAT's stored data changes; stored data has no other structure, so
    // only the CRC can notice.
    stored[at + 100] = 'X';

    // Damage the compressed data of the last entries, past the first ones.
    QByteArray damaged = zip;
    // 64 bytes from three quarters into the file are XORed; for a 40,000-byte archive that is
    // bytes 30,000 to 30,063.
    for (qsizetype i = damaged.size() * 3 / 4; i < damaged.size() * 3 / 4 + 64; ++i)
        damaged[i] = char(damaged[i] ^ 0x5A);

    // An entry that holds more than the archive's directory declares: reading stops at the declared size.
    QByteArray lying = zip;
    // The first entry's uncompressed size is set to 100 in both its headers, while its real data
    // is larger.
    for (const auto &[signature, sizeAt] :
         {std::pair<const char *, int>{"PK\x03\x04", 22}, std::pair<const char *, int>{"PK\x01\x02", 24}}) {
        const qsizetype header = lying.indexOf(signature);
        ASSERT_GE(header, 0);
        lying[header + sizeAt] = 100;
        for (int b = 1; b < 4; ++b)
            lying[header + sizeAt + b] = 0;
    }

    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"truncated", zip.left(zip.size() / 2)},
        {"entry larger than declared", lying},
        {"damaged data", damaged},
        {"bad CRC", stored},
        {"not a zip", QByteArray("questo non è un archivio zip\n").repeated(100)},
        {"empty file", QByteArray()},
    };
    for (const auto &c : cases) {
        const QString archive = folder.path() + "BAD.ZIP";
        writeFile(archive, c.bytes);
        sui.clear();
        view = RecordingView();
        // The error escapes RunRestore, and neither the data nor the page state differ from
        // before.
        EXPECT_THROW(br.RunRestore(archive, view), ZipError) << c.what;
        EXPECT_EQ(snapshot(folder.dataPath()), before) << c.what;
        EXPECT_TRUE(sui.shown.isEmpty()) << c.what; // no success message: the error reaches the default display
        expectPageRestored();
    }

    // The error text says what is wrong with the archive.
    writeFile(folder.path() + "BAD.ZIP", "non zip");
    try {
        // extract itself reports the path and says the file is not a zip or is damaged.
        ZipArchive::extract(folder.path() + "BAD.ZIP", folder.dataPath());
        ADD_FAILURE() << "no error";
    } catch (const ZipError &e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("Impossibile leggere l'archivio %1: il file non è un archivio zip oppure è danneggiato")
                                   .arg(native(folder.path() + "BAD.ZIP")));
    }
}

TEST_F(BackupFixture, RestoreQuestionAndMissingArchive)
{
    setAnswers(sui, {false});
    // The confirmation question's default is No, and answering No returns false.
    EXPECT_FALSE(BackupRestore::confirmRestore());
    ASSERT_EQ(sui.shown.size(), 1);
    EXPECT_EQ(sui.shown[0].kind, "question");
    EXPECT_EQ(sui.shown[0].caption, "Ripristino archivio di Backup");
    EXPECT_EQ(sui.shown[0].text, "Attenzione tutti i dati dell'archivio\rcorrente saranno sostituiti con i dati di backup.\r"
                                 "Continuare con l'operazione di ripristino?");
    EXPECT_EQ(sui.shown[0].icon, Ui::Icon::Warning);
    EXPECT_TRUE(sui.shown[0].defaultNo);

    const auto before = snapshot(folder.dataPath());
    // An empty name, a missing file and a folder are all reported as not existing; the message
    // keeps the name as given, without native conversion.
    for (const QString &name : {QString(), folder.path() + "MANCA.zip", folder.dataPath()}) {
        sui.clear();
        view = RecordingView();
        EXPECT_FALSE(br.RunRestore(name, view));
        ASSERT_EQ(sui.shown.size(), 1);
        EXPECT_EQ(sui.shown[0].kind, "box");
        EXPECT_EQ(sui.shown[0].caption, "Attenzione");
        EXPECT_EQ(sui.shown[0].text, "Attenzione il file " + name + " non esiste.");
        EXPECT_EQ(sui.shown[0].icon, Ui::Icon::Error);
        expectPageRestored();
    }
    EXPECT_EQ(snapshot(folder.dataPath()), before);
}

TEST(ZipArchiveSpace, TheFiguresOfTheRefusalNeverReadAlike)
{
    // In these cases whole MB appear when both figures are exact MB. Otherwise both are in KB with
    // a dot as thousands separator, the need rounded up and the free space rounded down. So 2 MB +
    // 1 byte reads 2.049 KB against 2.048 KB, 700 bytes reads 1 KB, and 2 MB − 5000 bytes
    // (2,092,152) reads 2.043 KB.
    constexpr qint64 MB = 1 << 20;
    const struct
    {
        qint64 needed, available;
        const char *says;
    } cases[] = {
        {3 * MB, 1 * MB, "servono 3 MB, liberi 1 MB"},
        {2 * MB + 300 * 1024, 2 * MB - 5000, "servono 2.348 KB, liberi 2.043 KB"},
        {2 * MB + 1, 2 * MB, "servono 2.049 KB, liberi 2.048 KB"},
        {700, 0, "servono 1 KB, liberi 0 KB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZipArchive::spaceNeeded(c.needed, c.available), c.says) << c.needed << " " << c.available;
}
