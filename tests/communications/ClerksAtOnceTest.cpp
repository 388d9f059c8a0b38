#include "communications/Communications.h"
#include "data/Tdm.h"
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
    // Another clerk's program on the same register.
    std::unique_ptr<Tdm> otherClerk() { return std::make_unique<Tdm>(folder.path(), false); }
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
    // Another request is free.
    standOn(*data, second);
    ASSERT_TRUE(Communications::beginEditRequest(*data));
    Communications::endRequestDialog(*data);

    // B's PC dies with the dialog open: the server frees the row.
    b.reset();
    sui.shown.clear();
    standOn(*data, first);
    EXPECT_TRUE(Communications::beginEditRequest(*data));
    EXPECT_TRUE(sui.shown.isEmpty());
    Communications::endRequestDialog(*data);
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
