#include "base/DataError.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/ServerLayout.h"
#include "data/StorageErrors.h"
#include "data/TableCursor.h"
#include "data/Tdm.h"
#include "data/postgresql/PgEngine.h"
#include "tests/support/Failure.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QUuid>

#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A database of its own on the test run's server, dropped at the end.
class ServerDatabase
{
public:
    ServerDatabase()
    {
        name = QStringLiteral("prova_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        admin("CREATE DATABASE " + name);
    }
    ~ServerDatabase()
    {
        try {
            admin("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        } catch (const DataError &) {
        }
    }
    QString conninfo() const { return ProgramFolder::testServer() + " dbname=" + name; }
    static void admin(const QString &sql)
    {
        Connection c;
        c.connectServer(ProgramFolder::testServer() + " dbname=postgres");
        c.exec(sql);
    }
    void exec(const QString &sql) const
    {
        Connection c;
        c.connectServer(conninfo());
        c.exec(sql);
    }
    QString name;
};

// Ends the server process behind the connection, as a stopped server or a cut network would, and
// waits until it is gone.
void cutOff(Connection &c, const QString &conninfo)
{
    const qint64 pid = c.scalar("SELECT pg_backend_pid()").toLongLong();
    Connection admin;
    admin.connectServer(conninfo);
    ASSERT_TRUE(admin.scalar("SELECT pg_terminate_backend(CAST(? AS integer), 5000)", {pid}).toBool());
}

class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (ProgramFolder::testServer().isEmpty()) {
            // The server pass fails without its server; the pass on dati/ has none to test.
            if (qEnvironmentVariableIsSet("TARVIDO_TEST_NEEDS_SERVER"))
                FAIL() << "TARVIDO_TEST_SERVER is not set";
            GTEST_SKIP() << "no server in this pass (scripts/test runs these on one)";
        }
    }
};

} // namespace

TEST(ServerParameters, MarksBecomeNumbers)
{
    struct Case
    {
        QString sql, expected;
        QStringList names;
    };
    const Case cases[] = {
        {"SELECT * FROM T WHERE A = ? AND B = ?", "SELECT * FROM T WHERE A = $1 AND B = $2", {"?1", "?2"}},
        {"WHERE A = :anno AND B <> :id OR C = :anno", "WHERE A = $1 AND B <> $2 OR C = $1", {":anno", ":id"}},
        // Literals, quoted names and casts are left alone.
        {"SELECT 'a?b :x', \"c?\", x::text FROM T WHERE y = ?", "SELECT 'a?b :x', \"c?\", x::text FROM T WHERE y = $1", {"?1"}},
        {"SELECT 'it''s ?' || ?", "SELECT 'it''s ?' || $1", {"?1"}},
    };
    for (const Case &c : cases) {
        QStringList names;
        EXPECT_EQ(PgEngine::numberParameters(c.sql, &names), c.expected) << c.sql.toStdString();
        EXPECT_EQ(names, c.names) << c.sql.toStdString();
    }
}

TEST_F(ServerTest, FirstConnectionLaysOutTheTables)
{
    ServerDatabase db;
    Database d;
    d.openServer(db.conninfo());
    Connection &c = d.connection();
    for (const TableDef *t : Schema::all()) {
        QStringList columns;
        Statement s(c, "SELECT upper(column_name) FROM information_schema.columns WHERE table_schema = current_schema() "
                       "AND table_name = ? ORDER BY ordinal_position");
        s.bind(1, t->name.toLower());
        while (s.step())
            columns << s.value(0).toString();
        QStringList expected;
        for (const FieldDef &f : t->fields)
            expected << f.name;
        EXPECT_EQ(columns, expected) << t->name.toStdString();
        EXPECT_EQ(d.schemaVersion(*t), Schema::Version);
    }
    EXPECT_EQ(c.scalar("SELECT count(*) FROM COMUNI").toInt(), 13644);
    EXPECT_EQ(c.scalar("SELECT count(*) FROM PROVVEDIMENTI").toInt(), 14);
    EXPECT_EQ(c.scalar("SELECT DESCRIZIONE FROM PROVVEDIMENTI WHERE CODICE = '01'").toString(), "PERMESSO DI COSTRUIRE");
    // The delivered order gives the keys, as in the table files.
    EXPECT_EQ(c.scalar("SELECT NOME FROM COMUNI WHERE ID = 2").toString(), "ABANO TERME");

    // Keys come from the server, and a year's number is given once.
    c.exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, STATO) VALUES (2010, 1, 'A')");
    EXPECT_EQ(c.lastInsertId(), 1);
    EXPECT_NE(failureOf([&] { c.exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, STATO) VALUES (2010, 1, 'A')"); }), QString());

    // Texts compare byte by byte, as in SQLite: a prefix search is case-sensitive.
    c.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_COGNOME) VALUES ('P', 'ROSSI'), ('P', 'rossi'), ('P', 'Rossini')");
    EXPECT_EQ(c.scalar("SELECT count(*) FROM RICHIEDENTI WHERE PERS_COGNOME LIKE ?", {"ROSS%"}).toInt(), 1);
    EXPECT_EQ(c.scalar("SELECT string_agg(PERS_COGNOME, ',' ORDER BY PERS_COGNOME) FROM RICHIEDENTI").toString(), "ROSSI,Rossini,rossi");

    // A second connection finds them ready and changes nothing.
    d.close();
    d.openServer(db.conninfo());
    EXPECT_EQ(d.connection().scalar("SELECT count(*) FROM DENUNCE").toInt(), 1);
}

