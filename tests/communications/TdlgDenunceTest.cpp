/*
 * Tests the communication window TdlgDenunce and the actions that open it, against a database
 * opened fresh for each test. The fixture inserts communications and requests with plain SQL and
 * refreshes the shared cursors, and each test then shows the window and drives it with simulated
 * clicks and keys. Confirmations are answered from the scripted UI's answer queue (`sui.answers`),
 * and shown messages are read back from it. The hooks are static and shared by every window, so
 * each test starts from an empty set and wires only the commands it exercises. Modal windows
 * opened by `CommunicationActions` are reached through zero-delay timers that fire inside their
 * own event loop.
 */
#include "communications/Communications.h"
#include "communications/RequestsModel.h"
#include "communications/gui/CommunicationActions.h"
#include "communications/gui/TdlgDenunce.h"
#include "data/Tdm.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TableRows.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

struct WindowFixture : OpenFolderTest
{
    // The process-wide hooks as they were before the test. TearDown puts them back so that lambdas
    // which capture a finished test's locals by reference are not left installed.
    TdlgDenunce::Hooks savedHooks;

    void SetUp() override
    {
        // Saving must come before the reset on the next line, or the previous hooks would be lost.
        savedHooks = TdlgDenunce::hooks();
        TdlgDenunce::hooks() = TdlgDenunce::Hooks{}; // each test wires what it needs
        // Opened only after the hooks are cleared, so nothing the data layer triggers can reach a
        // previous test's hooks.
        openData();
    }
    void TearDown() override
    {
        // Hooks are restored before the data closes, mirroring the order used in SetUp.
        TdlgDenunce::hooks() = savedHooks;
        closeData();
    }
    // Inserts a communication with the program's own description text, refreshes `ttDENUNCE` and
    // moves it to the new key. A window created afterwards opens on this communication; the first
    // test shows "Comunicazione n. 1 / 2010" for year 2010, number 1. Returns the new key.
    qint64 communication(int anno, int progressivo, const QString &stato)
    {
        sql().exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, DESCRIZIONE, STATO) VALUES (?,?,?,?)",
                   {anno, progressivo, Communications::description(progressivo, anno), stato});
        const qint64 id = sql().lastInsertId();
        data->ttDENUNCE->refresh();
        data->ttDENUNCE->moveToKey(id);
        return id;
    }
    // Adds a person applicant ('P') and a request with code '07' that links it to the
    // communication. It leaves `ttRICHIESTE` unrefreshed, so callers refresh once after inserting
    // all their requests.
    qint64 request(qint64 denuncia, const QString &cognome, const QString &nome, const QString &numero)
    {
        sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_COGNOME, PERS_NOME) VALUES ('P', ?, ?)", {cognome, nome});
        const qint64 p = sql().lastInsertId();
        sql().exec("INSERT INTO RICHIESTE (ID_DENUNCIA, ID_RICHIEDENTE, CODICE, NUMERO) VALUES (?,?,'07',?)", {denuncia, p, numero});
        return sql().lastInsertId();
    }
    static QToolButton *button(QWidget &w, const char *name) { return w.findChild<QToolButton *>(name); }
    // Clicks the centre of the row's cell in column 1. Passing `Qt::ControlModifier` extends the
    // selection instead of replacing it.
    static void clickRow(QTableView *grid, int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QRect r = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, r.center());
    }
    // Saves a picture of the window for inspection by eye; nothing in the tests reads it back, and
    // the directory is created first because the save would otherwise fail.
    static void shot(QWidget &w, const QString &name)
    {
        QDir().mkpath("/tmp/shots");
        w.grab().save("/tmp/shots/" + name + ".png");
    }
};

} // namespace

