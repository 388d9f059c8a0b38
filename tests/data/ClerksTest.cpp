#include "data/Clerks.h"
#include "data/Database.h"
#include "data/Dialect.h"
#include "data/Schema.h"
#include "tests/support/ProgramFolder.h"

#include <QElapsedTimer>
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
