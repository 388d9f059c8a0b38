#include "data/Clerks.h"
#include "data/Database.h"
#include "data/Dialect.h"
#include "data/Schema.h"
#include "data/Tdm.h"
#include "tests/support/Failure.h"
#include "tests/support/ProgramFolder.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A program's connection to the folder's register: the server's database, or dati/.
void openRegister(Database &db, const ProgramFolder &folder)
{
    if (folder.server().isEmpty())
        db.open(folder.dataPath());
    else
        db.openServer(folder.server());
}

QStringList places(const QList<Clerks::Session> &sessions)
{
    QStringList out;
    for (const Clerks::Session &s : sessions)
        out << Clerks::where(s);
    return out;
}

} // namespace

TEST(ClerksNames, EachConnectionNamesUserAndPcWithinTheServersLimit)
{
    struct Case
    {
        QString user, computer;
        qint64 pid;
        QString name;         // the expected application_name; empty: only the checks below
        QString user2, host2; // what parsing gives back
    };
    const QString longName(80, 'U');
    const QString longPc(80, 'P');
    const Case cases[] = {
        {"ROSSI", "UFFICIO-2", 1234, "Tarvido ROSSI@UFFICIO-2 #1234", "ROSSI", "UFFICIO-2"},
        {"", "UFFICIO-2", 7, "Tarvido @UFFICIO-2 #7", "", "UFFICIO-2"},
        // Letters the server would mangle become question marks; an '@' in the user stays parseable.
        {"Niccolò", "Sede Pèrgola", 5, "Tarvido Niccol?@Sede P?rgola #5", "Niccol?", "Sede P?rgola"},
        {"m.rossi@comune.it", "PC@1", 5, "Tarvido m.rossi@comune.it@PC1 #5", "m.rossi@comune.it", "PC1"},
        // Too long: the PC keeps at least half of the room, the whole fits in 63 bytes.
        {longName, "UFFICIO-2", 123456, "", longName.left(63 - 8 - 8 - 1 - 9), "UFFICIO-2"},
        {longName, longPc, 123456, "", longName.left(23), longPc.left(23)},
    };
    for (const Case &c : cases) {
        const QString name = Clerks::applicationName(c.user, c.computer, c.pid);
        SCOPED_TRACE(name.toStdString());
        if (!c.name.isEmpty()) {
            EXPECT_EQ(name, c.name);
        }
        EXPECT_LE(name.toUtf8().size(), 63);
        const std::optional<Clerks::Session> back = Clerks::parse(name);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->user, c.user2);
        EXPECT_EQ(back->computer, c.host2);
        EXPECT_EQ(back->processId, c.pid);
    }
    for (const QString &foreign :
         {QString("psql"), QString("Tarvido"), QString("Tarvido ROSSI"), QString("Tarvido ROSSI@PC #x"), QString()})
        EXPECT_FALSE(Clerks::parse(foreign).has_value()) << foreign.toStdString();
}