TEST_F(ServerTest, DatabasesThatAreNotThisProgramsAreRefused)
{
    struct Case
    {
        const char *what;
        QStringList setup;
        QString says;
    };
    const QString newer = QString("COMMENT ON TABLE RICHIESTE IS 'Tarvido, versione %1 degli archivi'").arg(Schema::Version + 1);
    const Case cases[] = {
        {"a table of another program", {"CREATE TABLE denunce (x integer)"}, "tabelle che non sono di questo programma: DENUNCE"},
        {"a newer layout", {newer}, "versione più recente del programma (RICHIESTE)"},
        {"some tables missing", {"DROP TABLE COMUNI", "DROP TABLE PROVVEDIMENTI"}, "mancano COMUNI, PROVVEDIMENTI"},
    };
    for (const Case &k : cases) {
        ServerDatabase db;
        if (QString(k.what) != "a table of another program") {
            Database ready;
            ready.openServer(db.conninfo());
        }
        for (const QString &sql : k.setup)
            db.exec(sql);
        Database d;
        const QString message = failureOf([&] { d.openServer(db.conninfo()); });
        EXPECT_TRUE(message.contains(k.says)) << k.what << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(db.name)) << k.what << ": " << message.toStdString();
        EXPECT_FALSE(d.isOpen());
    }
}

