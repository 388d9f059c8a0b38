/*
 * Tests how the program guards its data folder: one DataFolderLock holder at a time, writing
 * commands refused while another process holds the folder, reading commands going on beside it,
 * and a dead holder's stale lock taken over. Other tests cover SQLite-level contention on a single
 * table: a reading command waits for an exclusive transaction, and a table held beyond that wait
 * is reported and left unrepaired. The last test mounts a small tmpfs through SmallDisk to cause a
 * real full disk and a read-only folder. It checks that each failure gives an Italian reason and
 * never the engine's English text.
 */
#include "cli/Cli.h"
#include "data/DataFolderLock.h"
#include "data/Database.h"
#include "tests/support/ChildTest.h"
#include "tests/support/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Environment variable through which the parent test passes the program folder to the child
// process, which reads it back as its root.
const char *const FolderVariable = "TARVIDO_DATA_FOLDER_LOCK";

CliRun run(const QString &root, const QStringList &args)
{
    return runToolIn(root, args);
}

// Settings the transmission file accepts, and one communication of 2020 with two requests.
void prepareCommunication(const QString &root)
{
    writeFile(root + "TARVIDO.INI", "[ENTE]\r\nDENOMINAZIONE=COMUNE DI PROVA\r\nINDIRIZZO=PIAZZA 1\r\nCAP=00185\r\nCITTA=PROVA\r\n"
                                    "PROVINCIA=RM\r\nCODICEFISCALE=00123456782\r\nBELFIORE=H501\r\n");
    const CliRun demo = run(root, {"genera-demo", "--richiedenti", "2", "--richieste", "2", "--anno", "2020"});
    // A failing ASSERT here returns only from this helper; the failure is still recorded against
    // the calling test.
    ASSERT_EQ(demo.rc, 0) << demo.err.toStdString();
}

} // namespace

// Run only as the child of the test below: takes the folder and keeps it until it is killed.
TEST(DataFolder, DISABLED_ChildHoldsTheFolder)
{
    // gtest runs DISABLED_ tests only when asked for by name, so outside the child process this
    // variable is unset and the assertion stops the test.
    const QString root = qEnvironmentVariable(FolderVariable);
    ASSERT_FALSE(root.isEmpty());
    // Joined without a separator, so root must end in one, as folder.path() does for the parent.
    DataFolderLock lock(root + "dati");
    ASSERT_EQ(lock.tryLock(), DataFolderLock::Result::Taken);
    std::printf("PRESO\n");
    // The parent reads the child's stdout through a pipe and waits for this word; without the
    // flush it could stay buffered while the child sleeps.
    std::fflush(stdout);
    // Keeps the lock for a minute; the parent kills the process well before that without
    // unlocking.
    QThread::sleep(60);
}