TEST(ClerksSessions, TheOtherClerksOfTheRegisterAreListedWithTheirPcs)
{
    ProgramFolder folder;
    Database mine;
    openRegister(mine, folder);
    if (!mine.onServer()) {
        // One program at a time on dati/: nobody else to list.
        EXPECT_TRUE(Clerks::sessions(mine.connection()).isEmpty());
        return;
    }
    const QList<Clerks::Session> alone = Clerks::sessions(mine.connection());
    ASSERT_EQ(alone.size(), 1);
    EXPECT_TRUE(alone.first().current);
    EXPECT_TRUE(alone.first().since.isValid());
    EXPECT_TRUE(Clerks::others(mine.connection()).isEmpty());

    // Another clerk's program on another PC, and a program that is not this one.
    Database rossi;
    rossi.openServer(folder.server());
    rossi.connection().exec("SET application_name = 'Tarvido ROSSI@UFFICIO-2 #4242'");
    Database tool;
    tool.openServer(folder.server());
    tool.connection().exec("SET application_name = 'psql'");
    // A second connection of this very process is this program's, not another clerk's.
    Database second;
    second.openServer(folder.server());

    EXPECT_EQ(Clerks::sessions(mine.connection()).size(), 3);
    const QList<Clerks::Session> others = Clerks::others(mine.connection());
    EXPECT_EQ(places(others), QStringList{"ROSSI su UFFICIO-2"});
    EXPECT_EQ(Clerks::summary(others), "1 utente collegato: ROSSI su UFFICIO-2");

    // A PC gone: the server drops its session.
    rossi.close();
    QElapsedTimer t;
    t.start();
    while (!Clerks::others(mine.connection()).isEmpty() && t.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_TRUE(Clerks::others(mine.connection()).isEmpty());
}

TEST(ClerksSessions, SummarySaysHowManyAndWhere)
{
    Clerks::Session a{"ROSSI", "UFFICIO-1", 1, {}, true, true};
    Clerks::Session b{"", "UFFICIO-3", 2, {}, false, false};
    EXPECT_EQ(Clerks::summary({a, b}), "2 utenti collegati: ROSSI su UFFICIO-1, un utente su UFFICIO-3");
    EXPECT_EQ(Clerks::summary({a}), "1 utente collegato: ROSSI su UFFICIO-1");
}

TEST(ClerksKeys, NewRowsFollowRowsWrittenWithTheirKeys)
{
    // A restore writes the rows with their keys; the next clerk's new row must not meet one of them.
    ProgramFolder folder;
    Database db;
    openRegister(db, folder);
    Connection &c = db.connection();
    struct Case
    {
        const char *table, *key, *columns, *values;
    };
    const Case cases[] = {
        {"RICHIEDENTI", "ID_RICHIEDENTE", "TIPO_RICHIEDENTE", "'P'"},
        {"DENUNCE", "ID_DENUNCIA", "ANNO, PROGRESSIVO", "2020, 1"},
        {"RICHIESTE", "ID_RICHIESTA", "CODICE", "'01'"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.table);
        if (!db.onServer()) {
            ASSERT_EQ(db.attachTable(*Schema::find(k.table)), Database::OpenResult::Opened);
        }
        c.exec(QString("INSERT INTO %1 (%2, %3) VALUES (500, %4)").arg(k.table, k.key, k.columns, k.values));
        Dialect::followKeys(c, k.table, k.key);
        c.exec(QString("INSERT INTO %1 (%2) VALUES (%3)").arg(k.table, k.columns, k.values).replace("2020, 1", "2020, 2"));
        EXPECT_EQ(c.lastInsertId(), 501);
    }
}

namespace {

// Waits until the condition holds, up to two seconds.
bool eventually(const std::function<bool()> &condition)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > 2000)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

TEST(ClerksChanges, AnotherClerksCommitReachesTheListsOnceCommitted)
{
    ProgramFolder folder;
    if (folder.server().isEmpty())
        GTEST_SKIP() << "one program at a time on the tables of dati/";
    Tdm a(folder.path(), false);
    Tdm b(folder.path(), false);
    Connection &bc = b.Database1.connection();
    QSignalSpy heard(&a, &Tdm::registerChanged);
    const auto add = [](Connection &c, const QString &cognome) {
        c.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_COGNOME) VALUES ('P', ?)", {cognome});
    };
    struct Case
    {
        const char *what;
        std::function<void()> change;
        bool heard;
    };
    const Case cases[] = {
        {"a row added on its own", [&] { add(bc, "ROSSI"); }, true},
        {"a transaction committed",
         [&] {
             bc.begin();
             add(bc, "BIANCHI");
             bc.exec("UPDATE RICHIEDENTI SET PERS_NOME = 'MARIO' WHERE PERS_COGNOME = 'ROSSI'");
             bc.commit();
         },
         true},
        {"a transaction rolled back",
         [&] {
             bc.begin();
             add(bc, "VERDI");
             bc.rollback();
         },
         false},
        {"a write undone to its savepoint, then another committed",
         [&] {
             bc.begin();
             bc.exec("SAVEPOINT s");
             add(bc, "NERI");
             bc.exec("ROLLBACK TO SAVEPOINT s");
             add(bc, "GIALLI");
             bc.commit();
         },
         true},
        {"an update that finds no row", [&] { bc.exec("UPDATE RICHIEDENTI SET PERS_NOME = 'X' WHERE ID_RICHIEDENTE = -1"); }, false},
        {"a change of the program's own", [&] { add(a.Database1.connection(), "BRUNO"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        c.change();
        if (c.heard) {
            EXPECT_TRUE(heard.wait(2000));
            QTest::qWait(Tdm::ChangeDelayMs * 2);
            EXPECT_EQ(heard.count(), 1); // one commit, one refresh
        } else {
            QTest::qWait(1200);
            EXPECT_EQ(heard.count(), 0);
        }
    }
    EXPECT_EQ(a.Database1.connection().scalar("SELECT count(*) FROM RICHIEDENTI WHERE PERS_COGNOME IN ('VERDI', 'NERI')").toInt(), 0);
}

TEST(ClerksChanges, ListsHearTheOthersAgainAfterTheSessionWasCut)
{
    ProgramFolder folder;
    if (folder.server().isEmpty())
        GTEST_SKIP() << "one program at a time on the tables of dati/";
    Tdm a(folder.path(), false);
    Tdm b(folder.path(), false);
    Connection &ac = a.Database1.connection();
    // The server drops A's session (a restart, a network cut); A's next action finds it gone before
    // any notice is read, and the session opened again may get the old one's socket number.
    b.Database1.connection().exec("SELECT pg_terminate_backend(CAST(? AS integer))", {ac.scalar("SELECT pg_backend_pid()")});
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            ac.scalar("SELECT 1");
            break;
        } catch (const DataError &) {
        }
    }
    ASSERT_EQ(ac.scalar("SELECT 1").toInt(), 1);
    QSignalSpy heard(&a, &Tdm::registerChanged);
    QTest::qWait(1500); // the poll has had its turn
    b.Database1.connection().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_COGNOME) VALUES ('P', 'ROSSI')");
    EXPECT_TRUE(heard.wait(3000));
}