TEST_F(ServerTest, ARoleIsToldWhichRightsItLacks)
{
    ServerDatabase db;
    const QString role = "impiegato_" + db.name.right(6);
    ServerDatabase::admin("DROP ROLE IF EXISTS " + role);
    // With the run's password: a run over TCP (Windows' test programs under Wine) logs in with it.
    ServerDatabase::admin("CREATE ROLE " + role + " LOGIN PASSWORD 'tarvido'");
    db.exec("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
    const QString asClerk = db.conninfo() + " user=" + role;

    // An empty database the clerk may not lay out.
    QString message = failureOf([&] {
        Database d;
        d.openServer(asClerk);
    });
    EXPECT_TRUE(message.contains("non ha il diritto di creare le tabelle")) << message.toStdString();
    EXPECT_TRUE(message.contains(role)) << message.toStdString();

    // Laid out by the owner; the clerk may only read the register.
    {
        Database owner;
        owner.openServer(db.conninfo());
    }
    db.exec("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role);
    db.exec("GRANT INSERT, UPDATE, DELETE ON DENUNCE, RICHIESTE, COMUNI, PROVVEDIMENTI TO " + role);
    message = failureOf([&] {
        Database d;
        d.openServer(asClerk);
    });
    EXPECT_TRUE(message.contains("mancano INSERT/UPDATE/DELETE su RICHIEDENTI")) << message.toStdString();

    db.exec("GRANT INSERT, UPDATE, DELETE ON RICHIEDENTI TO " + role);
    EXPECT_EQ(failureOf([&] {
                  Database d;
                  d.openServer(asClerk);
              }),
              QString());
    db.exec("DROP OWNED BY " + role);
    ServerDatabase::admin("DROP ROLE " + role);
}

TEST_F(ServerTest, AServerThatCannotBeReachedIsNamedWithTheReason)
{
    const QString tcp = qEnvironmentVariable("TARVIDO_TEST_SERVER_TCP");
    ASSERT_FALSE(tcp.isEmpty());
    ServerDatabase db;
    const QByteArray runPassword = qgetenv("PGPASSWORD");
    qputenv("PGPASSFILE", "/nonexistent");
    struct Case
    {
        QString conninfo;
        QByteArray password; // PGPASSWORD
        QString says;
        int code;
    };
    const Case cases[] = {
        {tcp + " dbname=" + db.name, "", "il server chiede una password e non è stata indicata", StorageErrors::NeedsPassword},
        {tcp + " dbname=" + db.name, "sbagliata", "la password o l'utente non sono corretti", 0},
        {ProgramFolder::testServer() + " dbname=manca_" + db.name, "tarvido", "il database indicato non esiste", 0},
        {"host=127.0.0.1 port=1 dbname=tarvido", "", "il server non è raggiungibile", 0},
    };
    for (const Case &k : cases) {
        if (k.password.isEmpty())
            qunsetenv("PGPASSWORD");
        else
            qputenv("PGPASSWORD", k.password);
        Connection c;
        try {
            c.connectServer(k.conninfo);
            ADD_FAILURE() << "connected: " << k.conninfo.toStdString();
        } catch (const DataError &e) {
            EXPECT_TRUE(e.message().startsWith("Impossibile collegarsi al server PostgreSQL (host ")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(k.says)) << e.message().toStdString();
            EXPECT_EQ(e.code(), k.code) << e.message().toStdString();
        }
    }
    // The right password passes.
    qputenv("PGPASSWORD", "tarvido");
    Connection c;
    c.connectServer(tcp + " dbname=" + db.name);
    EXPECT_EQ(c.scalar("SELECT 1").toInt(), 1);
    if (runPassword.isEmpty())
        qunsetenv("PGPASSWORD");
    else
        qputenv("PGPASSWORD", runPassword);
    qunsetenv("PGPASSFILE");
}

TEST_F(ServerTest, ALostConnectionWritesNothingHalfAndComesBackAtTheNextStatement)
{
    ServerDatabase db;
    Database d;
    d.openServer(db.conninfo());
    Connection &c = d.connection();
    const QString insert = "INSERT INTO DENUNCE (ANNO, PROGRESSIVO, DESCRIZIONE, STATO) VALUES (?, ?, 'prova', 'A')";
    const auto rows = [&] { return c.scalar("SELECT count(*) FROM DENUNCE WHERE ANNO = 2030").toInt(); };
    const QString lost = "Il collegamento con il server PostgreSQL (host ";
    const QString lockTimeout = c.scalar("SHOW lock_timeout").toString();
    ASSERT_NE(lockTimeout, "0");

    // Cut in the middle of a transaction: every later statement of it and its commit fail and say so;
    // the transaction's first row is not written.
    {
        Transaction t(c);
        c.exec(insert, {2030, 1});
        cutOff(c, db.conninfo());
        EXPECT_TRUE(failureOf([&] { c.exec(insert, {2030, 2}); }).startsWith(lost));
        const QString commit = failureOf([&] { t.commit(); });
        EXPECT_TRUE(commit.startsWith(lost)) << commit.toStdString();
        EXPECT_TRUE(commit.contains("le modifiche in corso non sono state salvate")) << commit.toStdString();
    }
    // The rollback is the transaction's end: the next statement connects again.
    EXPECT_EQ(rows(), 0);

    // Cut between two actions: the first statement after it fails naming the server, the next works.
    cutOff(c, db.conninfo());
    const QString first = failureOf([&] { c.exec(insert, {2030, 3}); });
    EXPECT_TRUE(first.startsWith("Impossibile collegarsi al server PostgreSQL (host ")) << first.toStdString();
    c.exec(insert, {2030, 4});
    EXPECT_EQ(rows(), 1);
    // The session is set up again on the new connection.
    EXPECT_EQ(c.scalar("SHOW lock_timeout").toString(), lockTimeout);

    // A server still away when the next action comes is told, and found again later.
    const qint64 pid = c.scalar("SELECT pg_backend_pid()").toLongLong();
    ServerDatabase::admin("ALTER DATABASE " + db.name + " WITH ALLOW_CONNECTIONS false");
    cutOff(c, db.conninfo().replace(" dbname=" + db.name, " dbname=postgres"));
    EXPECT_FALSE(failureOf([&] { c.scalar("SELECT 1"); }).isEmpty());
    const QString away = failureOf([&] { c.scalar("SELECT 1"); });
    EXPECT_TRUE(away.startsWith("Impossibile collegarsi al server PostgreSQL (host ")) << away.toStdString();
    ServerDatabase::admin("ALTER DATABASE " + db.name + " WITH ALLOW_CONNECTIONS true");
    EXPECT_NE(c.scalar("SELECT pg_backend_pid()").toLongLong(), pid);
}

TEST_F(ServerTest, ASaveCutOffKeepsWhatWasTypedAndSavingAgainWorks)
{
    ScriptedUi sui;
    ProgramFolder folder;
    Tdm data(folder.path(), false);
    TableCursor &denunce = *data.ttDENUNCE;
    denunce.append();
    denunce.setFieldValue("ANNO", 2031);
    denunce.setFieldValue("PROGRESSIVO", 7);
    denunce.setFieldValue("DESCRIZIONE", "Comunicazione numero 7");
    cutOff(data.Database1.connection(), folder.server());
    const QString message = failureOf([&] { denunce.post(); });
    EXPECT_TRUE(message.startsWith("Impossibile collegarsi al server PostgreSQL (host ")) << message.toStdString();
    // The row being typed is still there, and saving it again writes it once.
    ASSERT_TRUE(denunce.isEditing());
    EXPECT_EQ(denunce.text("DESCRIZIONE"), "Comunicazione numero 7");
    denunce.post();
    EXPECT_FALSE(denunce.isEditing());
    EXPECT_EQ(data.Database1.connection().scalar("SELECT count(*) FROM DENUNCE WHERE ANNO = 2031 AND PROGRESSIVO = 7").toInt(), 1);
}

TEST_F(ServerTest, AReadGoesOnWhileOtherStatementsUseTheConnection)
{
    ServerDatabase db;
    Connection c;
    c.connectServer(db.conninfo());
    c.exec("CREATE TABLE T (N integer, S text)");
    c.exec("INSERT INTO T SELECT n, CASE WHEN n % 3 = 0 THEN NULL ELSE 'riga ' || n END FROM generate_series(1, 5) n");
    const auto rows = [](Statement &q) {
        QStringList seen;
        while (q.step())
            seen << q.value(0).toString() + "=" + (q.isNull(1) ? QString("NULL") : q.value(1).toString());
        return seen;
    };
    const QStringList all{"1=riga 1", "2=riga 2", "3=NULL", "4=riga 4", "5=riga 5"};

    // Statements between two rows of a read, inside a transaction and out: the row being read stays
    // readable, the read goes on where it was, and the read is no transaction of its own.
    for (const bool inTransaction : {false, true}) {
        std::optional<Transaction> t;
        if (inTransaction)
            t.emplace(c);
        Statement q(c, "SELECT N, S FROM T ORDER BY N");
        ASSERT_TRUE(q.step());
        EXPECT_EQ(c.inTransaction(), inTransaction);
        c.exec("INSERT INTO T VALUES (6, 'dopo')");
        EXPECT_EQ(c.scalar("SELECT count(*) FROM T").toInt(), 6);
        EXPECT_EQ(q.value(1).toString(), "riga 1");
        EXPECT_EQ(q.utf8(1), QByteArrayView("riga 1"));
        EXPECT_EQ(q.columnCount(), 2);
        EXPECT_EQ(QStringList{"1=riga 1"} + rows(q), all);
        c.exec("DELETE FROM T WHERE N = 6");
        if (t)
            t->commit();
        EXPECT_FALSE(c.inTransaction());
    }

    // A read left half-way, by reset or by its end, frees the connection; run again it starts over.
    {
        Statement q(c, "SELECT N, S FROM T ORDER BY N");
        ASSERT_TRUE(q.step());
        q.reset();
        EXPECT_EQ(c.scalar("SELECT max(N) FROM T").toInt(), 5);
        EXPECT_EQ(rows(q), all);
        Statement left(c, "SELECT N FROM T ORDER BY N");
        ASSERT_TRUE(left.step());
    }
    EXPECT_EQ(c.scalar("SELECT 7").toInt(), 7);

    // A read that fails after its first rows gives those rows and then the failure, whether it was
    // read straight or kept aside for another statement; the connection serves the next statement.
    for (const bool interrupted : {false, true}) {
        Statement q(c, "SELECT 10 / (3 - n) FROM generate_series(1, 5) n");
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.value(0).toInt(), 5);
        if (interrupted) {
            EXPECT_EQ(c.scalar("SELECT count(*) FROM T").toInt(), 5);
        }
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.value(0).toInt(), 10);
        EXPECT_TRUE(failureOf([&] { q.step(); }).contains("division by zero"));
        EXPECT_EQ(c.scalar("SELECT 8").toInt(), 8);
    }
}

