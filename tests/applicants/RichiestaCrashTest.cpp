#include "applicants/RequestEntry.h"
#include "tests/applicants/RichiestaTestSupport.h"

#include "tests/support/ChildTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cstdio>

namespace {

const char *const FolderVariable = "TARVIDO_RICHIESTA_KILL_FOLDER";

} // namespace

// Run only as the child of the test below: enters a request with a new applicant in the request
// dialog's transaction, says so, and waits to be killed.
TEST(RichiestaKill, DISABLED_ChildHoldsTheRequestDialogOpen)
{
    const QString path = qEnvironmentVariable(FolderVariable);
    ASSERT_FALSE(path.isEmpty());
    ScriptedUi sui;
    Tdm data(path, false);
    dm = &data;
    data.ttDENUNCE->last();
    // A page cache this small writes the changed pages into the table files before the commit, as
    // a long session would: the next start must undo them from the journals.
    for (const char *table : {"RICHIESTE", "RICHIEDENTI"})
        data.Database1.connection().exec(QStringLiteral("PRAGMA %1.cache_size = 1").arg(QLatin1String(table)));
    ScriptedApplicantDialogs dialogs;
    dialogs.steps << [] {
        dm->ttRICHIEDENTI->setFieldValue("DENOMINAZIONE", "SOCIETA' INTERROTTA S.R.L.");
        return true;
    };
    ScriptedSelection selection;
    RequestEntry entry(dialogs, selection);
    Communications::beginNewRequest(*dm);
    entry.open();
    ASSERT_TRUE(entry.autosearchRich("01234567890"));
    data.ttRICHIESTE->setFieldValue("CODICE", "03");
    data.ttRICHIESTE->setFieldValue("DATA_INIZIO", QDate(2018, 1, 1));
    data.ttRICHIESTE->post(); // even the request row itself is written, uncommitted
    std::printf("PRONTO\n");
    std::fflush(stdout);
    QThread::sleep(120);
}

TEST(RichiestaKill, ProgramKilledWithTheDialogOpenLeavesNeitherRequestNorApplicant)
{
    ProgramFolder folder;
    {
        ScriptedUi sui;
        Tdm data(folder.path(), false);
        dm = &data;
        ASSERT_TRUE(Communications::NewCommunication(*dm, 2018));
        dm = nullptr;
    }

    QProcess child;
    startChildTest(child, "RichiestaKill.DISABLED_ChildHoldsTheRequestDialogOpen", FolderVariable, folder.path());
    ASSERT_TRUE(child.waitForStarted(10000));
    const QByteArray out = readChildUntil(child, "PRONTO");
    ASSERT_TRUE(out.contains("PRONTO")) << out.toStdString() << child.readAllStandardError().toStdString();
    // The rows are written inside the open transaction: the journals of both files are there.
    const QDir dati(folder.dataPath());
    EXPECT_TRUE(dati.exists("RICHIESTE.DAT-journal"));
    EXPECT_TRUE(dati.exists("RICHIEDENTI.DAT-journal"));
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));

    // The next start.
    ScriptedUi sui;
    Tdm data(folder.path(), false);
    dm = &data;
    for (TableCursor *t : data.tables())
        EXPECT_TRUE(t->isOpen()) << t->fileName().toStdString();
    EXPECT_TRUE(sui.shown.isEmpty());
    EXPECT_EQ(data.Database1.connection().scalar("SELECT count(*) FROM RICHIESTE").toInt(), 0);
    EXPECT_EQ(data.Database1.connection().scalar("SELECT count(*) FROM RICHIEDENTI").toInt(), 0);
    EXPECT_EQ(data.Database1.connection().scalar("SELECT count(*) FROM DENUNCE").toInt(), 1);
    EXPECT_FALSE(dati.exists("RICHIESTE.DAT-journal"));
    EXPECT_FALSE(dati.exists("RICHIEDENTI.DAT-journal"));
    dm = nullptr;
}
