/*
 * Exercises the opening of a data folder through Tdm: which tables open, the lookup and computed
 * fields of applicants and requests, transactions and savepoints spanning separate .DAT files,
 * LIKE and its index, and the repair of damaged table files. DataFixture adds rows through the
 * table cursors, so each helper leaves its cursor on the new row and the tests read that cursor
 * right after. Before a file is damaged, copied or opened on its own, the test resets data so that
 * no connection holds it. Repair progress is captured by installing a RecordingObserver through
 * Tdm::repairObserverFactory around one opening and clearing the factory afterwards.
 */
#include "base/ProgramState.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/Tdm.h"
#include "data/repair/TableRepair.h"
#include "data/sqlite/PageChecksum.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TableRows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

// Helpers that add rows to the opened folder; every helper except addComune goes through a cursor,
// so defaults, lookups and checks run as they do for the clerk.
struct DataFixture : OpenFolderTest
{
    qint64 addComune(const QString &codice, const QString &nome, const QString &prov)
    {
        // Municipalities go in through plain SQL with an empty CAP, and the key comes from the
        // connection's last insert.
        data->Database1.connection().exec("INSERT INTO COMUNI (CODICE, NOME, PROV, CAP) VALUES (?,?,?,'')", {codice, nome, prov});
        return data->Database1.connection().lastInsertId();
    }
    qint64 addPerson(const QString &cf, const QString &cognome, const QString &nome, qint64 comune)
    {
        // Going through ttRICHIEDENTI leaves the cursor on the posted person, whose CDENOM and
        // lookups the tests read next.
        TableCursor *t = data->ttRICHIEDENTI;
        t->append();
        t->setFieldValue("TIPO_RICHIEDENTE", "P");
        t->setFieldValue("PERS_CF", cf);
        t->setFieldValue("PERS_COGNOME", cognome);
        t->setFieldValue("PERS_NOME", nome);
        t->setFieldValue("PERS_SESSO", "M");
        t->setFieldValue("PERS_DNASCITA", QDate(1971, 3, 5));
        t->setFieldValue("ID_COMUNE", comune);
        t->post();
        return t->key();
    }
    // Enough natural persons, in one transaction, for RICHIEDENTI to spread over many leaf pages.
    void addPeople(int count)
    {
        // One transaction around the whole loop; for 3000 rows the table then spans more than the
        // four leaf pages that damageLeafPage needs.
        data->Database1.startTransaction();
        for (int i = 0; i < count; ++i)
            addPerson(QString("CF%1").arg(i, 6, 10, QLatin1Char('0')), "COGNOME", "NOME", 0);
        data->Database1.commit();
    }
    qint64 addCompany(const QString &piva, const QString &denom, qint64 sede)
    {
        TableCursor *t = data->ttRICHIEDENTI;
        t->append();
        t->setFieldValue("TIPO_RICHIEDENTE", "A");
        t->setFieldValue("PERS_CF", piva);
        t->setFieldValue("DENOMINAZIONE", denom);
        t->setFieldValue("ID_COMUNE_SEDE", sede);
        t->post();
        return t->key();
    }
    qint64 addDenuncia(int anno, int progressivo, const QString &stato)
    {
        // The new communication stays current in ttDENUNCE, and the requests added next are tied
        // to it.
        TableCursor *d = data->ttDENUNCE;
        d->append();
        d->setFieldValue("ANNO", anno);
        d->setFieldValue("PROGRESSIVO", progressivo);
        d->setFieldValue("STATO", stato);
        d->post();
        return d->key();
    }
    qint64 addRichiesta(qint64 richiedente)
    {
        TableCursor *r = data->ttRICHIESTE;
        r->append();
        r->setFieldValue("ID_RICHIEDENTE", richiedente);
        // Each request gets the fixed code 01, which the savepoint test later changes to 02.
        r->setFieldValue("CODICE", "01");
        r->post();
        return r->key();
    }
};

} // namespace