namespace {

// What makes two server layouts the same: each table's columns in order with their types and collations,
// its indexes as the server would make them again, and its mark.
QStringList serverLayout(Connection &c)
{
    QStringList out;
    Statement columns(c, "SELECT upper(table_name), string_agg(upper(column_name) || ' ' || data_type || ' ' || "
                         "coalesce(collation_name, ''), ', ' ORDER BY ordinal_position) FROM information_schema.columns "
                         "WHERE table_schema = current_schema() GROUP BY table_name ORDER BY 1");
    while (columns.step())
        out << columns.value(0).toString() + ": " + columns.value(1).toString();
    Statement indexes(c, "SELECT upper(indexname) || ': ' || indexdef FROM pg_indexes WHERE schemaname = current_schema() ORDER BY 1");
    while (indexes.step())
        out << indexes.value(0).toString();
    Statement marks(c, "SELECT upper(relname) || ': ' || obj_description(oid, 'pg_class') FROM pg_class WHERE relkind = 'r' "
                       "AND relnamespace = to_regnamespace(current_schema()) ORDER BY 1");
    while (marks.step())
        out << marks.value(0).toString();
    return out;
}

// Lays the database's tables out as version 2 did: before COMUNI's ATTIVO, with the code index that version
// 4 dropped and the narrower one version 5 widened, without the name index.
void downgradeToVersion2(const std::function<void(const QString &)> &exec)
{
    exec("ALTER TABLE COMUNI DROP COLUMN ATTIVO");
    exec("DROP INDEX RICHIEDENTI_NOME_IDX");
    exec("DROP INDEX RICHIEDENTI_CF_NOMI_IDX");
    exec("CREATE INDEX RICHIEDENTI_CF_NOMI_IDX ON RICHIEDENTI (PERS_CF, PERS_COGNOME, DENOMINAZIONE)");
    exec("CREATE INDEX RICHIEDENTI_CF_IDX ON RICHIEDENTI (PERS_CF)");
    for (const TableDef *t : Schema::all())
        exec("COMMENT ON TABLE " + t->name + " IS 'Tarvido, versione 2 degli archivi'");
}

} // namespace

