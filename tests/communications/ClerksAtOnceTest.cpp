#include "applicants/Applicants.h"
#include "applicants/RequestEntry.h"
#include "communications/Communication.h"
#include "communications/Communications.h"
#include "communications/RequestCopy.h"
#include "data/Clerks.h"
#include "data/Tdm.h"
#include "tests/applicants/RichiestaTestSupport.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/TableRows.h"

#include <QMutex>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Several clerks on one register: only on a server, where each program has a connection of its own (the
// tables of dati/ are one program's at a time).
struct ClerksAtOnce : OpenFolderTest
{
    void SetUp() override
    {
        if (folder.server().isEmpty())
            GTEST_SKIP() << "one program at a time on the tables of dati/";
        openData();
    }
    // Another clerk's program on the same register: ROSSI at UFFICIO-2.
    std::unique_ptr<Tdm> otherClerk()
    {
        auto t = std::make_unique<Tdm>(folder.path(), false);
        t->Database1.connection().exec("SET application_name = 'Tarvido ROSSI@UFFICIO-2 #4242'");
        return t;
    }
    // The server ends a session a moment after its connection goes, and frees its rows only then.
    void waitUntilTheOtherClerkIsGone()
    {
        const char *sessions = "SELECT count(*) FROM pg_stat_activity "
                               "WHERE datname = current_database() AND application_name = 'Tarvido ROSSI@UFFICIO-2 #4242'";
        for (int i = 0; i < 200 && sql().scalar(sessions).toInt() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(sql().scalar(sessions).toInt(), 0);
    }
    QList<int> numbers(int anno)
    {
        QList<int> out;
        Statement s(sql(), "SELECT PROGRESSIVO FROM DENUNCE WHERE ANNO = ? ORDER BY PROGRESSIVO");
        s.bind(1, anno);
        while (s.step())
            out << s.value(0).toInt();
        return out;
    }
};

// The routines that work on the global data module, run as the other clerk for a while.
struct AsClerk
{
    explicit AsClerk(Tdm &t) : previous(dm) { dm = &t; }
    ~AsClerk() { dm = previous; }
    Tdm *previous;
};

// Records what each dialog was opened with; answers as `answer` says.
struct SeenDialogs : ApplicantDialogs
{
    QStringList readOnlySeen;
    std::function<bool()> answer;
    void chooseType() override {}
    bool editPerson() override { return open(); }
    bool editCompany() override { return open(); }
    bool open()
    {
        readOnlySeen << readOnly;
        return answer ? answer() : false;
    }
};

} // namespace