TEST_F(DataFixture, OpensAllTablesSilentlyWithComuniInOrderOfName)
{
    openData();
    // Every table must open, and no message may be shown while opening.
    for (TableCursor *t : data->tables())
        EXPECT_TRUE(t->isOpen()) << t->fileName().toStdString();
    EXPECT_TRUE(sui.shown.isEmpty());
    TableCursor *c = data->ttCOMUNI;
    c->first();
    QString previous = c->text("NOME");
    // Fifty steps from the first municipality, each name must sort no lower than the one before
    // it.
    for (int i = 0; i < 50; ++i) {
        c->next();
        EXPECT_LE(previous, c->text("nome")); // field names in any case
        previous = c->text("NOME");
    }
}

TEST_F(DataFixture, LookupsAndCdenomFollowTheApplicant)
{
    openData();
    const qint64 roma = addComune("H501", "ROMA", "RM");
    const qint64 milano = addComune("F205", "MILANO", "MI");
    const qint64 person = addPerson("SMPPRV71C05H501X", "ESEMPIO", "PROVA", roma);
    EXPECT_EQ(data->ttRICHIEDENTI->text("CDENOM"), "ESEMPIO PROVA");
    EXPECT_EQ(data->ttRICHIEDENTI->text("lkCOMUNE"), "ROMA");
    const qint64 company = addCompany("01234567890", "ACME SRL", milano);
    EXPECT_EQ(data->ttRICHIEDENTI->text("CDENOM"), "ACME SRL");
    EXPECT_EQ(data->ttRICHIEDENTI->text("lkcomune_sede"), "MILANO");

    // A person with an empty given name: surname and one blank. A company with no name: empty.
    addPerson("X", "SOLO", "", 999999);
    // The surname is followed by one blank even when the given name is empty.
    EXPECT_EQ(data->ttRICHIEDENTI->text("CDENOM"), "SOLO ");
    EXPECT_EQ(data->ttRICHIEDENTI->text("lkCOMUNE"), QString()); // no such municipality
    addCompany("Y", "", milano);
    EXPECT_EQ(data->ttRICHIEDENTI->text("CDENOM"), QString());

    addDenuncia(2010, 1, "A");
    addRichiesta(person);
    TableCursor *r = data->ttRICHIESTE;
    EXPECT_EQ(r->text("lkCodFisRich"), "SMPPRV71C05H501X");
    EXPECT_EQ(r->text("lkCognomeRich"), "ESEMPIO");
    EXPECT_EQ(r->text("lkNomeRich"), "PROVA");
    EXPECT_EQ(r->text("lkSessoRich"), "M");
    EXPECT_EQ(r->date("lkDnascitaRich"), QDate(1971, 3, 5));
    EXPECT_EQ(r->text("lkCOMUNE"), "ROMA");
    // A person has no company name, so that lookup stays empty.
    EXPECT_EQ(r->text("lkDenominazione"), QString());

    addRichiesta(company);
    EXPECT_EQ(r->text("lkDenominazione"), "ACME SRL");
    EXPECT_EQ(r->text("LKCOMUNE_SEDE"), "MILANO");
    EXPECT_EQ(r->text("lkCognomeRich"), QString());
    // For a company the person lookups and the person's municipality are empty.
    EXPECT_EQ(r->text("lkCOMUNE"), QString());

    // A request with applicant 0 finds no applicant, so every lookup below is empty.
    addRichiesta(0);
    for (const char *lk : {"lkCodFisRich", "lkCognomeRich", "lkNomeRich", "lkDenominazione", "lkComune_Sede"})
        EXPECT_EQ(r->text(lk), QString()) << lk;

    // Changing the applicant of a request being edited refreshes the lookups at once.
    r->edit();
    r->setFieldValue("ID_RICHIEDENTE", person);
    EXPECT_EQ(r->text("lkCognomeRich"), "ESEMPIO");
    r->cancel();
    // Cancelling puts back applicant 0, and the lookup empties again.
    EXPECT_EQ(r->text("lkCognomeRich"), QString());
}

