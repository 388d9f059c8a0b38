/*
 * Tests the table repair dialog TdlgRepairBox. It lists the .DAT files of the data folder, moves
 * them between SrcList and DstList with four buttons, and repairs the chosen ones in list order.
 * Since the dialog runs modal and blocks its caller, each test drives it from a timer callback
 * that finds the active modal widget. fillRichiedenti seeds rows through its own short-lived Tdm
 * before the test opens the one it keeps. The server test runs only when a server is set up; it
 * checks that a message replaces the dialog and that no data file changes.
 */
#include "base/ProgramState.h"
#include "data/Tdm.h"
#include "maintenance/gui/BackupActions.h"
#include "maintenance/gui/TdlgRepairBox.h"
#include "tests/maintenance/BackupTestSupport.h"
#include "tests/support/Keyboard.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/Shots.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Texts of every item, in list order.
QStringList items(QListWidget *l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

// Texts of the selected items only; shows where the selection moves after a table is included.
QStringList selected(QListWidget *l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i) {
        if (l->item(i)->isSelected())
            out << l->item(i)->text();
    }
    return out;
}

// Appends `rows` rows to RICHIEDENTI in one transaction. dm points at this local Tdm only
// meanwhile and is cleared, so the caller's own Tdm opens the files afterwards.
void fillRichiedenti(const QString &programFolder, int rows)
{
    Tdm data(programFolder, false);
    dm = &data;
    data.Database1.startTransaction();
    for (int i = 0; i < rows; ++i) {
        data.ttRICHIEDENTI->append();
        data.ttRICHIEDENTI->setFieldValue("TIPO_RICHIEDENTE", "A");
        data.ttRICHIEDENTI->setFieldValue("DENOMINAZIONE", QString("DITTA %1").arg(i));
        data.ttRICHIEDENTI->post();
    }
    data.Database1.commit();
    dm = nullptr;
}

// Runs `drive` once a modal window is up (the dialog lets events through while it fills its lists).
void whenModal(const std::function<void(QWidget *)> &drive)
{
    // Polls every 10 ms and schedules itself again until a modal widget is active, so `drive` runs
    // once, on the first poll that finds one.
    QTimer::singleShot(10, [drive] {
        if (QWidget *modal = QApplication::activeModalWidget())
            drive(modal);
        else
            whenModal(drive);
    });
}

} // namespace