TEST_F(ClerksAtOnce, TheSecondNewCommunicationWaitsAndSeesTheFirst)
{
    // Clerk B has numbered the year's communication and not yet committed; clerk A asks for one too.
    std::unique_ptr<Tdm> b = otherClerk();
    b->Database1.startTransaction();
    ASSERT_TRUE(Communications::NewCommunication(*b, 2020));
    std::atomic<int> answer{-1};
    QString failure;
    std::thread a([&] {
        try {
            answer = Communications::NewCommunication(*data, 2020) ? 1 : 0;
        } catch (const DataError &e) {
            failure = e.message();
            answer = 2;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(answer, -1) << "A did not wait for B's numbering";
    b->Database1.commit();
    a.join();
    // A is refused as the rule wants (the year has an open communication), never by a duplicate key.
    EXPECT_EQ(answer, 0) << failure.toStdString();
    EXPECT_EQ(numbers(2020), QList<int>{1});
}

TEST_F(ClerksAtOnce, ClerksNumberingAtTheSameInstantGiveConsecutiveNumbers)
{
    // Each clerk asks for a new communication and, when given one, closes it (state "C") at once, so
    // that the next may be made; both work at the same instant.
    constexpr int Rounds = 12;
    std::atomic<int> made{0};
    QMutex m;
    QStringList failures;
    auto clerk = [&](Tdm *t) {
        for (int i = 0; i < Rounds; ++i) {
            try {
                if (Communications::NewCommunication(*t, 2021)) {
                    ++made;
                    t->Database1.connection().exec("UPDATE DENUNCE SET STATO = 'C' WHERE ID_DENUNCIA = ?", {t->ttDENUNCE->key()});
                }
            } catch (const DataError &e) {
                QMutexLocker lock(&m);
                failures << e.message();
            }
        }
    };
    std::unique_ptr<Tdm> b = otherClerk();
    std::thread one(clerk, data.get());
    std::thread two(clerk, b.get());
    one.join();
    two.join();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    QList<int> expected;
    for (int n = 1; n <= made; ++n)
        expected << n;
    EXPECT_EQ(numbers(2021), expected);
    EXPECT_GT(made, 1);
}

TEST_F(ClerksAtOnce, ARequestOpenOnOnePcIsHeldForTheOthers)
{
    const qint64 denuncia = TableRows::addCommunication(*data, 2020, 1, "A");
    const qint64 richiedente = TableRows::addApplicant(*data, "P", "ROSSI", {});
    const qint64 first = TableRows::insert(*data, "RICHIESTE",
                                           {{"ID_DENUNCIA", denuncia}, {"ID_RICHIEDENTE", richiedente}, {"CODICE", "01"}});
    const qint64 second = TableRows::insert(*data, "RICHIESTE",
                                            {{"ID_DENUNCIA", denuncia}, {"ID_RICHIEDENTE", richiedente}, {"CODICE", "02"}});
    auto standOn = [](Tdm &t, qint64 richiesta) {
        t.ttDENUNCE->moveToKey(t.ttDENUNCE->key()) || t.ttDENUNCE->locate("ANNO", 2020);
        t.ttRICHIESTE->refresh();
        ASSERT_TRUE(t.ttRICHIESTE->locate("ID_RICHIESTA", richiesta));
    };
    // Clerk B opens the first request's dialog (its transaction holds the row).
    std::unique_ptr<Tdm> b = otherClerk();
    b->Database1.connection().exec("SET application_name = 'Tarvido ROSSI@UFFICIO-2 #4242'");
    standOn(*b, first);
    ASSERT_TRUE(Communications::beginEditRequest(*b));
    const QTime since = QTime::currentTime();

    // Clerk A is told who has it, and nothing waits or stays open.
    standOn(*data, first);
    EXPECT_FALSE(Communications::beginEditRequest(*data));
    ASSERT_EQ(sui.texts("message").size(), 1);
    const QString told = sui.texts("message").first();
    EXPECT_TRUE(told == QString("La richiesta è in modifica da ROSSI su UFFICIO-2 dalle %1.").arg(since.toString("HH:mm"))
                || told == QString("La richiesta è in modifica da ROSSI su UFFICIO-2 dalle %1.").arg(since.addSecs(-60).toString("HH:mm")))
        << told.toStdString();
    EXPECT_FALSE(data->Database1.inTransaction());
    // The dialog may still show it: read-only, under the same words, nothing left open or in edit state.
    QString held;
    sui.shown.clear();
    EXPECT_TRUE(Communications::beginEditRequest(*data, &held));
    EXPECT_EQ(held, told);
    EXPECT_TRUE(sui.shown.isEmpty());
    EXPECT_FALSE(data->ttRICHIESTE->isEditing());
    EXPECT_FALSE(data->Database1.inTransaction());
    EXPECT_EQ(data->ttRICHIESTE->key(), first);
    // Another request is free.
    standOn(*data, second);
    ASSERT_TRUE(Communications::beginEditRequest(*data));
    Communications::endRequestDialog(*data);

    // B's PC dies with the dialog open: the server frees the row.
    b.reset();
    waitUntilTheOtherClerkIsGone();
    sui.shown.clear();
    standOn(*data, first);
    EXPECT_TRUE(Communications::beginEditRequest(*data));
    EXPECT_TRUE(sui.shown.isEmpty());
    Communications::endRequestDialog(*data);

    // The request A stands on is deleted by another clerk before A opens it: A is told, and no other
    // request of the list opens in its place.
    standOn(*data, second);
    otherClerk()->Database1.connection().exec("DELETE FROM RICHIESTE WHERE ID_RICHIESTA = ?", {second});
    sui.shown.clear();
    EXPECT_FALSE(Communications::beginEditRequest(*data));
    EXPECT_EQ(sui.texts("message"), QStringList{"La richiesta scelta è stata eliminata da un altro utente."});
    EXPECT_FALSE(data->ttRICHIESTE->isEditing());
    EXPECT_FALSE(data->Database1.inTransaction());
}

TEST_F(ClerksAtOnce, ASaveNeverOverwritesAnotherClerksChange)
{
    const qint64 id = TableRows::addApplicant(*data, "P", "ROSSI", {});
    std::unique_ptr<Tdm> b = otherClerk();
    struct Case
    {
        const char *what;
        const char *theirs; // what the other clerk commits while A's dialog is open
        QString shown;      // what A's buffer holds after the refused save; empty: the row is gone
    };
    const Case cases[] = {
        {"changed", "UPDATE RICHIEDENTI SET PERS_NOME = 'MARIA' WHERE ID_RICHIEDENTE = ?", "MARIA"},
        {"removed", "DELETE FROM RICHIEDENTI WHERE ID_RICHIEDENTE = ?", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TableCursor *t = data->ttRICHIEDENTI;
        ASSERT_TRUE(t->moveToKey(id));
        t->edit();
        t->setFieldValue("PERS_NOME", "MARIO");
        b->Database1.connection().exec(c.theirs, {id});
        try {
            t->post();
            ADD_FAILURE() << "the save went over the other clerk's change";
        } catch (const DataError &e) {
            EXPECT_TRUE(e.message().contains("da un altro utente")) << e.message().toStdString();
        }
        if (QString(c.shown).isEmpty()) {
            EXPECT_FALSE(t->isEditing());
            EXPECT_EQ(sql().scalar("SELECT count(*) FROM RICHIEDENTI WHERE ID_RICHIEDENTE = ?", {id}).toInt(), 0);
            continue;
        }
        // Still in the dialog, on the current data; saved again, the change goes over what A has seen.
        ASSERT_TRUE(t->isEditing());
        EXPECT_EQ(t->text("PERS_NOME"), c.shown);
        t->setFieldValue("PERS_COGNOME", "ROSSINI");
        t->post();
        EXPECT_EQ(sql().scalar("SELECT PERS_COGNOME || ' ' || PERS_NOME FROM RICHIEDENTI WHERE ID_RICHIEDENTE = ?", {id}).toString(),
                  "ROSSINI " + c.shown);
    }
}

TEST_F(ClerksAtOnce, AnApplicantOpenOnOnePcIsOnlyShownToTheOthers)
{
    const qint64 id = TableRows::addApplicant(*data, "P", "VERDI", {});
    std::unique_ptr<Tdm> b = otherClerk();
    auto openOn = [&](Tdm &t, SeenDialogs &dialogs) {
        AsClerk as(t);
        EXPECT_TRUE(t.ttRICHIEDENTI->moveToKey(id));
        t.ttRICHIEDENTI->edit();
        return Applicants::EditRichiedente(dialogs);
    };
    // While B's dialog is open, A opens the same applicant, types and presses "Salva".
    SeenDialogs mine, theirs;
    bool aSaved = true;
    mine.answer = [&] {
        EXPECT_FALSE(data->ttRICHIEDENTI->isEditing());
        EXPECT_THROW(data->ttRICHIEDENTI->setFieldValue("PERS_NOME", "ANNA"), DataError);
        return true;
    };
    theirs.answer = [&] {
        aSaved = openOn(*data, mine);
        b->ttRICHIEDENTI->setFieldValue("PERS_NOME", "LUCA");
        return true;
    };
    ASSERT_TRUE(openOn(*b, theirs));
    EXPECT_FALSE(aSaved);
    ASSERT_EQ(mine.readOnlySeen.size(), 1);
    EXPECT_TRUE(mine.readOnlySeen.first().startsWith("L'anagrafica è in modifica da ROSSI su UFFICIO-2 dalle "))
        << mine.readOnlySeen.first().toStdString();
    EXPECT_EQ(theirs.readOnlySeen, QStringList{QString()});
    EXPECT_EQ(sql().scalar("SELECT PERS_NOME FROM RICHIEDENTI WHERE ID_RICHIEDENTE = ?", {id}).toString(), "LUCA");

    // B's dialog closed: A's opens for editing. B's PC dying with it open frees it as well.
    mine = SeenDialogs{};
    EXPECT_FALSE(openOn(*data, mine));
    EXPECT_EQ(mine.readOnlySeen, QStringList{QString()});
    ASSERT_FALSE(Clerks::takeHold(b->Database1.connection(), "RICHIEDENTI", id));
    EXPECT_TRUE(Clerks::holdOf(sql(), "RICHIEDENTI", id));
    b.reset();
    // The server ends the session a moment after the connection goes.
    for (int i = 0; i < 100 && Clerks::holdOf(sql(), "RICHIEDENTI", id); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(Clerks::holdOf(sql(), "RICHIEDENTI", id));
}

// The list was read before another clerk changed or deleted the applicant: the dialog opens on the row as
// it is now, or not at all.
TEST_F(ClerksAtOnce, AnApplicantOpensAsItIsNowNotAsTheListReadIt)
{
    const qint64 id = TableRows::addApplicant(*data, "P", "VERDI", {});
    std::unique_ptr<Tdm> b = otherClerk();
    AsClerk as(*data);
    TableCursor *t = data->ttRICHIEDENTI;

    ASSERT_TRUE(t->moveToKey(id));
    b->Database1.connection().exec("UPDATE RICHIEDENTI SET PERS_NOME = 'LUCA' WHERE ID_RICHIEDENTE = ?", {id});
    SeenDialogs changed;
    QStringList shown;
    changed.answer = [&] {
        shown << t->text("PERS_NOME");
        t->setFieldValue("PERS_COGNOME", "VERDINI");
        return true;
    };
    t->edit();
    EXPECT_TRUE(Applicants::EditRichiedente(changed));
    EXPECT_EQ(shown, QStringList{"LUCA"}); // once: the save was not refused
    EXPECT_EQ(sql().scalar("SELECT PERS_COGNOME || ' ' || PERS_NOME FROM RICHIEDENTI WHERE ID_RICHIEDENTE = ?", {id}).toString(),
              "VERDINI LUCA");

    ASSERT_TRUE(t->moveToKey(id));
    b->Database1.connection().exec("DELETE FROM RICHIEDENTI WHERE ID_RICHIEDENTE = ?", {id});
    SeenDialogs gone;
    sui.shown.clear();
    t->edit();
    EXPECT_FALSE(Applicants::EditRichiedente(gone));
    EXPECT_TRUE(gone.readOnlySeen.isEmpty());
    EXPECT_EQ(sui.texts("message"), QStringList{"Il richiedente scelto è stato eliminato da un altro utente."});
    EXPECT_FALSE(t->isEditing());
}

TEST_F(ClerksAtOnce, WhatAnotherClerkUsesIsNeitherDeletedNorMarkedUnderThem)
{
    const qint64 source = TableRows::addCommunication(*data, 2020, 1, "C");
    const qint64 destination = TableRows::addCommunication(*data, 2020, 2, "C");
    const qint64 applicant = TableRows::addApplicant(*data, "P", "VERDI", {});
    const qint64 request = TableRows::insert(*data, "RICHIESTE",
                                             {{"ID_DENUNCIA", source}, {"ID_RICHIEDENTE", applicant}, {"CODICE", "01"}});
    const qint64 free = TableRows::addApplicant(*data, "P", "BIANCHI", {});
    std::unique_ptr<Tdm> b = otherClerk();
    auto count = [&](const QString &where) { return sql().scalar("SELECT count(*) FROM " + where).toInt(); };
    auto standOnCommunication = [](Tdm &t, qint64 id) {
        ASSERT_TRUE(t.ttDENUNCE->moveToKey(id));
        t.ttRICHIESTE->refresh();
    };
    ScriptedApplicantDialogs noDialogs;
    ScriptedSelection selection;

    struct Case
    {
        const char *what;
        std::function<void()> theirs; // what B has open
        std::function<bool()> mine;   // what A tries meanwhile
        QString told;                 // how A is refused (beginning)
        std::function<void()> finish; // B ends what it had open
        std::function<void()> whole;  // the data afterwards
    };
    const Case cases[] = {
        {"an applicant's dialog open, the applicant deleted",
         [&] { ASSERT_FALSE(Clerks::takeHold(b->Database1.connection(), "RICHIEDENTI", free)); },
         [&] { return Applicants::DeleteRichiedente(free); },
         "Impossibile eliminare il richiedente selezionato:\rL'anagrafica è in modifica da ROSSI su UFFICIO-2 dalle ",
         [&] { Clerks::releaseHold(b->Database1.connection(), "RICHIEDENTI", free); },
         [&] { EXPECT_EQ(count(QString("RICHIEDENTI WHERE ID_RICHIEDENTE = %1").arg(free)), 1); }},
        {"a new request naming the applicant, the applicant deleted",
         [&] {
             AsClerk as(*b);
             standOnCommunication(*b, destination);
             Communications::beginNewRequest(*b);
             selection.choice = free;
             ASSERT_TRUE(RequestEntry(noDialogs, selection).selectFromList());
             b->ttRICHIESTE->setFieldValue("CODICE", "02");
         },
         [&] { return Applicants::DeleteRichiedente(free); },
         "Impossibile eliminare il richiedente selezionato:\rUna richiesta che lo indica è in modifica da ROSSI su UFFICIO-2 dalle ",
         [&] {
             b->ttRICHIESTE->post();
             b->Database1.commit();
         },
         [&] {
             EXPECT_EQ(count("RICHIESTE r WHERE NOT EXISTS (SELECT 1 FROM RICHIEDENTI a WHERE a.ID_RICHIEDENTE = r.ID_RICHIEDENTE)"), 0);
             EXPECT_EQ(count(QString("RICHIESTE WHERE ID_RICHIEDENTE = %1").arg(free)), 1);
         }},
        {"a request being copied, the request deleted",
         [&] {
             b->Database1.startTransaction();
             RequestCopy(b->Database1, source).CopyRequest(request, destination);
         },
         [&] {
             standOnCommunication(*data, source);
             EXPECT_TRUE(data->ttRICHIESTE->moveToKey(request));
             return Communications::deleteCurrentRequest(*data, sui);
         },
         "Richiesta non eliminata:\rLa richiesta è in uso da ROSSI su UFFICIO-2 dalle ", [&] { b->Database1.commit(); },
         [&] {
             EXPECT_EQ(count(QString("RICHIESTE WHERE ID_RICHIESTA = %1").arg(request)), 1);
             EXPECT_EQ(count(QString("RICHIESTE WHERE ID_DENUNCIA = %1 AND CODICE = '01'").arg(destination)), 1);
         }},
        {"a request being added, the communication marked as transmitted",
         [&] {
             standOnCommunication(*b, source);
             Communications::beginNewRequest(*b);
             b->ttRICHIESTE->setFieldValue("ID_RICHIEDENTE", applicant);
             b->ttRICHIESTE->setFieldValue("CODICE", "03");
         },
         [&] { return Communications::markTransmitted(*data, Communication::read(data->Database1, source), sui); },
         "Stato della comunicazione non modificato:\rUna richiesta della comunicazione è in modifica da ROSSI su UFFICIO-2 dalle ",
         [&] {
             b->ttRICHIESTE->post();
             b->Database1.commit();
         },
         [&] {
             EXPECT_EQ(count(QString("DENUNCE WHERE ID_DENUNCIA = %1 AND STATO = 'C'").arg(source)), 1);
             EXPECT_EQ(count(QString("RICHIESTE WHERE ID_DENUNCIA = %1 AND CODICE = '03'").arg(source)), 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sui.clear();
        c.theirs();
        sui.answers.enqueue(true);
        EXPECT_FALSE(c.mine());
        EXPECT_TRUE(sui.lastText().startsWith(c.told)) << sui.lastText().toStdString();
        EXPECT_FALSE(data->Database1.inTransaction());
        c.finish();
        c.whole();
    }

    // The other way round: an applicant deleted while B's selection list still showed it is not taken.
    const qint64 gone = TableRows::addApplicant(*data, "P", "NERI", {});
    sui.clear();
    sui.answers.enqueue(true);
    ASSERT_TRUE(data->ttRICHIEDENTI->moveToKey(gone));
    ASSERT_TRUE(Applicants::DeleteRichiedente(gone));
    AsClerk as(*b);
    standOnCommunication(*b, destination);
    Communications::beginNewRequest(*b);
    selection.choice = gone;
    EXPECT_FALSE(RequestEntry(noDialogs, selection).selectFromList());
    EXPECT_EQ(sui.lastText(), "Il richiedente scelto è stato eliminato da un altro utente.");
    EXPECT_EQ(b->ttRICHIESTE->integer("ID_RICHIEDENTE"), 0);
    Communications::endRequestDialog(*b);
}