TEST_F(DataFixture, RequestsFollowTheCurrentCommunicationAndTakeItsDefaults)
{
    openData();
    const qint64 d1 = addDenuncia(2010, 1, "C");
    // These two requests belong to d1, the communication current when they were added.
    addRichiesta(0);
    addRichiesta(0);
    const qint64 d2 = addDenuncia(2010, 2, "A");
    // Once d2 is current, the requests shown are only those of d2, of which there are none yet.
    EXPECT_TRUE(data->ttRICHIESTE->isEmpty());
    TableCursor *r = data->ttRICHIESTE;
    // A new request takes the current communication, transmission 1, parent 0 and today's creation
    // date.
    r->append();
    EXPECT_EQ(r->integer("ID_DENUNCIA"), d2);
    EXPECT_EQ(r->integer("NUM_TRASM"), 1);
    EXPECT_EQ(r->integer("PADRE"), 0);
    EXPECT_EQ(r->date("DATA_CREAZIONE"), QDate::currentDate());
    r->post();
    EXPECT_EQ(r->recordCount(), 1);

    // Moving back to d1 brings its two requests into view.
    ASSERT_TRUE(data->ttDENUNCE->moveToKey(d1));
    EXPECT_EQ(r->recordCount(), 2);
    r->first();
    int seen = 0;
    while (!r->eof()) {
        EXPECT_EQ(r->integer("ID_DENUNCIA"), d1);
        ++seen;
        r->next();
    }
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(data->ttDENUNCE->locate(QStringList{"ANNO", "STATO"}, {2010, "A"}));
    EXPECT_EQ(data->ttDENUNCE->key(), d2);
    EXPECT_FALSE(data->ttDENUNCE->locate(QStringList{"ANNO", "STATO"}, {2011, "A"}));
    // A failed locate leaves the cursor on the row it was on.
    EXPECT_EQ(data->ttDENUNCE->key(), d2);
}

TEST_F(DataFixture, EmptyDatesAreStoredAsNull)
{
    openData();
    addDenuncia(2010, 1, "A");
    const qint64 k = addRichiesta(0);
    // The start date was never set, so the column itself must hold NULL rather than an empty text.
    const QVariant stored = data->Database1.connection().scalar("SELECT DATA_INIZIO FROM RICHIESTE WHERE ID_RICHIESTA = ?", {k});
    EXPECT_TRUE(stored.isNull());
    EXPECT_FALSE(data->ttRICHIESTE->date("DATA_INIZIO").isValid());
    // Dates that are set are stored as ISO text, e.g. 2010-03-05.
    EXPECT_EQ(data->Database1.connection().scalar("SELECT DATA_CREAZIONE FROM RICHIESTE WHERE ID_RICHIESTA = ?", {k}).toString(),
              QDate::currentDate().toString(Qt::ISODate));
}

TEST_F(DataFixture, TransactionAcrossTwoTableFilesRollsBackAndCommitsAsOne)
{
    openData();
    addDenuncia(2010, 1, "A");
    auto counts = [&] {
        return std::make_pair(data->Database1.connection().scalar("SELECT count(*) FROM RICHIEDENTI").toInt(),
                              data->Database1.connection().scalar("SELECT count(*) FROM RICHIESTE").toInt());
    };
    data->Database1.startTransaction();
    EXPECT_TRUE(data->Database1.inTransaction());
    // The person goes into RICHIEDENTI.DAT and the request into RICHIESTE.DAT, yet one rollback
    // must undo both.
    addRichiesta(addPerson("A", "B", "C", 0));
    EXPECT_EQ(counts(), std::make_pair(1, 1));
    data->Database1.rollback();
    EXPECT_FALSE(data->Database1.inTransaction());
    EXPECT_EQ(counts(), std::make_pair(0, 0));

    data->Database1.startTransaction();
    addRichiesta(addPerson("A", "B", "C", 0));
    data->Database1.commit();
    // Closing everything first lets each file be opened alone, read-only, to see what reached the
    // disk.
    data.reset();
    // On disk, in each file.
    SingleFileDatabase a(folder.dataPath() + "RICHIEDENTI.DAT", SingleFileDatabase::ReadOnly);
    SingleFileDatabase b(folder.dataPath() + "RICHIESTE.DAT", SingleFileDatabase::ReadOnly);
    EXPECT_EQ(a.connection().scalar("SELECT count(*) FROM RICHIEDENTI").toInt(), 1);
    EXPECT_EQ(b.connection().scalar("SELECT count(*) FROM RICHIESTE").toInt(), 1);
}