TEST_F(ServerTest, AnEarlierLayoutIsBroughtUpToDateOnceByItsOwner)
{
    ServerDatabase fresh, old;
    QStringList expected;
    int formerNames = 0;
    {
        Database d;
        d.openServer(fresh.conninfo());
        expected = serverLayout(d.connection());
        formerNames = d.connection().scalar("SELECT count(*) FROM COMUNI WHERE ATTIVO = 0").toInt();
    }
    ASSERT_GT(formerNames, 0);
    {
        Database d;
        d.openServer(old.conninfo());
        Connection &c = d.connection();
        c.exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, STATO) VALUES (2012, 1, 'A')");
        c.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_COGNOME, PERS_CF) VALUES ('P', 'ROSSI', 'RSSMRA80A01H501U')");
        downgradeToVersion2([&](const QString &sql) { c.exec(sql); });
    }

    // A role that may read and write the rows but not alter the tables is told whom it needs; nothing changes.
    const QString role = "impiegato_" + old.name.right(6);
    ServerDatabase::admin("DROP ROLE IF EXISTS " + role);
    ServerDatabase::admin("CREATE ROLE " + role + " LOGIN PASSWORD 'tarvido'");
    old.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role);
    const QString message = failureOf([&] {
        Database d;
        d.openServer(old.conninfo() + " user=" + role);
    });
    Connection owner;
    owner.connectServer(old.conninfo());
    const QString ownerName = owner.scalar("SELECT current_user").toString();
    for (const QString &part : {QString("versione precedente del programma (versione 2)"), role, "(" + ownerName + ")"})
        EXPECT_TRUE(message.contains(part)) << message.toStdString();
    EXPECT_EQ(
        owner.scalar("SELECT count(*) FROM information_schema.columns WHERE table_name = 'comuni' AND column_name = 'attivo'").toInt(), 0);

    // Two programs of the owner starting together: one lays the tables out, the other finds them ready.
    QString failures[2];
    {
        std::thread first([&] {
            failures[0] = failureOf([&] {
                Database d;
                d.openServer(old.conninfo());
            });
        });
        failures[1] = failureOf([&] {
            Database d;
            d.openServer(old.conninfo());
        });
        first.join();
    }
    EXPECT_EQ(failures[0], QString());
    EXPECT_EQ(failures[1], QString());
    EXPECT_EQ(serverLayout(owner), expected);
    EXPECT_EQ(owner.scalar("SELECT count(*) FROM COMUNI WHERE ATTIVO = 0").toInt(), formerNames);
    EXPECT_EQ(owner.scalar("SELECT count(*) FROM COMUNI WHERE ATTIVO IS NULL").toInt(), 0);
    EXPECT_EQ(owner.scalar("SELECT PERS_COGNOME FROM RICHIEDENTI WHERE PERS_CF = 'RSSMRA80A01H501U'").toString(), "ROSSI");
    EXPECT_EQ(owner.scalar("SELECT count(*) FROM DENUNCE WHERE ANNO = 2012").toInt(), 1);

    // Upgraded, the clerk's role opens the tables with the rights it had.
    EXPECT_EQ(failureOf([&] {
                  Database d;
                  d.openServer(old.conninfo() + " user=" + role);
              }),
              QString());
    owner.close();
    old.exec("DROP OWNED BY " + role);
    ServerDatabase::admin("DROP ROLE " + role);
}

