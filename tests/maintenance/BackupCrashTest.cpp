#include "cli/Cli.h"
#include "data/Tdm.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cstdio>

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

// Run only as the child of the test below: in one transaction adds an applicant and many requests of
// it; the requests no longer fit the page cache and are written into their file before the commit,
// the applicant is not. Says so, and waits to be killed.
TEST(BackupKill, DISABLED_ChildHoldsATransactionAcrossTwoTables)
{
    const QString path = qEnvironmentVariable(FolderVariable);
    ASSERT_FALSE(path.isEmpty());
    ScriptedUi sui;
    Tdm data(path, false);
    Connection &c = data.Database1.connection();
    c.exec("PRAGMA RICHIESTE.cache_size = 1");
    c.begin();
    c.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, DENOMINAZIONE) VALUES ('A', 'INTERROTTA S.R.L.')");
    const qint64 applicant = c.lastInsertId();
    c.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
           "INSERT INTO RICHIESTE (ID_RICHIEDENTE, ID_DENUNCIA, CODICE, NUMERO) SELECT ?, 1, '01', printf('%016d', i) FROM n",
           {applicant});
    std::printf("PRONTO\n");
    std::fflush(stdout);
    QThread::sleep(120);
}

TEST(BackupKill, BackupAfterAKilledTransactionRestoresACommittedState)
{
    ProgramFolder folder;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(FolderVariable, folder.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The killed child cannot remove its scratch files: let them fall inside the folder.
    for (const char *name : {"TMPDIR", "TMP", "TEMP"})
        env.insert(name, QDir::toNativeSeparators(folder.path()));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=BackupKill.DISABLED_ChildHoldsATransactionAcrossTwoTables"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains("PRONTO") && t.elapsed() < 30000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(500);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("PRONTO")) << out.toStdString() << child.readAllStandardError().toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    const QDir dati(folder.dataPath());
    ASSERT_TRUE(dati.exists("RICHIESTE.DAT-journal"));

    // The backup rolls the cut-off transaction back before archiving.
    const QString archive = folder.path() + "DOPO.ZIP";
    QString err;
    ASSERT_EQ(runTool({"--root", folder.path(), "salva", archive}, &err), 0) << err.toStdString();
    EXPECT_FALSE(dati.exists("RICHIESTE.DAT-journal"));

    ProgramFolder other;
    err.clear();
    ASSERT_EQ(runTool({"--root", other.path(), "ripristina", archive}, &err), 0) << err.toStdString();
    ScriptedUi sui;
    Tdm data(other.path(), false);
    Connection &c = data.Database1.connection();
    // Nothing was committed: the state before the transaction, in both tables.
    EXPECT_EQ(c.scalar("SELECT count(*) FROM RICHIESTE").toInt(), 0);
    EXPECT_EQ(c.scalar("SELECT count(*) FROM RICHIEDENTI").toInt(), 0);
    EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join('|').toStdString();
}