TEST_F(DataFixture, AWriteRefusedInsideATransactionLeavesTheTransactionToGoOn)
{
    openData();
    addDenuncia(2010, 1, "A");
    // From here every insert into RICHIESTE fails with the given text, while the transaction stays
    // open.
    TableRows::refuseInserts(sql(), "RICHIESTE", "disco pieno");
    data->Database1.startTransaction();
    const qint64 person = addPerson("RSSMRA80A01H501U", "ROSSI", "MARIO", 0);
    try {
        addRichiesta(person);
        ADD_FAILURE() << "the insert was not refused";
    } catch (const DataError &e) {
        EXPECT_TRUE(e.message().contains("disco pieno")) << e.message().toStdString();
    }
    ASSERT_TRUE(data->Database1.inTransaction());
    EXPECT_EQ(data->ttRICHIESTE->state(), TableCursor::State::Insert); // what was typed is still there
    data->ttRICHIESTE->cancel();
    // With inserts allowed again, the same person gets the request that was refused.
    TableRows::allowInserts(sql(), "RICHIESTE");
    const qint64 request = addRichiesta(person);
    {
        // Savepoints nest: the inner one's failure leaves what the outer one wrote.
        Savepoint outer(sql());
        sql().exec("UPDATE RICHIESTE SET CODICE = '02' WHERE ID_RICHIESTA = ?", {request});
        {
            Savepoint inner(sql());
            // The inner savepoint goes out of scope without a release after its statement failed.
            EXPECT_THROW(sql().exec("INSERT INTO RICHIESTE_NON_ESISTE (X) VALUES (1)"), DataError);
        }
        // Releasing the outer savepoint keeps the change of code to 02.
        outer.release();
    }
    {
        Savepoint dropped(sql());
        // This savepoint is never released, so the change of NUMERO is dropped and NUMERO stays
        // empty.
        sql().exec("UPDATE RICHIESTE SET NUMERO = '7' WHERE ID_RICHIESTA = ?", {request});
    }
    data->Database1.commit();

    // Closing and reopening shows only what the commit wrote: one request, code 02, no number.
    closeData();
    openData();
    EXPECT_EQ(TableRows::select(sql(), "SELECT R.PERS_COGNOME, Q.CODICE, Q.NUMERO FROM RICHIESTE Q JOIN RICHIEDENTI R "
                                       "ON R.ID_RICHIEDENTE = Q.ID_RICHIEDENTE"),
              QStringList{"ROSSI|02|"});
}

TEST_F(DataFixture, LikeIsCaseSensitiveAndPrefixSearchUsesAnIndex)
{
    openData();
    addPerson("RSSMRA", "ROSSI", "MARIA", 0);
    addPerson("rssmra", "rossi", "maria", 0);
    Connection &c = data->Database1.connection();
    // Only the upper-case surname matches ROS%, so LIKE tells the case apart.
    EXPECT_EQ(c.scalar("SELECT count(*) FROM RICHIEDENTI WHERE PERS_COGNOME LIKE ?", {"ROS%"}).toInt(), 1);
    Statement plan(c, "EXPLAIN QUERY PLAN SELECT * FROM RICHIEDENTI WHERE PERS_CF LIKE ?");
    plan.bind(1, "RSS%");
    QString detail;
    while (plan.step())
        detail += plan.value(3).toString();
    EXPECT_TRUE(detail.contains("INDEX")) << detail.toStdString();
}

