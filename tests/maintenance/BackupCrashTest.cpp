#include "cli/Cli.h"
#include "data/Tdm.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include "tests/support/ChildTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cstdio>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

const char *const FolderVariable = "TARVIDO_BACKUP_KILL_FOLDER";

int runTool(const QStringList &args, QString *err)
{
    QString out;
    QTextStream o(&out), e(err);
    return runCli(args, QStringLiteral("/nonexistent"), o, e);
}

} // namespace

// The engine's file layer, as the child below sees it: writes go through, except that once a commit
// across several files has begun (its super-journal is open), the first write into RICHIEDENTI.DAT
// says "PRONTO" and waits to be killed. The commit writes RICHIESTE.DAT first: the kill lands
// between the two files.
namespace killer {

sqlite3_vfs *real = nullptr;
sqlite3_vfs vfs;
const sqlite3_io_methods *realMethods = nullptr;
sqlite3_io_methods watchedMethods;
bool committing = false;

int write(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    if (committing) {
        std::printf("PRONTO\n");
        std::fflush(stdout);
        QThread::sleep(120);
    }
    return realMethods->xWrite(file, data, amount, offset);
}

int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    const int rc = real->xOpen(real, name, file, flags, outFlags);
    if (rc != SQLITE_OK)
        return rc;
    if (flags & SQLITE_OPEN_SUPER_JOURNAL)
        committing = true;
    if ((flags & SQLITE_OPEN_MAIN_DB) && name && QByteArray(name).endsWith("RICHIEDENTI.DAT")) {
        realMethods = file->pMethods;
        watchedMethods = *file->pMethods;
        watchedMethods.xWrite = write;
        file->pMethods = &watchedMethods;
    }
    return rc;
}

void install()
{
    real = sqlite3_vfs_find(nullptr);
    vfs = *real;
    vfs.zName = "tarvido-uccisore";
    vfs.xOpen = open;
    sqlite3_vfs_register(&vfs, 1);
}

} // namespace killer

// Run only as the child of the test below: one transaction adds an applicant and a request of it,
// and the commit is cut off between the two table files.
TEST(BackupKill, DISABLED_ChildKilledInsideACommitAcrossTwoTables)
{
    const QString path = qEnvironmentVariable(FolderVariable);
    ASSERT_FALSE(path.isEmpty());
    killer::install();
    ScriptedUi sui;
    Tdm data(path, false);
    Connection &c = data.Database1.connection();
    c.begin();
    c.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, DENOMINAZIONE) VALUES ('A', 'INTERROTTA S.R.L.')");
    c.exec("INSERT INTO RICHIESTE (ID_RICHIEDENTE, ID_DENUNCIA, CODICE) VALUES (?, 1, '01')", {c.lastInsertId()});
    c.commit();
    ADD_FAILURE() << "the commit was not cut off";
}

TEST(BackupKill, BackupAfterACommitCutOffRestoresACommittedState)
{
    ProgramFolder folder;
    QProcess child;
    startChildTest(child, "BackupKill.DISABLED_ChildKilledInsideACommitAcrossTwoTables", FolderVariable, folder.path());
    ASSERT_TRUE(child.waitForStarted(10000));
    const QByteArray out = readChildUntil(child, "PRONTO");
    ASSERT_TRUE(out.contains("PRONTO")) << out.toStdString() << child.readAllStandardError().toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    const QDir dati(folder.dataPath());
    ASSERT_TRUE(dati.exists("RICHIESTE.DAT-journal"));
    ASSERT_TRUE(dati.exists("RICHIEDENTI.DAT-journal"));
    // The commit's super-journal, beside the main database of the connection: the commit had begun.
    QStringList superJournals;
    for (QDirIterator it(folder.path(), {"*-mj*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        superJournals << it.next();
    ASSERT_EQ(superJournals.size(), 1);

    // The backup rolls the cut-off transaction back before archiving.
    const QString archive = folder.path() + "DOPO.ZIP";
    QString err;
    ASSERT_EQ(runTool({"--root", folder.path(), "salva", archive}, &err), 0) << err.toStdString();
    EXPECT_FALSE(dati.exists("RICHIESTE.DAT-journal"));
    EXPECT_FALSE(dati.exists("RICHIEDENTI.DAT-journal"));

    ProgramFolder other;
    err.clear();
    ASSERT_EQ(runTool({"--root", other.path(), "ripristina", archive}, &err), 0) << err.toStdString();
    ScriptedUi sui;
    Tdm data(other.path(), false);
    Connection &c = data.Database1.connection();
    // The commit did not reach its end: the state before the transaction, in both tables.
    EXPECT_EQ(c.scalar("SELECT count(*) FROM RICHIESTE").toInt(), 0);
    EXPECT_EQ(c.scalar("SELECT count(*) FROM RICHIEDENTI").toInt(), 0);
    EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join('|').toStdString();
}
