/*
 * These tests check that a commit spanning two SQLite table files, cut off midway, is undone when
 * the register is opened again. The parent test starts the disabled test as a child process,
 * passing the program folder through FolderVariable. The child registers a file system shim as the
 * default VFS. The shim forwards every call to the original VFS, but once a super journal has been
 * opened it ends the process on the first write to a second .DAT file. The parent checks the exit
 * code, the temp folder and the journal left behind. It then opens a Tdm and expects both tables
 * empty and every journal gone.
 */
#include "base/ProgramState.h"
#include "data/Tdm.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include "tests/support/ChildTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

const char *const FolderVariable = "TARVIDO_COMMIT_KILL_FOLDER";
// The parent tells this exit code apart from a normal end (0) or any other failure.
const int DiedInsideTheCommit = 3;

// A file system shim that ends the process in the middle of a commit over several table files: once
// SQLite has opened the master journal, the first write to a second table file is never made. The
// first table file is by then fully written, the second untouched: only the journals can put the
// two back to one moment.
sqlite3_vfs *baseVfs = nullptr;
sqlite3_vfs shimVfs;
sqlite3_io_methods shimMethods;
bool masterJournalSeen = false;
std::string firstTableWritten;

// SQLite hands xOpen a buffer of szOsFile bytes. ShimFile sits at its start, with base first so
// the buffer can be used as a sqlite3_file, and the real VFS's file object follows right after it.
struct ShimFile
{
    sqlite3_file base;
    sqlite3_file *real;
    std::string name;
};

sqlite3_file *real(sqlite3_file *f)
{
    return reinterpret_cast<ShimFile *>(f)->real;
}

int shimClose(sqlite3_file *f)
{
    ShimFile *s = reinterpret_cast<ShimFile *>(f);
    const int rc = s->real->pMethods->xClose(s->real);
    // The name was built with placement new into memory that SQLite frees on its own, so its
    // destructor has to be run by hand.
    s->name.~basic_string();
    return rc;
}

int shimWrite(sqlite3_file *f, const void *buf, int amount, sqlite3_int64 offset)
{
    const std::string &name = reinterpret_cast<ShimFile *>(f)->name;
    // Only names ending exactly in ".DAT" count, so "RICHIESTE.DAT-journal" is let through.
    const bool tableFile = name.size() > 4 && name.compare(name.size() - 4, 4, ".DAT") == 0;
    // For example, after the super journal opens, the first write to RICHIESTE.DAT is recorded and
    // passed on. A later write to another .DAT file ends the process with code 3, through _Exit,
    // without flushing streams or running destructors.
    if (masterJournalSeen && tableFile) {
        if (firstTableWritten.empty())
            firstTableWritten = name;
        else if (name != firstTableWritten)
            std::_Exit(DiedInsideTheCommit);
    }
    return real(f)->pMethods->xWrite(real(f), buf, amount, offset);
}

int shimOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    ShimFile *s = reinterpret_cast<ShimFile *>(f);
    // The real file object lives in the bytes right after ShimFile, which the larger szOsFile
    // makes room for.
    s->real = reinterpret_cast<sqlite3_file *>(s + 1);
    new (&s->name) std::string(name ? name : "");
    const int rc = baseVfs->xOpen(baseVfs, name, s->real, flags, outFlags);
    // SQLITE_OPEN_SUPER_JOURNAL is set only for the journal of a transaction over several database
    // files. From then on, writes to table files are watched.
    if (flags & SQLITE_OPEN_SUPER_JOURNAL)
        masterJournalSeen = true;
    // When the real open leaves pMethods null, SQLite will not call xClose, so the name is
    // destroyed here instead.
    s->base.pMethods = s->real->pMethods ? &shimMethods : nullptr;
    if (!s->real->pMethods)
        s->name.~basic_string();
    return rc;
}