TEST_F(DataFixture, MissingTableFileLeavesThatTableClosedWithoutAMessage)
{
    // The file is removed before opening, so that table alone cannot open.
    QFile::remove(folder.dataPath() + "PROVVEDIMENTI.DAT");
    openData();
    EXPECT_FALSE(data->ttPROVVEDIMENTI->isOpen());
    EXPECT_TRUE(data->ttCOMUNI->isOpen());
    EXPECT_TRUE(sui.shown.isEmpty());
    // Reading a closed table throws instead of returning nothing.
    EXPECT_THROW(data->ttPROVVEDIMENTI->first(), DataError);
}

namespace {
// Overwrites one leaf page of the table itself, in the middle of it; false when it has too few.
bool damageLeafPage(const QString &file, const QString &table)
{
    qint64 offset = 0;
    {
        // The reading connection lives only in this block, so it is closed before the file is
        // written.
        SingleFileDatabase db(file, SingleFileDatabase::ReadOnly);
        const qint64 pageSize = db.connection().scalar("PRAGMA page_size").toLongLong();
        QList<qint64> leaves;
        // The dbstat virtual table lists the table's pages by type; only its leaf pages are taken.
        Statement s(db.connection(), "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY pageno");
        s.bind(1, table);
        while (s.step())
            leaves << s.value(0).toLongLong();
        if (leaves.size() <= 4)
            return false;
        // Pages are numbered from 1, so with ten leaves the sixth is taken and its page p starts
        // at (p - 1) * pageSize.
        offset = (leaves.at(leaves.size() / 2) - 1) * pageSize;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    f.seek(offset);
    // The page is overwritten with 4096 copies of one byte; a short write counts as failure.
    return f.write(QByteArray(4096, '\xA5')) == 4096;
}

// Appends every percent it is told to a list the test owns, which must outlive the observer.
class RecordingObserver : public RepairObserver
{
public:
    explicit RecordingObserver(QList<int> *seen) : m_seen(seen) {}
    void progress(const QString &, int percent) override { m_seen->append(percent); }

private:
    QList<int> *m_seen;
};
} // namespace

TEST_F(DataFixture, DamagedTableIsRepairedAtOpeningKeepingItsReadableRowsAndTheOriginal)
{
    openData();
    addPeople(3000);
    // Closing comes first, so the damage is written to a file nobody holds.
    data.reset();
    ASSERT_TRUE(damageLeafPage(folder.dataPath() + "RICHIEDENTI.DAT", "RICHIEDENTI"));
    QList<int> progress;
    // The factory is set only for this opening and cleared right after, so later openings record
    // nothing.
    Tdm::repairObserverFactory = [&] { return std::make_unique<RecordingObserver>(&progress); };
    openData();
    Tdm::repairObserverFactory = nullptr;
    EXPECT_TRUE(data->ttRICHIEDENTI->isOpen());
    const int rows = data->ttRICHIEDENTI->recordCount();
    // One damaged page loses some rows but far from all.
    EXPECT_GT(rows, 2000);
    EXPECT_LT(rows, 3000);
    // The rows of the damaged page are lost: the clerk is told so (keys 1 to 3000 without gaps: exactly).
    EXPECT_EQ(sui.texts(), QStringList(QString("Tabella RICHIEDENTI.DAT: Riparata.\rRighe recuperate: 2.%1.\rAlcune righe "
                                               "(circa %2) non sono state recuperate: ripristinare l'ultimo salvataggio.")
                                           .arg(rows - 2000, 3, 10, QLatin1Char('0'))
                                           .arg(3000 - rows)));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 100);
    // The damaged original stays beside the table under a name with this suffix.
    const QStringList kept = QDir(folder.dataPath()).entryList({"RICHIEDENTI.DAT.danneggiato-*"});
    EXPECT_EQ(kept.size(), 1);
    // New keys continue after the old ones.
    const qint64 k = addPerson("NEW", "N", "N", 0);
    // The first key after the repair lies above the 3000 the table had.
    EXPECT_GT(k, 3000);
}