TEST_F(WindowFixture, ShowsTheRequestsAndEnablesCommandsByState)
{
    const qint64 d = communication(2010, 1, "A");
    const qint64 bianchi = request(d, "BIANCHI", "ANNA", "11");
    const qint64 verdi = request(d, "VERDI", "LUCA", "22");
    const qint64 rossi = request(d, "ROSSI", "MARIO", "33");
    data->ttRICHIESTE->refresh();

    TdlgDenunce w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.windowTitle(), "Comunicazione n. 1 / 2010");
    QTableView *grid = w.findChild<QTableView *>("grid1");
    ASSERT_TRUE(grid);
    ASSERT_TRUE(w.findChild<QProgressBar *>("ProgressBar1"));
    QStringList headers;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        headers << grid->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"Codice", "Numero", "Cognome", "Nome", "Azienda/Ditta"}));
    // The requests were inserted in the order `bianchi`, `verdi`, `rossi`. The grid opens sorted
    // on column 2 (Cognome) in descending order, so the rows read `verdi`, `rossi`, `bianchi`.
    ASSERT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(grid->model()->index(0, 2).data().toString(), "VERDI");
    EXPECT_EQ(grid->model()->index(2, 2).data().toString(), "BIANCHI");
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), 2);
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    shot(w, "TdlgDenunce");

    // In "A" with nothing wired: only Elimina, Info and Uscita.
    for (const char *name : {"bNuovaRich", "bEditRich", "bCopiaIn", "bStampa", "bCreaFile", "bTrasmessa"})
        EXPECT_FALSE(button(w, name)->isEnabled()) << name;
    for (const char *name : {"bElimRich", "bInfo", "bUscita"})
        EXPECT_TRUE(button(w, name)->isEnabled()) << name;

    // CTRL adds rows to the selection; Elimina deletes only the focused one.
    clickRow(grid, 0);
    // Row 0 is clicked first and row 2 is then Ctrl-clicked. The selected keys come back in click
    // order, while focus and the data cursor both follow the last click.
    clickRow(grid, 2, Qt::ControlModifier);
    EXPECT_EQ(w.selectedRequestKeys(), QList<qint64>({verdi, bianchi}));
    EXPECT_EQ(w.focusedRequestKey(), bianchi);
    EXPECT_EQ(data->ttRICHIESTE->key(), bianchi);
    // Queued as the answer to the delete confirmation; without it the scripted UI has nothing to
    // reply.
    sui.answers << true;
    QTest::mouseClick(button(w, "bElimRich"), Qt::LeftButton);
    // Only the focused request is deleted, even though two rows are selected; the survivors are
    // listed by id.
    EXPECT_EQ(TableRows::select(sql(), "SELECT ID_RICHIESTA FROM RICHIESTE ORDER BY 1").join(','), QString("%1,%2").arg(verdi).arg(rossi));
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->currentIndex().row(), 1); // the focus keeps its place
    // The deleted request was the last of three rows. With two rows left, focus lands on row 1 and
    // the cursor moves to that row's key.
    EXPECT_EQ(data->ttRICHIESTE->key(), rossi);

    QTest::mouseClick(button(w, "bInfo"), Qt::LeftButton);
    // State "A" is reported as open by the Info command.
    EXPECT_EQ(sui.lastText(), "La comunicazione è ancora Aperta");

    // Busy disables even the commands that were always enabled above.
    w.setBusy(true);
    for (const char *name : {"bElimRich", "bInfo", "bUscita", "bTrasmessa"})
        EXPECT_FALSE(button(w, name)->isEnabled()) << name;
    QTest::keyClick(&w, Qt::Key_Escape);
    w.close();
    // Both Escape and an explicit close are refused while busy; the window only becomes closable
    // again once busy is cleared.
    EXPECT_TRUE(w.isVisible()); // no closing under a running operation
    w.setBusy(false);
    EXPECT_TRUE(button(w, "bElimRich")->isEnabled());
}