TEST_F(ServerTest, TheConnectionTestSaysWhatTheDatabaseHoldsAndChangesNothing)
{
    ServerDatabase empty, ready, older, foreign;
    {
        Database d;
        d.openServer(ready.conninfo());
        Database o;
        o.openServer(older.conninfo());
        downgradeToVersion2([&](const QString &sql) { o.connection().exec(sql); });
    }
    foreign.exec("CREATE TABLE richieste (x integer)");
    const QString tcp = qEnvironmentVariable("TARVIDO_TEST_SERVER_TCP");
    // The run's own password (none through the Unix socket; the role's over TCP, as under Wine) is given
    // to the cases that are not about the password.
    const QByteArray runPassword = qgetenv("PGPASSWORD");
    const QString own = QString::fromUtf8(runPassword);
    qunsetenv("PGPASSWORD");
    qputenv("PGPASSFILE", "/nonexistent");
    const struct
    {
        QString conninfo, password;
        ServerLayout::Probe::Outcome outcome;
        QString says;
    } cases[] = {
        {empty.conninfo(), own, ServerLayout::Probe::Empty, "Il database è vuoto: le tabelle del programma vengono create"},
        {ready.conninfo(), own, ServerLayout::Probe::Current,
         QString("contiene gli archivi di Tarvido (versione %1)").arg(Schema::Version)},
        {older.conninfo(), own, ServerLayout::Probe::Older,
         QString("nella versione 2: vengono aggiornati alla versione %1").arg(Schema::Version)},
        {foreign.conninfo(), own, ServerLayout::Probe::Refused, "non sono di questo programma: RICHIESTE"},
        {tcp + " dbname=" + ready.name, "", ServerLayout::Probe::NeedsPassword, "il server chiede una password"},
        {tcp + " dbname=" + ready.name, "sbagliata", ServerLayout::Probe::Failed, "la password o l'utente non sono corretti"},
        {tcp + " dbname=" + ready.name, "tarvido", ServerLayout::Probe::Current, "Collegamento riuscito al database " + ready.name},
        {"host=127.0.0.1 port=1 dbname=tarvido", "", ServerLayout::Probe::Failed,
         "Impossibile collegarsi al server PostgreSQL (host 127.0.0.1"},
    };
    for (const auto &c : cases) {
        const ServerLayout::Probe p = ServerLayout::probe(c.conninfo, c.password);
        EXPECT_EQ(p.outcome, c.outcome) << c.conninfo.toStdString() << ": " << p.text.toStdString();
        EXPECT_TRUE(p.text.contains(c.says)) << p.text.toStdString();
    }
    if (!runPassword.isEmpty())
        qputenv("PGPASSWORD", runPassword);
    qunsetenv("PGPASSFILE");
    // Looked at, not laid out: the empty database stays empty, the older one at its layout.
    Connection c;
    c.connectServer(empty.conninfo());
    EXPECT_EQ(c.scalar("SELECT count(*) FROM pg_class WHERE relnamespace = to_regnamespace(current_schema())").toInt(), 0);
    Connection o;
    o.connectServer(older.conninfo());
    EXPECT_EQ(o.scalar("SELECT obj_description(to_regclass('comuni'), 'pg_class')").toString(), "Tarvido, versione 2 degli archivi");
}
