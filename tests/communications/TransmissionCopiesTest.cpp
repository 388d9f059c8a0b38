#include "communications/Communication.h"
#include "communications/Communications.h"
#include "communications/TransmissionFile.h"
#include "communications/TransmissionFileState.h"
#include "communications/gui/CreateFileAction.h"
#include "communications/gui/TdlgDenunce.h"
#include "data/ServerLayout.h"
#include "data/TableFiles.h"
#include "data/TransmissionCopies.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/ProgramFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include <gtest/gtest.h>

using namespace TransmissionData;

namespace {

// Two PCs, each with a program folder of its own, on one register on the server: PC 1 is the test's
// folder, PC 2 a second folder whose settings name the same database.
struct TwoPcs : OpenFolderTest
{
    TDatiEnte savedEnte = DatiEnte;
    ProgramFolder secondFolder;
    std::unique_ptr<Tdm> pc2;
    qint64 denuncia = 0, rossi = 0, first = 0;

    void SetUp() override
    {
        if (folder.server().isEmpty())
            GTEST_SKIP() << "on dati/ the tables are one program's, and its file is in its own folder";
        QFile ini(secondFolder.file("TARVIDO.INI"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[ARCHIVIO]\r\nMOTORE=POSTGRESQL\r\nCONNESSIONE=%1\r\n").arg(folder.server()).toLatin1());
        ini.close();
        folder.addDelivered("delivered/problemi.html");
        openData();
        denuncia = addDenuncia(*data, 2008, 1);
        rossi = addPerson(*data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), roma(*data));
        first = addRichiesta(*data, denuncia, rossi, "01", "123", QDate(2008, 1, 15), QDate(2008, 12, 31));
        addRichiesta(*data, denuncia, addCompany(*data, "01234567897", "ALFA SERVIZI S.R.L.", roma(*data)), "02", "77");
        pc2 = std::make_unique<Tdm>(secondFolder.path(), false);
        dm = data.get();
        setEnte();
    }
    void TearDown() override
    {
        pc2.reset();
        closeData();
        DatiEnte = savedEnte;
    }
    bool create(Tdm &on)
    {
        dm = &on;
        select(on, denuncia);
        const bool made = CreateTransmissionFile(on, Communication::read(on.Database1, denuncia), first, ui());
        dm = data.get();
        EXPECT_TRUE(made) << sui.texts().join(" | ").toStdString();
        return made;
    }
    Communication communication(Tdm &on) { return Communication::read(on.Database1, denuncia); }
    TransmissionFileState state(Tdm &on) { return transmissionFileState(on.Database1, communication(on)); }
    QString pc2File() { return secondFolder.file("Trasmissioni/TARVIDO_2008_1.txt"); }
};

// Changes another clerk commits while "Crea file" is writing the records.
struct CommitMidway : TransmissionProgress
{
    std::function<void()> change;
    void setMaximum(int) override {}
    void setValue(int) override {}
    void setStep(const QString &step) override
    {
        if (step == QLatin1String("Creazione del file") && change)
            std::exchange(change, {})();
    }
};

} // namespace

TEST_F(TwoPcs, TheFileHoldsTheRegisterAsItWasWhenTheCreationBegan)
{
    ASSERT_TRUE(create(*data));
    const QByteArray before = readFile(communication(*data).nomeFile);
    // PC 2 commits after the count of the requests and the checks, before the first record is read.
    CommitMidway midway;
    midway.change = [&] {
        db(*pc2).exec("UPDATE RICHIESTE SET NUMERO = '999' WHERE ID_RICHIESTA = ?", {first});
        addRichiesta(*pc2, denuncia, rossi, "03", "55");
    };
    select(*data, denuncia);
    ASSERT_TRUE(CreateTransmissionFile(*data, communication(*data), first, ui(), &midway)) << sui.texts().join(" | ").toStdString();
    EXPECT_FALSE(midway.change) << "the change was not made during the creation";
    EXPECT_TRUE(readFile(communication(*data).nomeFile) == before) << "the file holds a change committed during its creation";
    // The data moved on: both PCs say so.
    EXPECT_EQ(state(*data), TransmissionFileState::Stale);
    EXPECT_EQ(state(*pc2), TransmissionFileState::Stale);
}

TEST_F(TwoPcs, TheFileOnePcCreatedIsEveryPcsFile)
{
    // Before it is created PC 2 has nothing to show.
    EXPECT_EQ(state(*pc2), TransmissionFileState::None);
    ASSERT_TRUE(create(*data));
    const QByteArray bytes = readFile(communication(*data).nomeFile);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(state(*pc2), TransmissionFileState::Current);
    sui.clear();
    Communications::infoSulFile(pc2->Database1, communication(*pc2), ui());
    EXPECT_EQ(sui.texts("message"), QStringList("File: " + communication(*pc2).nomeFile));

    // "Apri cartella" on PC 2 writes the same bytes into its own Trasmissioni and shows them there.
    QStringList shown;
    const auto opener = CreateFileAction::folderOpener();
    CreateFileAction::folderOpener() = [&](const QString &path) { shown << path; };
    CreateFileAction::openFolder(pc2->Database1, communication(*pc2));
    EXPECT_EQ(shown, QStringList(pc2File()));
    EXPECT_EQ(readFile(pc2File()), bytes);
    // A file of that name left there from before is replaced.
    writeFile(pc2File(), "vecchio");
    CreateFileAction::openFolder(pc2->Database1, communication(*pc2));
    EXPECT_EQ(readFile(pc2File()), bytes);
    CreateFileAction::folderOpener() = opener;

    // A change by either PC makes both judge the file stale; put back, both judge it current again. PC 1
    // losing its own file changes nothing: the register's copy is the file.
    QFile::remove(communication(*data).nomeFile);
    struct Case
    {
        const char *who;
        Tdm *by;
    } cases[] = {{"PC 1", data.get()}, {"PC 2", pc2.get()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.who);
        db(*c.by).exec("UPDATE RICHIESTE SET NUMERO = '124' WHERE ID_RICHIESTA = ?", {first});
        EXPECT_EQ(state(*data), TransmissionFileState::Stale);
        EXPECT_EQ(state(*pc2), TransmissionFileState::Stale);
        db(*c.by).exec("UPDATE RICHIESTE SET NUMERO = '123' WHERE ID_RICHIESTA = ?", {first});
        EXPECT_EQ(state(*data), TransmissionFileState::Current);
        EXPECT_EQ(state(*pc2), TransmissionFileState::Current);
    }

    // Marked transmitted on PC 1, which no longer has the file: the file sent is written there first.
    sui.clear();
    sui.answers.enqueue(true);
    EXPECT_TRUE(Communications::markTransmitted(*data, communication(*data), ui())) << sui.texts().join(" | ").toStdString();
    EXPECT_EQ(readFile(communication(*data).nomeFile), bytes);
    EXPECT_EQ(communication(*pc2).stato, "T");
}

TEST_F(TwoPcs, ARestoreKeepsOnlyTheCopiesItsCommunicationsStillName)
{
    QTemporaryDir beforeFile, afterFile;
    TableFiles::exportServer(sql(), beforeFile.path());
    ASSERT_TRUE(create(*data));
    TableFiles::exportServer(sql(), afterFile.path());
    auto copies = [&] { return sql().scalar(QStringLiteral("SELECT count(*) FROM %1").arg(TransmissionCopies::TableName)).toInt(); };
    ASSERT_EQ(copies(), 1);

    // Restored as it was after the creation: the row names the copy, which still holds its data.
    TableFiles::importServer(sql(), afterFile.path());
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(state(*pc2), TransmissionFileState::Current);
    // Restored as it was before: the communication is open again and its copy is gone, so that a later
    // communication under the same key never inherits it.
    TableFiles::importServer(sql(), beforeFile.path());
    EXPECT_EQ(copies(), 0);
    EXPECT_EQ(state(*pc2), TransmissionFileState::None);
}

TEST_F(TwoPcs, ARegisterMadeBeforeTheCopiesGetsTheirTable)
{
    // A database made by an older program: the table is added at the next opening, and the files
    // created until then are each PC's own.
    sql().exec(QStringLiteral("DROP TABLE %1").arg(TransmissionCopies::TableName));
    ASSERT_FALSE(TransmissionCopies::kept(data->Database1));
    ASSERT_TRUE(create(*data));
    const QString created = communication(*data).nomeFile;
    EXPECT_EQ(state(*data), TransmissionFileState::Current);
    EXPECT_NE(state(*pc2), TransmissionFileState::Current);

    ServerLayout::prepare(sql());
    ASSERT_TRUE(TransmissionCopies::kept(data->Database1));
    ASSERT_TRUE(create(*pc2));
    EXPECT_EQ(state(*data), TransmissionFileState::Current);
    EXPECT_EQ(readFile(communication(*pc2).nomeFile).size(), readFile(created).size());
}

TEST_F(TwoPcs, TheWindowOnOnePcTellsOfAnotherPcsChangeByItself)
{
    ASSERT_TRUE(create(*pc2));
    select(*data, denuncia);
    TdlgDenunce window;
    window.show();
    QLabel *label = window.fileStateLabel();
    auto waitFor = [&](const QString &text) {
        QDeadlineTimer deadline(5000);
        while (label->text() != text && !deadline.hasExpired())
            QTest::qWait(50);
        return label->text();
    };
    EXPECT_EQ(waitFor(QString()), QString());
    db(*pc2).exec("UPDATE RICHIESTE SET NUMERO = '124' WHERE ID_RICHIESTA = ?", {first});
    EXPECT_EQ(waitFor("File non aggiornato"), "File non aggiornato");
    // Created again on PC 2: the window on PC 1 sees the new file as current.
    ASSERT_TRUE(create(*pc2));
    EXPECT_EQ(waitFor(QString()), QString());
}