TEST_F(WindowFixture, WiredCommandsRunTheirHooksAndTheStateCommandsMoveTheState)
{
    // State "C" is the state in which the wired commands are enabled.
    const qint64 d = communication(2011, 1, "C");
    const qint64 first = request(d, "ROSSI", "MARIO", "1");
    data->ttRICHIESTE->refresh();
    QStringList calls;
    TdlgDenunce::hooks().requestDialog = [&](TdlgDenunce &) {
        TableCursor *r = dm->ttRICHIESTE;
        calls << (r->state() == TableCursor::State::Insert ? "insert" : "edit");
        EXPECT_TRUE(dm->Database1.inTransaction());
        r->setFieldValue("NUMERO", "77");
        r->post();
        dm->Database1.commit();
    };
    TdlgDenunce::hooks().copy = [&](TdlgDenunce &w) { calls << QString("copy %1").arg(w.selectedRequestKeys().size()); };
    TdlgDenunce::hooks().createFile = [&](TdlgDenunce &w) {
        w.progressBar()->setValue(50);
        calls << "file";
    };

    TdlgDenunce w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (const char *name : {"bNuovaRich", "bEditRich", "bCopiaIn", "bCreaFile", "bTrasmessa"})
        EXPECT_TRUE(button(w, name)->isEnabled()) << name;
    EXPECT_FALSE(button(w, "bStampa")->isEnabled());
    // The "not transmitted" command stays hidden until the communication has been transmitted.
    EXPECT_FALSE(button(w, "bNonTrasmessa")->isVisible());

    QTest::mouseClick(button(w, "bNuovaRich"), Qt::LeftButton);
    QTableView *grid = w.grid();
    ASSERT_EQ(grid->model()->rowCount(), 2);
    // New creates a request linked to the shown communication and moves the focus to it, away from
    // the original row.
    EXPECT_NE(w.focusedRequestKey(), first); // the new request is focused
    EXPECT_EQ(data->ttRICHIESTE->integer("ID_DENUNCIA"), d);
    // Looked up by key rather than by a fixed row index, because the sort on Cognome decides where
    // the new row lands.
    const int row = w.model()->rowOfKey(first);
    ASSERT_GE(row, 0);
    clickRow(grid, row);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(grid->model()->index(row, 1)).center());
    EXPECT_EQ(sql().scalar("SELECT NUMERO FROM RICHIESTE WHERE ID_RICHIESTA = ?", {first}).toString(), "77");
    QTest::mouseClick(button(w, "bCopiaIn"), Qt::LeftButton);
    QTest::mouseClick(button(w, "bCreaFile"), Qt::LeftButton);
    // The calls are recorded in the order the hooks ran; "copy 1" means the single focused row was
    // selected when Copy was pressed.
    EXPECT_EQ(calls, QStringList({"insert", "edit", "copy 1", "file"}));
    EXPECT_TRUE(sui.texts("error").isEmpty()) << sui.texts("error").join(" | ").toStdString();
    EXPECT_FALSE(dm->Database1.inTransaction());
    EXPECT_EQ(w.progressBar()->value(), 50);

    sui.answers << true;
    // Transmitted moves the state from C to T after a confirmation; Non trasmessa, further down,
    // moves it back to C.
    QTest::mouseClick(button(w, "bTrasmessa"), Qt::LeftButton);
    EXPECT_EQ(sql().scalar("SELECT STATO FROM DENUNCE WHERE ID_DENUNCIA = ?", {d}).toString(), "T");
    QCoreApplication::processEvents(); // the toolbar lays out its buttons again
    EXPECT_TRUE(button(w, "bNonTrasmessa")->isVisible());
    EXPECT_TRUE(button(w, "bNonTrasmessa")->isEnabled());
    EXPECT_FALSE(button(w, "bTrasmessa")->isVisible());
    EXPECT_TRUE(button(w, "bCopiaIn")->isEnabled());
    shot(w, "TdlgDenunce_trasmessa");
    sui.answers << true;
    QTest::mouseClick(button(w, "bNonTrasmessa"), Qt::LeftButton);
    EXPECT_EQ(sql().scalar("SELECT STATO FROM DENUNCE WHERE ID_DENUNCIA = ?", {d}).toString(), "C");
}

// With no communication for 2018, the year link creates number 1 in state "A" and opens it modally
// with no requests. The timer closes the window from inside its modal loop.
TEST_F(WindowFixture, YearLinkOpensTheNewCommunicationOrRefuses)
{
    QString seen;
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *w = qobject_cast<TdlgDenunce *>(modal)) {
            seen = w->windowTitle() + QString(" %1").arg(w->grid()->model()->rowCount());
            w->close();
        }
    });
    CommunicationActions::OpenNewCommunication(nullptr, 2018);
    EXPECT_EQ(seen, "Comunicazione n. 1 / 2018 0");
    EXPECT_EQ(sql().scalar("SELECT ANNO || ' ' || PROGRESSIVO || ' ' || STATO FROM DENUNCE").toString(), "2018 1 A");

    seen.clear();
    QTimer::singleShot(0, [&] {
        if (QApplication::activeModalWidget()) {
            seen = "aperta";
            QApplication::activeModalWidget()->close();
        }
    });
    // An open communication for 2018 now exists, so the second attempt shows a message instead of
    // a window and inserts nothing.
    CommunicationActions::OpenNewCommunication(nullptr, 2018);
    // Lets the pending timer run now, so that it finds no modal window and cannot fire during a
    // later step.
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.isEmpty()); // no window
    EXPECT_EQ(sui.texts("message"),
              QStringList({"Operazione annullata. E' probabile che esiste una comunicazione ancora aperta per l'anno 2018"}));
    EXPECT_EQ(sql().scalar("SELECT count(*) FROM DENUNCE").toInt(), 1);
}