TEST(RepairDialog, ListsTheTablesMovesThemAndRepairsThroughTheAction)
{
    ScriptedUi sui;
    ProgramFolder folder;
    // 20000 rows make the repair take long enough for the gauge to pass 40 while RICHIEDENTI is
    // still being repaired; the log reports them as "20.000".
    fillRichiedenti(folder.path(), 20000);
    Tdm data(folder.path(), false);
    dm = &data;
    // A file that is no table of the program: its repair fails and the loop goes on.
    writeFile(folder.dataPath() + "ESTRANEO.DAT", "x");

    bool closedMeanwhile = false;
    bool shotTaken = false;
    whenModal([&](QWidget *modal) {
        auto *d = qobject_cast<TdlgRepairBox *>(modal);
        ASSERT_NE(d, nullptr);
        // Taken while the dialog is up: the repair expects the database and the RICHIEDENTI cursor
        // closed, and both are checked as reopened after the dialog ends.
        closedMeanwhile = !data.Database1.isOpen() && !data.ttRICHIEDENTI->isOpen();
        EXPECT_EQ(d->windowTitle(), "Riparazione tabelle ...");
        EXPECT_EQ(d->DataFolder(), folder.dataPath());
        auto *src = d->findChild<QListWidget *>("SrcList");
        auto *dst = d->findChild<QListWidget *>("DstList");
        auto *include = d->findChild<QPushButton *>("IncludeBtn");
        auto *exclude = d->findChild<QPushButton *>("ExcludeBtn");
        auto *exAll = d->findChild<QPushButton *>("ExAllBtn");
        auto *incAll = d->findChild<QPushButton *>("IncAllBtn");
        auto *repair = d->findChild<QPushButton *>("btnRepair");
        auto *label = d->findChild<QLabel *>("Label1");
        auto *gauge = d->findChild<QProgressBar *>("ProgressGauge");
        auto *logs = d->findChild<QPlainTextEdit *>("Logs");
        // Every .DAT file of the folder is listed in name order, the foreign file included.
        EXPECT_EQ(items(src),
                  QStringList({"COMUNI.DAT", "DENUNCE.DAT", "ESTRANEO.DAT", "PROVVEDIMENTI.DAT", "RICHIEDENTI.DAT", "RICHIESTE.DAT"}));
        EXPECT_FALSE(exclude->isEnabled());
        EXPECT_FALSE(exAll->isEnabled());
        EXPECT_TRUE(repair->isEnabled());
        EXPECT_TRUE(label->text().isEmpty());
        EXPECT_EQ(include->toolTip(), "Invia la Tabella selezionata nella Lista \r\ndelle tabelle da RIPARARE");
        EXPECT_EQ(incAll->toolTip(), "Invia tutte le Tabelle disponibile\r\nnella lista delle Tabelle da riparare");
        EXPECT_EQ(exclude->toolTip(), "Rimuove la Tabella selezionata dalla \r\nLista delle Tabelle da RIPARARE.");
        EXPECT_EQ(exAll->toolTip(), "Svuota la Lista delle Tabelle da riparare");

        // Choose RICHIEDENTI, then ESTRANEO: repaired in that order.
        src->item(4)->setSelected(true);
        // The moved item leaves SrcList and the selection passes to the item now at its index,
        // RICHIESTE.DAT.
        QTest::mouseClick(include, Qt::LeftButton);
        EXPECT_EQ(items(dst), QStringList{"RICHIEDENTI.DAT"});
        EXPECT_EQ(selected(src), QStringList{"RICHIESTE.DAT"});
        EXPECT_TRUE(exclude->isEnabled());
        src->clearSelection();
        src->item(2)->setSelected(true);
        QTest::mouseClick(include, Qt::LeftButton);
        EXPECT_EQ(items(dst), QStringList({"RICHIEDENTI.DAT", "ESTRANEO.DAT"}));

        // All in and all out again, then the two chosen again.
        QTest::mouseClick(incAll, Qt::LeftButton);
        // With the source empty, both include buttons turn off.
        EXPECT_EQ(src->count(), 0);
        EXPECT_FALSE(include->isEnabled());
        EXPECT_FALSE(incAll->isEnabled());
        QTest::mouseClick(exAll, Qt::LeftButton);
        EXPECT_EQ(dst->count(), 0);
        EXPECT_FALSE(repair->isEnabled());
        QTest::mouseClick(repair, Qt::LeftButton); // disabled: nothing happens
        EXPECT_TRUE(logs->toPlainText().isEmpty());
        for (const char *name : {"RICHIEDENTI.DAT", "ESTRANEO.DAT"}) {
            src->clearSelection();
            src->findItems(name, Qt::MatchExactly).first()->setSelected(true);
            QTest::mouseClick(include, Qt::LeftButton);
        }
        EXPECT_TRUE(repair->isEnabled());

        // Connected before the click because the click does not return until the repair ends; the
        // check runs once, at the first value of 40 or more while the gauge shows.
        QObject::connect(gauge, &QProgressBar::valueChanged, d, [&, d, gauge, label](int value) {
            if (!shotTaken && value >= 40 && gauge->isVisible()) {
                shotTaken = true;
                EXPECT_EQ(label->text(), " Riparazione Tabella RICHIEDENTI.DAT...");
                saveShot(d, "repair-running");
            }
        });
        QTest::mouseClick(repair, Qt::LeftButton);
        // Each table gets a status line; the failure of ESTRANEO.DAT adds its reason, and the loop
        // does not stop there.
        EXPECT_EQ(logs->toPlainText(), "Tabella RICHIEDENTI.DAT: Riparata.\nRighe recuperate: 20.000.\n"
                                       "Tabella ESTRANEO.DAT: Errore durante la riparazione.\n"
                                       "Motivo: Il file ESTRANEO.DAT non è una tabella del programma");
        // After the run the gauge is hidden and reset to 0.
        EXPECT_FALSE(gauge->isVisible());
        EXPECT_EQ(gauge->value(), 0);
        EXPECT_EQ(items(dst), QStringList({"RICHIEDENTI.DAT", "ESTRANEO.DAT"})); // kept for another run
        saveShot(d, "repair-done");
        QTest::mouseClick(d->findChild<QPushButton *>("btnUscita"), Qt::LeftButton);
    });
    // Returns only after btnUscita closes the dialog inside the callback.
    BackupActions::riparazione(nullptr);

    EXPECT_TRUE(closedMeanwhile);
    EXPECT_TRUE(shotTaken);
    // Every table is open again once the dialog is left, and all 20000 rows are still there.
    for (TableCursor *t : data.tables())
        EXPECT_TRUE(t->isOpen()) << t->fileName().toStdString();
    EXPECT_EQ(data.ttRICHIEDENTI->recordCount(), 20000);
    // Neither the repair nor its failure put up a message box.
    EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join("|").toStdString();
    dm = nullptr;
}