void installShim()
{
    baseVfs = sqlite3_vfs_find(nullptr);
    shimVfs = *baseVfs;
    shimVfs.zName = "tarvido-interruzione";
    shimVfs.szOsFile = int(sizeof(ShimFile)) + baseVfs->szOsFile;
    shimVfs.xOpen = shimOpen;
    // The method table is zeroed and kept at version 1, so SQLite asks for none of the methods of
    // later versions.
    shimMethods = {};
    shimMethods.iVersion = 1;
    shimMethods.xClose = shimClose;
    shimMethods.xRead = [](sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); };
    shimMethods.xWrite = shimWrite;
    shimMethods.xTruncate = [](sqlite3_file *f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); };
    shimMethods.xSync = [](sqlite3_file *f, int fl) { return real(f)->pMethods->xSync(real(f), fl); };
    shimMethods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *n) { return real(f)->pMethods->xFileSize(real(f), n); };
    shimMethods.xLock = [](sqlite3_file *f, int l) { return real(f)->pMethods->xLock(real(f), l); };
    shimMethods.xUnlock = [](sqlite3_file *f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
    shimMethods.xCheckReservedLock = [](sqlite3_file *f, int *r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); };
    shimMethods.xFileControl = [](sqlite3_file *f, int op, void *a) { return real(f)->pMethods->xFileControl(real(f), op, a); };
    shimMethods.xSectorSize = [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); };
    shimMethods.xDeviceCharacteristics = [](sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
    // The shim is registered as the default, so the Tdm opened next uses it without naming it.
    sqlite3_vfs_register(&shimVfs, 1);
}

int count(Tdm &data, const char *table)
{
    return data.Database1.connection().scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt();
}

} // namespace

// Run only as the child of the test below: commits an applicant and a request of it in one
// transaction, and dies inside the commit.
TEST(CommitKill, DISABLED_ChildDiesInsideACommitAcrossTwoTableFiles)
{
    const QString path = qEnvironmentVariable(FolderVariable);
    ASSERT_FALSE(path.isEmpty());
    // The shim must be in place before the Tdm opens its table files.
    installShim();
    ScriptedUi sui;
    Tdm data(path, false);
    dm = &data;
    Connection &c = data.Database1.connection();
    // Two inserts into two tables in one transaction make the commit write two table files, which
    // brings in the super journal.
    Transaction tr(c);
    c.exec("INSERT INTO RICHIEDENTI (ID_RICHIEDENTE, TIPO_RICHIEDENTE, DENOMINAZIONE) VALUES (7, 'A', 'INTERROTTA S.R.L.')");
    c.exec("INSERT INTO RICHIESTE (ID_RICHIEDENTE, CODICE, ID_DENUNCIA) VALUES (7, '01', 1)");
    tr.commit();
    // This line is reached only if the commit finished. It then shows up in the output reported
    // below.
    std::printf("COMMIT COMPLETO\n");
    std::fflush(stdout);
}

TEST(CommitKill, CommitInterruptedThenTempFolderEmptiedOpensWithTheTablesOfOneMoment)
{
    ProgramFolder folder;
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());

    QProcess child;
    // The folder goes to the child through FolderVariable, and temp is the folder expected
    // afterwards to hold nothing of the program's.
    startChildTest(child, "CommitKill.DISABLED_ChildDiesInsideACommitAcrossTwoTableFiles", FolderVariable, folder.path(), temp.path());
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAllStandardOutput();
    // Only code 3 proves the child died inside the commit; 0 would mean the commit completed.
    ASSERT_EQ(child.exitCode(), DiedInsideTheCommit) << out.toStdString() << child.readAllStandardError().toStdString();
    // The program put nothing in the temp folder (Qt's own runtime folder aside); a reboot empties it anyway.
    QStringList scratch = QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Entries starting with "runtime-" are Qt's own, so they are not counted.
    scratch.removeIf([](const QString &name) { return name.startsWith("runtime-"); });
    EXPECT_EQ(scratch.join(' ').toStdString(), "");
    // Emptying the temp folder stands in for a reboot before the program is opened again.
    ASSERT_TRUE(temp.remove());
    // The first table file was written: its journal is there to undo it.
    EXPECT_TRUE(QDir(folder.dataPath()).exists("RICHIESTE.DAT-journal"));

    ScriptedUi sui;
    // Opening the register must roll the written RICHIESTE.DAT back through its journal.
    Tdm data(folder.path(), false);
    dm = &data;
    for (TableCursor *t : data.tables())
        EXPECT_TRUE(t->isOpen()) << t->fileName().toStdString();
    // The opening must show the clerk nothing.
    EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join("|").toStdString();
    // Both counts at 0 show the two tables brought back to the moment before the commit.
    EXPECT_EQ(count(data, "RICHIESTE"), 0);
    EXPECT_EQ(count(data, "RICHIEDENTI"), 0);
    const QStringList left = QDir(folder.dataPath()).entryList(QDir::Files | QDir::Hidden);
    // Neither a table journal nor a super journal file (names containing "-mj") may be left
    // behind.
    EXPECT_EQ(left.filter("journal").size(), 0) << left.join(' ').toStdString();
    EXPECT_EQ(left.filter("-mj").size(), 0) << left.join(' ').toStdString();
    dm = nullptr;
}