TEST(ClerksChanges, TheCursorsReadTheirRowAgain)
{
    ProgramFolder folder;
    if (folder.server().isEmpty())
        GTEST_SKIP() << "one program at a time on the tables of dati/";
    Tdm a(folder.path(), false);
    Tdm b(folder.path(), false);
    a.Database1.connection().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_COGNOME) VALUES ('P', 'ROSSI')");
    a.ttRICHIEDENTI->first();
    ASSERT_EQ(a.ttRICHIEDENTI->text("PERS_COGNOME"), "ROSSI");
    QSignalSpy heard(&a, &Tdm::registerChanged);
    b.Database1.connection().exec("UPDATE RICHIEDENTI SET PERS_COGNOME = 'ROSSINI'");
    ASSERT_TRUE(heard.wait(2000));
    EXPECT_EQ(a.ttRICHIEDENTI->text("PERS_COGNOME"), "ROSSINI");
}

TEST(ClerksChanges, NoticesReadAlongWithAStatementAreHeardWhenItEnds)
{
    ProgramFolder folder;
    if (folder.server().isEmpty())
        GTEST_SKIP() << "one program at a time on the tables of dati/";
    Database mine, other;
    openRegister(mine, folder);
    openRegister(other, folder);
    Connection &c = mine.connection();
    c.listenForChanges();
    int heard = 0;
    c.onChangesRead([&] { ++heard; });
    // The other's notice comes in with this program's next result, and so never wakes its socket.
    other.connection().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_COGNOME) VALUES ('P', 'ROSSI')");
    ASSERT_TRUE(eventually([&] { return c.scalar("SELECT 1").toInt() == 1 && heard > 0; }));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(c.takeChanges(), 0); // taken once
    // Its own commits announce nothing to itself.
    c.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_COGNOME) VALUES ('P', 'BIANCHI')");
    Statement s(c, "SELECT count(*) FROM RICHIEDENTI");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.value(0).toInt(), 2);
    EXPECT_FALSE(s.step());
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(c.takeChanges(), 0);
}

TEST(ClerksRestore, WaitsForTheOthersAndHoldsThemOff)
{
    ProgramFolder folder;
    Database mine;
    openRegister(mine, folder);
    if (!mine.onServer()) {
        EXPECT_EQ(Clerks::restoreRefusal(folder.path()), QString());
        Clerks::takeWholeClaim(mine.connection()); // nothing to take: the folder lock does it
        return;
    }
    auto rossi = std::make_unique<Database>();
    rossi->openServer(folder.server());
    rossi->connection().exec("SET application_name = 'Tarvido ROSSI@UFFICIO-2 #4242'");
    const QString refused = Clerks::restoreRefusal(folder.path());
    EXPECT_EQ(refused, "Ripristino non eseguito: altri utenti sono collegati all'archivio (ROSSI su UFFICIO-2). Chiedere loro di "
                       "chiudere Tarvido e riprovare. Nessun dato è stato modificato.");
    try {
        Clerks::takeWholeClaim(mine.connection());
        ADD_FAILURE() << "the restore took the register from under ROSSI";
    } catch (const DataError &e) {
        EXPECT_EQ(e.message(), refused);
    }

    rossi.reset();
    ASSERT_TRUE(eventually([&] { return Clerks::others(mine.connection()).isEmpty(); }));
    EXPECT_EQ(Clerks::restoreRefusal(folder.path()), QString());
    Clerks::takeWholeClaim(mine.connection());
    // While it runs, a clerk starting the program is told and waits.
    Database late;
    try {
        late.openServer(folder.server());
        ADD_FAILURE() << "a clerk connected in the middle of a restore";
    } catch (const DataError &e) {
        EXPECT_TRUE(e.message().startsWith("È in corso il ripristino dei dati")) << e.message().toStdString();
    }
    Clerks::releaseWholeClaim(mine.connection());
    late.openServer(folder.server());
    EXPECT_TRUE(late.isOpen());
}

TEST(ClerksRestore, ASessionOpenedAgainHoldsTheRestoreOffAgain)
{
    ProgramFolder folder;
    if (folder.server().isEmpty())
        GTEST_SKIP() << "about the server";
    Database clerk;
    clerk.openServer(folder.server());
    Connection &c = clerk.connection();
    Connection restore;
    restore.connectServer(folder.server());

    // The clerk's session cut: the claim went with it, and a restore may start.
    restore.exec("SELECT pg_terminate_backend(CAST(? AS integer), 5000)", {c.scalar("SELECT pg_backend_pid()")});
    EXPECT_NE(failureOf([&] { c.scalar("SELECT 1"); }), QString());
    ASSERT_EQ(failureOf([&] { Clerks::takeWholeClaim(restore); }), QString());
    // The clerk's next actions are told of the restore, and read nothing while it runs.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(failureOf([&] { c.scalar("SELECT count(*) FROM RICHIEDENTI"); }).startsWith("È in corso il ripristino dei dati"));
    Clerks::releaseWholeClaim(restore);
    // Once it is over the clerk works again, and holds the next restore off as before the cut.
    EXPECT_EQ(c.scalar("SELECT 1").toInt(), 1);
    EXPECT_NE(failureOf([&] { Clerks::takeWholeClaim(restore); }), QString());
}