TEST(DataFolder, OneHolderAtATimeAndTheSecondIsToldWho)
{
    ProgramFolder folder;
    const QByteArray previousUser = qgetenv("USERNAME");
    // A fixed user name makes the holder named in the message predictable; the previous value is
    // restored at the end.
    qputenv("USERNAME", "MROSSI");
    // Both locks name the same folder, one through dataPath() and one as path() + "dati", so the
    // exclusion does not depend on the same spelling of the path.
    DataFolderLock first(folder.dataPath()), second(folder.path() + "dati");
    ASSERT_EQ(first.tryLock(), DataFolderLock::Result::Taken);
    EXPECT_TRUE(DataFolderLock::isHeldHere(folder.dataPath()));
    // Two lock objects in one process still exclude each other: the second sees the first as Held.
    ASSERT_EQ(second.tryLock(), DataFolderLock::Result::Held);
    const QDateTime since = second.holder().since;
    // The recorded start time must be within a minute of now, so it is the time the first lock was
    // taken.
    EXPECT_LE(qAbs(since.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(second.heldMessage(), QString::fromUtf8("L'archivio è già in uso da MROSSI sul computer %1 dalle %2 del %3. "
                                                      "Chiudere l'altra copia di Tarvido e riprovare.")
                                        .arg(QSysInfo::machineHostName(), since.toString("HH:mm"), since.toString("dd/MM/yyyy")));
    // Neither lock file is a table for the backup or the repair list.
    for (const QString &name : QDir(folder.dataPath()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(name.endsWith(".DAT") || name == "TARVIDO.lck" || name == "TARVIDO.uso") << name.toStdString();

    first.unlock();
    EXPECT_FALSE(DataFolderLock::isHeldHere(folder.dataPath()));
    // Once the first holder unlocks, the folder is free and the second object can take it.
    EXPECT_EQ(second.tryLock(), DataFolderLock::Result::Taken);
    second.unlock();
    // After both unlocks neither lock file is left in the data folder.
    EXPECT_EQ(QDir(folder.dataPath()).entryList({"TARVIDO.lck", "TARVIDO.uso"}, QDir::Files | QDir::Hidden), QStringList());
    qputenv("USERNAME", previousUser);
}

TEST(DataFolder, WritingCommandsRefusedWhileAnotherProcessHoldsTheFolderThenTakeOverItsStaleLock)
{
    ProgramFolder folder;
    QTemporaryDir scratch;
    prepareCommunication(folder.path());
    const QString archive = scratch.filePath("copia.zip");
    // The backup is made before the child takes the folder, so "ripristina" below has a real
    // archive to refuse.
    ASSERT_EQ(run(folder.path(), {"salva", archive}).rc, 0);
    writeFile(scratch.filePath("provvedimenti.csv"), "CODICE;DESCRIZIONE\n01;UNO\n");

    QProcess child;
    // Runs the disabled test above in another process, with the folder path under FolderVariable.
    startChildTest(child, "DataFolder.DISABLED_ChildHoldsTheFolder", FolderVariable, folder.path(), scratch.path());
    ASSERT_TRUE(child.waitForStarted(10000));
    const QByteArray started = readChildUntil(child, "PRESO");
    // On failure, prints what the child wrote on both streams.
    ASSERT_TRUE(started.contains("PRESO")) << started.toStdString() << child.readAllStandardError().toStdString();

    DataFolderLock second(folder.dataPath());
    ASSERT_EQ(second.tryLock(), DataFolderLock::Result::Held);
    const QString held = second.heldMessage();
    // The child runs on this machine, so the message names this host.
    EXPECT_TRUE(held.contains(" sul computer " + QSysInfo::machineHostName() + " dalle ")) << held.toStdString();

    const auto before = snapshot(folder.dataPath());
    // Every command that changes the folder, "salva" included, must be refused while the child
    // holds it.
    const QList<QStringList> writing = {
        {"genera-demo", "--richiedenti", "1", "--richieste", "1", "--anno", "2021"},
        {"crea-file", "2020", "1", "--continua"},
        {"importa-provvedimenti", scratch.filePath("provvedimenti.csv")},
        {"importa-comuni", scratch.filePath("provvedimenti.csv")},
        {"ripara"},
        {"ripristina", archive},
        {"salva", scratch.filePath("altra.zip")},
    };
    for (const QStringList &command : writing) {
        SCOPED_TRACE(command.join(' ').toStdString());
        const CliRun r = run(folder.path(), command);
        EXPECT_EQ(r.rc, 1);
        // The refusal text is exactly the held message the lock gives, followed by a newline, and
        // nothing goes to stdout.
        EXPECT_EQ(r.err, held + "\n");
        EXPECT_EQ(r.out, "");
    }
    // The data files are byte-for-byte unchanged and no transmission file was produced.
    EXPECT_EQ(snapshot(folder.dataPath()), before);
    EXPECT_FALSE(QFile::exists(folder.path() + "Trasmissioni/TARVIDO_2020_1.txt"));

    // Reading goes on beside the holder.
    const CliRun info = run(folder.path(), {"info"});
    EXPECT_EQ(info.rc, 0) << info.err.toStdString();
    // Counts left by prepareCommunication: one communication, two requests, two applicants.
    EXPECT_TRUE(info.out.startsWith("DENUNCE.DAT 1\nRICHIESTE.DAT 2\nRICHIEDENTI.DAT 2\n")) << info.out.toStdString();

    // The holder dies without releasing: its lock is stale and the next writer takes the folder.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    // The killed child never released its lock, yet a new writing command now succeeds by taking
    // over the stale lock.
    const CliRun demo = run(folder.path(), {"genera-demo", "--richiedenti", "1", "--richieste", "1", "--anno", "2021"});
    EXPECT_EQ(demo.rc, 0) << demo.err.toStdString();
    // The CLI process that took the folder has ended, so the folder is free again for this lock.
    EXPECT_EQ(second.tryLock(), DataFolderLock::Result::Taken);
}

TEST(DataFolder, ReadingCommandWaitsForAWriteInProgress)
{
    ProgramFolder folder;
    std::promise<void> holding;
    // Another program's write: RICHIEDENTI.DAT held exclusively for 1.5 s, then committed.
    std::thread writer([&] {
        SingleFileDatabase other(folder.dataPath() + "RICHIEDENTI.DAT", SingleFileDatabase::Open);
        // The exclusive transaction keeps the reading command from seeing the table until COMMIT.
        other.connection().exec("BEGIN EXCLUSIVE");
        other.connection().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, DENOMINAZIONE) VALUES ('A', 'ALFA')");
        // Signalled only after the lock is held, so the timer below starts while the table is
        // already blocked.
        holding.set_value();
        QThread::msleep(1500);
        other.connection().exec("COMMIT");
    });
    holding.get_future().wait();
    QElapsedTimer waited;
    waited.start();
    const CliRun info = run(folder.path(), {"info"});
    const qint64 ms = waited.elapsed();
    // Joined before checking, so the writer has committed and the thread ends before it is
    // destroyed.
    writer.join();
    EXPECT_EQ(info.rc, 0) << info.err.toStdString();
    // The single committed row is counted, so info read after the COMMIT, not before it.
    EXPECT_TRUE(info.out.contains("RICHIEDENTI.DAT 1\n")) << info.out.toStdString();
    // At least 1000 ms shows the command waited on the transaction rather than failing or reading
    // at once.
    EXPECT_GE(ms, 1000);
}

TEST(DataFolder, TableHeldByAnotherProgramIsNeitherMissingNorRepaired)
{
    ProgramFolder folder;
    const QString file = folder.dataPath() + "RICHIEDENTI.DAT";
    SingleFileDatabase other(file, SingleFileDatabase::Open);
    // Committed on its own before the transaction below opens, so the row survives the later
    // ROLLBACK.
    other.connection().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, DENOMINAZIONE) VALUES ('A', 'ALFA')");
    // This transaction stays open across both CLI runs until the ROLLBACK below.
    other.connection().exec("BEGIN EXCLUSIVE");
    const auto before = snapshot(folder.dataPath());

    // Beyond the wait, the reading command says the table is in use, and lists the others.
    const CliRun info = run(folder.path(), {"info"});
    EXPECT_EQ(info.rc, 1);
    // RICHIEDENTI.DAT is missing from the list, while the other tables are still counted.
    EXPECT_EQ(info.out, "DENUNCE.DAT 0\nRICHIESTE.DAT 0\nCOMUNI.DAT 13644\nPROVVEDIMENTI.DAT 14\n");
    EXPECT_TRUE(
        info.err.contains(QString::fromUtf8("Impossibile aprire la tabella RICHIEDENTI.DAT: l'archivio è in uso da un altro programma.\n")))
        << info.err.toStdString();

    // The repair leaves it alone and says why.
    CliRun ripara = run(folder.path(), {"ripara", "RICHIEDENTI.DAT"});
    EXPECT_EQ(ripara.rc, 1);
    EXPECT_EQ(ripara.out, QString::fromUtf8("Tabella RICHIEDENTI.DAT: Errore durante la riparazione.\n"
                                            "Motivo: l'archivio è in uso da un altro programma\n"));
    // Neither the refused read nor the refused repair changed any file.
    EXPECT_EQ(snapshot(folder.dataPath()), before);

    other.connection().exec("ROLLBACK");
    // With the table released, the repair succeeds and recovers the one committed row.
    ripara = run(folder.path(), {"ripara", "RICHIEDENTI.DAT"});
    EXPECT_EQ(ripara.rc, 0) << ripara.out.toStdString();
    EXPECT_EQ(ripara.out, "Tabella RICHIEDENTI.DAT: Riparata.\nRighe recuperate: 1.\n");
}

namespace {

// A small file system of its own mounted on a folder (Linux, with the right to mount): the only way to
// meet a full disk, and a read-only folder that even root cannot write.
class SmallDisk
{
public:
    // Mounts a tmpfs of the given size over the temporary directory; without the right to mount,
    // or off Linux, m_mounted stays false.
    explicit SmallDisk(qint64 bytes)
    {
#ifdef Q_OS_LINUX
        m_mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", QStringLiteral("size=%1").arg(bytes), "tmpfs", m_dir.path()}) == 0;
#else
        Q_UNUSED(bytes);
#endif
    }
    ~SmallDisk()
    {
        // Lazy unmount runs in the destructor body, before m_dir is destroyed and its directory
        // removed.
        if (m_mounted)
            QProcess::execute("umount", {"-l", m_dir.path()});
    }
    bool mounted() const
    {
        return m_mounted;
    }
    QString path() const
    {
        // Ends in a separator so file and folder names can be appended directly.
        return m_dir.path() + "/";
    }
    bool setReadOnly(bool readOnly)
    {
        // Remounts the same file system read-only or read-write; returns whether mount succeeded.
        return QProcess::execute("mount", {"-o", readOnly ? "remount,ro" : "remount,rw", m_dir.path()}) == 0;
    }
    // Fills what is left with one file.
    void fill()
    {
        QFile filler(path() + "riempimento");
        filler.open(QIODevice::WriteOnly);
        const QByteArray block(64 * 1024, 'x');
        // Writes 64 KiB blocks until one is written short or a flush fails, which on this small
        // disk means it is full.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    void empty()
    {
        // Removing the filler frees the space it took.
        QFile::remove(path() + "riempimento");
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : QDir(from).entryList(QDir::Files)) {
        // QFile::copy does not overwrite an existing file, so any old copy is removed first.
        QFile::remove(to + name);
        QFile::copy(from + name, to + name);
    }
}

} // namespace

TEST(DataFolder, FullDiskAndReadOnlyFolderAreToldWithTheirReason)
{
    ProgramFolder source;
    prepareCommunication(source.path());
    qint64 size = 0;
    for (const QFileInfo &f : QDir(source.dataPath()).entryInfoList(QDir::Files))
        size += f.size();
    // Room for a copy of the data files plus 1 MiB.
    SmallDisk disk(size + 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    const QString root = disk.path();
    copyFolder(source.dataPath(), root + "dati/");
    QFile::copy(source.path() + "TARVIDO.INI", root + "TARVIDO.INI");
    // English failure texts of the database engine that must never reach the user.
    const QStringList engineTexts = {"database or disk is full", "readonly", "attempt to write"};
    // A failure must give exit code 1 and the Italian reason on either stream, with none of the
    // engine texts.
    auto expectReason = [&](const CliRun &r, const QString &reason) {
        EXPECT_EQ(r.rc, 1);
        EXPECT_TRUE((r.err + r.out).contains(reason)) << (r.err + r.out).toStdString();
        for (const QString &english : engineTexts)
            EXPECT_FALSE((r.err + r.out).contains(english)) << (r.err + r.out).toStdString();
    };
    const QString full = QString::fromUtf8("il disco è pieno");
    const QString readOnly = QString::fromUtf8("il file o la cartella sono di sola lettura");

    {
        SCOPED_TRACE("full disk");
        // 100000 applicants need more than the 1 MiB left, so the generation fails for a full
        // disk.
        expectReason(run(root, {"genera-demo", "--richiedenti", "100000", "--richieste", "10", "--anno", "2021"}), full);
        disk.fill();
        expectReason(run(root, {"crea-file", "2020", "1", "--continua"}), full);
        disk.empty();
        // Nothing was lost: the tables are as before the failed commands.
        const CliRun info = run(root, {"info"});
        EXPECT_EQ(info.rc, 0) << info.err.toStdString();
        // Same counts as after prepareCommunication: neither failed command left anything behind.
        EXPECT_TRUE(info.out.startsWith("DENUNCE.DAT 1\nRICHIESTE.DAT 2\nRICHIEDENTI.DAT 2\n")) << info.out.toStdString();
    }
    {
        SCOPED_TRACE("read-only folder");
        ASSERT_TRUE(disk.setReadOnly(true));
        expectReason(run(root, {"genera-demo", "--richiedenti", "1", "--richieste", "1", "--anno", "2021"}), readOnly);
        expectReason(run(root, {"crea-file", "2020", "1", "--continua"}), readOnly);
        const CliRun ripara = run(root, {"ripara", "RICHIEDENTI.DAT"});
        expectReason(ripara, readOnly);
        // The repair reports on stdout, with its reason after "Motivo: ".
        EXPECT_TRUE(ripara.out.startsWith("Tabella RICHIEDENTI.DAT: Errore durante la riparazione.\nMotivo: ")) << ripara.out.toStdString();
        ASSERT_TRUE(disk.setReadOnly(false));
    }
    {
        SCOPED_TRACE("damaged table in a read-only folder, then on a full disk");
        // Garbage over the pages after the first: the table is damaged, its header still readable.
        QFile richiedenti(root + "dati/RICHIEDENTI.DAT");
        ASSERT_TRUE(richiedenti.open(QIODevice::ReadWrite));
        const qint64 length = richiedenti.size();
        richiedenti.seek(4096);
        richiedenti.write(QByteArray(int(length - 4096), '\x5a'));
        richiedenti.close();
        // Read-only after the damage, so opening the table cannot repair it.
        ASSERT_TRUE(disk.setReadOnly(true));
        const CliRun info = run(root, {"info"});
        EXPECT_EQ(info.rc, 1);
        // The sound tables still open, the damaged one is named with why it waits.
        EXPECT_EQ(info.out, "DENUNCE.DAT 1\nRICHIESTE.DAT 2\nCOMUNI.DAT 13644\nPROVVEDIMENTI.DAT 14\n");
        EXPECT_TRUE(info.err.contains("Attenzione la Tabella \"RICHIEDENTI.DAT\" risulta danneggiata")) << info.err.toStdString();
        expectReason(info, readOnly);
        ASSERT_TRUE(disk.setReadOnly(false));
        disk.fill();
        // On a full disk the same repair fails for lack of space instead.
        expectReason(run(root, {"ripara", "RICHIEDENTI.DAT"}), full);
        disk.empty();
    }
}