// A repair stopped at each step of putting the rebuilt file in place, as a kill would stop it: the
// table's file is never missing, the next opening finds the table whole (rebuilt, or the damaged
// original repaired again), and a later repair works.
TEST_F(DataFixture, RepairStoppedAtAnyStepLeavesTheTableWholeForTheNextOpening)
{
    openData();
    addPeople(3000);
    data.reset();
    const QString table = folder.dataPath() + "RICHIEDENTI.DAT";
    ASSERT_TRUE(damageLeafPage(table, "RICHIEDENTI"));
    QTemporaryDir spare;
    const QString damaged = spare.filePath("RICHIEDENTI.DAT");
    // A copy of the damaged file outside the data folder lets each round start from the same
    // damage.
    ASSERT_TRUE(QFile::copy(table, damaged));
    struct Stop
    {};
    for (const QString at : {"ricostruita", "originale conservato", "sostituita"}) {
        SCOPED_TRACE(at.toStdString());
        // The table and anything a previous round left beside it are removed before the damaged
        // copy is put back.
        QFile::remove(table);
        for (const QString &f : QDir(folder.dataPath()).entryList({"RICHIEDENTI.DAT.*"}))
            QFile::remove(folder.dataPath() + f);
        ASSERT_TRUE(QFile::copy(damaged, table));
        bool stopped = false;
        // The hook throws at the named step, as a kill would stop the repair there.
        TableRepair::setStepHook([&](const QString &step) {
            if (step == at) {
                stopped = true;
                throw Stop{};
            }
        });
        EXPECT_THROW(TableRepair::repair(table), Stop);
        // The hook is cleared before any assertion can end the round, so later repairs are not
        // stopped.
        TableRepair::setStepHook({});
        ASSERT_TRUE(stopped);
        ASSERT_TRUE(QFileInfo::exists(table));

        openData();
        ASSERT_TRUE(data->ttRICHIEDENTI->isOpen());
        const int rows = data->ttRICHIEDENTI->recordCount();
        EXPECT_GT(rows, 2000);
        EXPECT_LT(rows, 3000);
        // The table is closed again before the repair is run on its file directly.
        data.reset();
        const TableRepair::Result again = TableRepair::repair(table);
        EXPECT_TRUE(again.ok) << again.error.toStdString();
        // The second repair recovers exactly the rows the opening showed.
        EXPECT_EQ(again.rowsRecovered, rows);
    }
}