TEST_F(WindowFixture, DoubleClickOnAnEmptyListOpensNothing)
{
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (QWidget *m = QApplication::activeModalWidget()) {
            opened = true;
            m->close();
        }
    });
    // The fixture has inserted no communication, so there is nothing current to open.
    CommunicationActions::openCurrentCommunication(nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
}

TEST_F(WindowFixture, YearLinkAsksBeforeTheNextCommunicationOfAYearThatHasOne)
{
    // The year's communications and the answer: what is asked, and how many communications the year has after.
    struct Case
    {
        // The states of communications numbered 1, 2 and so on of 2018, inserted in that order.
        QStringList states; // of numbers 1, 2, ... of 2018
        bool yes;
        QString question; // empty: nothing asked
        int after;
    } cases[] = {
        {{}, false, QString(), 1},
        {{"C"}, false, "Esiste già la comunicazione n. 1 / 2018. Creare la comunicazione n. 2 / 2018?", 1},
        {{"C"}, true, "Esiste già la comunicazione n. 1 / 2018. Creare la comunicazione n. 2 / 2018?", 2},
        {{"C", "T"}, true, "Esiste già la comunicazione n. 2 / 2018. Creare la comunicazione n. 3 / 2018?", 3},
        {{"C", "A"}, true, QString(), 2}, // an open one: refused as always, without a question
    };
    // Each case starts from an empty DENUNCE table. For example, with {"C","T"} and the answer
    // yes, the window asks about number 2, creates number 3, and the year ends with 3
    // communications.
    for (const Case &c : cases) {
        sql().exec("DELETE FROM DENUNCE");
        for (int i = 0; i < c.states.size(); ++i)
            communication(2018, i + 1, c.states[i]);
        // Clears earlier messages, so `texts("question")` holds only what this case asked.
        sui.clear();
        sui.answers.enqueue(c.yes);
        QTimer::singleShot(0, [] {
            if (QWidget *m = QApplication::activeModalWidget())
                m->close();
        });
        CommunicationActions::OpenNewCommunication(nullptr, 2018);
        QCoreApplication::processEvents();
        const QStringList asked = sui.texts("question");
        EXPECT_EQ(asked, c.question.isEmpty() ? QStringList() : QStringList{c.question}) << c.states.join(",").toStdString();
        if (!asked.isEmpty()) {
            // The question defaults to No, so confirming without reading does not create a
            // communication.
            EXPECT_TRUE(sui.shown.first().defaultNo);
        }
        sui.answers.clear();
        EXPECT_EQ(sql().scalar("SELECT count(*) FROM DENUNCE WHERE ANNO = 2018").toInt(), c.after) << c.states.join(",").toStdString();
    }
}

TEST_F(WindowFixture, EveryTileShowsItsIconAtTheToolbarsSizeAndItsLabelAtOneHeight)
{
    // A closed communication exists, so the window can be shown.
    communication(2010, 1, "C");
    TdlgDenunce w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QToolBar *bar = w.findChild<QToolBar *>("toolbar");
    ASSERT_TRUE(bar);
    int height = -1;
    for (const char *name : {"bNuovaRich", "bEditRich", "bElimRich", "bCopiaIn", "bStampa", "bCreaFile", "bInfo", "bEsporta", "bUscita"}) {
        SCOPED_TRACE(name);
        QToolButton *b = button(w, name);
        ASSERT_TRUE(b);
        // Checks both that the icon can produce an image at the toolbar's size and that the image
        // it actually renders has that size.
        EXPECT_EQ(b->icon().actualSize(bar->iconSize()), bar->iconSize());
        EXPECT_EQ(b->icon().pixmap(bar->iconSize()).deviceIndependentSize().toSize(), bar->iconSize());
        if (height < 0)
            height = b->sizeHint().height();
        // All buttons are compared with the first one's height hint, so every label sits at the
        // same height under icons of one size.
        EXPECT_EQ(b->sizeHint().height(), height); // the label under an icon of one size
    }
}