TEST(RepairDialog, TablesAreMovedAndTheDialogLeftByKeys)
{
    using namespace Keyboard;
    ScriptedUi sui;
    ProgramFolder folder;
    MouseGuard mouse;
    QStringList moved;
    bool left = false;
    TdlgRepairBox d;
    // ShowForFolder below does not return while the box is up, so the key steps are handed over to
    // run on the box.
    onModal<TdlgRepairBox>([&](TdlgRepairBox *box) {
        auto *src = box->findChild<QListWidget *>("SrcList");
        auto *dst = box->findChild<QListWidget *>("DstList");
        auto *incAll = box->findChild<QPushButton *>("IncAllBtn");
        // From the available tables Tab reaches the move buttons first; Enter presses one.
        if (focused() != src)
            src->setFocus();
        // With no foreign file in this folder, Enter on IncAllBtn moves the five tables, as
        // checked below.
        ASSERT_TRUE(tabTo(incAll, 3));
        press(Qt::Key_Return);
        moved = items(dst);
        // The commands follow the lists; Enter on "Uscita" leaves.
        ASSERT_TRUE(tabTo(box->findChild<QPushButton *>("btnRepair"), 8));
        ASSERT_TRUE(tabTo(box->findChild<QPushButton *>("btnUscita"), 8));
        press(Qt::Key_Return);
        // Read here because the box is a local that outlives the callback; leaving only hides it.
        left = !box->isVisible();
    });
    d.ShowForFolder(folder.dataPath());
    EXPECT_TRUE(left);
    EXPECT_EQ(moved.size(), 5) << moved.join(",").toStdString();
    EXPECT_TRUE(mouse.presses.isEmpty()) << mouse.presses.join(", ").toStdString();
}

// On a server "Ripara" says that the repair of table files does not apply there, opens no dialog and
// leaves the tables open as they were.
TEST(RepairDialog, OnTheServerItSaysSoAndChangesNothing)
{
    ScriptedUi sui;
    ProgramFolder folder;
    // Only a folder set up with a server reaches the path this test checks.
    if (folder.server().isEmpty())
        GTEST_SKIP() << "about the server";
    fillRichiedenti(folder.path(), 3);
    Tdm data(folder.path(), false);
    dm = &data;
    // A picture of the data files before; being equal to it afterwards means no file was touched.
    const auto before = snapshot(folder.dataPath());
    bool dialogShown = false;
    // Had riparazione opened a dialog, it would block; this timer closes it and records that it
    // appeared, so the test still ends.
    QTimer::singleShot(500, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    BackupActions::riparazione(nullptr);
    // Waits past the 500 ms timer so that it has fired before dialogShown is read.
    QTest::qWait(600);

    EXPECT_FALSE(dialogShown);
    ASSERT_EQ(sui.shown.size(), 1) << sui.texts().join("|").toStdString();
    EXPECT_EQ(sui.shown[0].caption, "Riparazione archivi");
    EXPECT_EQ(sui.shown[0].icon, Ui::Icon::Information);
    EXPECT_TRUE(sui.shown[0].text.startsWith("Gli archivi sono sul server PostgreSQL (host ")) << sui.shown[0].text.toStdString();
    EXPECT_TRUE(sui.shown[0].text.endsWith("Nessuna modifica è stata fatta.")) << sui.shown[0].text.toStdString();
    for (TableCursor *t : data.tables())
        EXPECT_TRUE(t->isOpen()) << t->fileName().toStdString();
    EXPECT_EQ(data.ttRICHIEDENTI->recordCount(), 3);
    EXPECT_EQ(snapshot(folder.dataPath()), before);
    dm = nullptr;
}