// Another tool (the sqlite3 program) writes pages without their checksums: the table is sound and opens
// as it is, never repaired for that alone.
TEST_F(DataFixture, TableWrittenByAnotherToolOpensAsItIs)
{
    openData();
    addPeople(500);
    data.reset();
    const QString table = folder.dataPath() + "RICHIEDENTI.DAT";
    sqlite3 *other = nullptr;
    // The raw sqlite3 library writes here, outside the program's own connection.
    ASSERT_EQ(sqlite3_open_v2(table.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "UPDATE RICHIEDENTI SET PERS_NOME = 'ALTRO' WHERE ID_RICHIEDENTE <= 100", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    {
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        int stale = 0;
        // Every whole page is checked, and at least one must fail its checksum for the case to
        // mean anything.
        for (qsizetype at = 0; at + Schema::PageSize <= bytes.size(); at += Schema::PageSize)
            stale += PageChecksum::matches(reinterpret_cast<const unsigned char *>(bytes.constData() + at), Schema::PageSize) ? 0 : 1;
        ASSERT_GT(stale, 0);
    }
    openData();
    EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join("|").toStdString();
    ASSERT_TRUE(data->ttRICHIEDENTI->isOpen());
    EXPECT_EQ(data->ttRICHIEDENTI->recordCount(), 500);
    EXPECT_EQ(data->Database1.connection().scalar("SELECT count(*) FROM RICHIEDENTI WHERE PERS_NOME = 'ALTRO'").toInt(), 100);
    // No copies or leftovers beside the table: no repair ran.
    EXPECT_TRUE(QDir(folder.dataPath()).entryList({"RICHIEDENTI.DAT.*"}).isEmpty());
}

TEST_F(DataFixture, FileThatIsNotADatabaseIsRebuiltEmpty)
{
    {
        QFile f(folder.dataPath() + "DENUNCE.DAT");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Eight kilobytes of one letter are no database, so the table is rebuilt empty.
        f.write(QByteArray(8192, 'x'));
    }
    openData();
    EXPECT_TRUE(data->ttDENUNCE->isOpen());
    EXPECT_EQ(data->ttDENUNCE->recordCount(), 0);
    EXPECT_TRUE(data->ttRICHIESTE->isOpen());
    // Nothing of the file tells what it held: the repair cannot call itself complete.
    EXPECT_EQ(sui.texts(), QStringList("Tabella DENUNCE.DAT: Riparata.\rRighe recuperate: 0.\rAlcune righe potrebbero non "
                                       "essere state recuperate: ripristinare l'ultimo salvataggio."));
}

TEST_F(DataFixture, RepairThatFailsNamesTheTableFileAndStopsTheOpening)
{
    // A damaged file whose rebuilt copy cannot be written: a folder stands where it would go.
    {
        QFile f(folder.dataPath() + "RICHIESTE.DAT");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(8192, 'x'));
    }
    // A folder with something inside stands where the rebuilt copy would be written, so the repair
    // fails.
    ASSERT_TRUE(QDir().mkpath(folder.dataPath() + "RICHIESTE.DAT.ricostruzione/blocca"));
    openData();
    ASSERT_GE(sui.shown.size(), 1);
    EXPECT_EQ(sui.shown.first().kind, "message");
    EXPECT_EQ(sui.shown.first().text,
              "Attenzione la Tabella \"RICHIESTE.DAT\" risulta danneggiata\rin modo irreversibile oppure é in uso da un altro\r"
              "Utente. Utilizzare il menu Utilità e la funzione\rRiparazione archivi per ripristinarla.");
    // DENUNCE opened before the failing table, so it stays open.
    EXPECT_TRUE(data->ttDENUNCE->isOpen());
    EXPECT_FALSE(data->ttRICHIESTE->isOpen());
    EXPECT_FALSE(data->ttRICHIEDENTI->isOpen()); // the second opening failed: the rest stay closed
}

TEST(Record, FieldNamesMatchWithoutRegardToCase)
{
    Record r;
    r.append("PERS_CF", "ABC");
    EXPECT_EQ(r.text("pers_cf"), "ABC");
    // Writing also matches the name regardless of case, and an unknown name throws.
    r.setValue("Pers_Cf", "DEF");
    EXPECT_EQ(r.value("PERS_CF").toString(), "DEF");
    EXPECT_THROW(r.value("NOPE"), DataError);
}

TEST(StoredText, ControlCharactersNeverReachATable)
{
    // The rule of every stored text field (the edits and imports apply it too: tests/base).
    ProgramFolder folder;
    ScriptedUi sui;
    Tdm data(folder.path(), false);
    TableCursor *t = data.ttRICHIEDENTI;
    t->append();
    t->setFieldValue("TIPO_RICHIEDENTE", "A");
    // The name holds a NUL character in the middle.
    t->setFieldValue("DENOMINAZIONE", QString("ALFA") + QChar(0) + "S.P.A.");
    EXPECT_THROW(t->post(), DataError);
    t->cancel();
    // After the refusal and the cancel no row was written.
    EXPECT_EQ(t->recordCount(), 0);
}

TEST_F(DataFixture, MissingDataFolderIsReportedAndTheProgramGoesOnWithClosedTables)
{
    QDir(folder.dataPath()).removeRecursively();
    openData();
    // Exactly one error is shown, and it mentions the data folder.
    ASSERT_EQ(sui.texts("error").size(), 1);
    EXPECT_TRUE(sui.texts("error").first().contains("dati")) << sui.texts("error").first().toStdString();
    for (TableCursor *t : data->tables())
        EXPECT_FALSE(t->isOpen());
}

TEST_F(DataFixture, RepairOfASoundTableKeepsItsRowsAndLeavesNoCopy)
{
    openData();
    addDenuncia(2010, 1, "A");
    addRichiesta(0);
    data.reset();
    const TableRepair::Result r = TableRepair::repair(folder.dataPath() + "RICHIESTE.DAT");
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    // A sound table keeps no original and leaves no file beside it.
    EXPECT_TRUE(r.keptOriginal.isEmpty());
    EXPECT_TRUE(QDir(folder.dataPath()).entryList({"RICHIESTE.DAT.*"}).isEmpty());
    SingleFileDatabase db(folder.dataPath() + "RICHIESTE.DAT", SingleFileDatabase::ReadOnly);
    EXPECT_EQ(db.connection().scalar("SELECT count(*) FROM RICHIESTE").toInt(), 1);
}

// The page-level check at opening runs only when it can find something: the file is not as the last
// clean close left it, or that close never happened, or a journal waits to be rolled back. A damage
// it does not look for is met by the first read, with a message that sends the user to the repair.
TEST_F(DataFixture, PageCheckAtOpeningRunsOnlyWhenTheLastCloseDoesNotVouchForTheFile)
{
    struct Case
    {
        const char *name;
        bool keepModificationTime; // the damage leaves the file's time as the clean close saw it
        bool runWithoutCleanClose; // a later run that did not close cleanly (killed)
        bool hotJournal;
        bool checked;
    } cases[] = {
        {"closed cleanly, unchanged", true, false, false, false},
        {"changed after the clean close", false, false, false, true},
        {"run that did not close cleanly", true, true, false, true},
        {"journal waiting", true, false, true, true},
    };
    const QString file = folder.dataPath() + "RICHIEDENTI.DAT";
    openData();
    addPeople(3000);
    data.reset();
    QTemporaryDir saved;
    ASSERT_TRUE(QFile::copy(file, saved.filePath("sound.DAT")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The sound file, as a clean close leaves it.
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(saved.filePath("sound.DAT"), file));
        openData();
        data.reset();
        // The time the clean close left on the file, restored below when a case keeps it.
        const QDateTime closedAt = QFileInfo(file).lastModified();
        ASSERT_TRUE(damageLeafPage(file, "RICHIEDENTI"));
        if (c.keepModificationTime) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // Putting the old time back makes the damaged file look as the clean close left it.
            ASSERT_TRUE(f.setFileTime(closedAt, QFileDevice::FileModificationTime));
        }
        if (c.runWithoutCleanClose) {
            // A run that opened the database and never closed it leaves no record of the files.
            Database killed;
            killed.open(folder.dataPath());
        }
        if (c.hotJournal) {
            QFile j(file + "-journal");
            ASSERT_TRUE(j.open(QIODevice::WriteOnly));
            // A journal file next to the table is what counts as one waiting to be rolled back.
            j.write(QByteArray(512, '\0'));
        }
        QList<int> progress;
        Tdm::repairObserverFactory = [&] { return std::make_unique<RecordingObserver>(&progress); };
        sui.clear();
        openData();
        Tdm::repairObserverFactory = nullptr;
        ASSERT_TRUE(data->ttRICHIEDENTI->isOpen());
        // Progress was reported exactly when the page check ran.
        EXPECT_EQ(!progress.isEmpty(), c.checked);
        if (!c.checked) {
            try {
                // NOT INDEXED makes the count scan the table's own pages, so the damaged leaf is
                // read.
                data->Database1.connection().scalar("SELECT count(PERS_NOME) FROM RICHIEDENTI NOT INDEXED");
                ADD_FAILURE() << "the damaged page was read without an error";
            } catch (const DataError &e) {
                EXPECT_TRUE(e.isDamage());
                // The error is marked as damage, and its message points to the repair of the
                // archives.
                EXPECT_TRUE(e.message().contains("Riparazione degli archivi")) << e.message().toStdString();
            }
        }
        data.reset();
        // The journal and any files the repair left are removed before the next case.
        QFile::remove(file + "-journal");
        for (const QString &left : QDir(folder.dataPath()).entryList({"RICHIEDENTI.DAT.*"}))
            QFile::remove(folder.dataPath() + left);
    }
}
