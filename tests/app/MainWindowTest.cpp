/*
 * Drives the main window, its settings, about and guide dialogs, and the start-up and placement
 * helpers through GoogleTest on a freshly opened data folder. Each fixture test resets the
 * process-wide settings and update flags, opens the data and builds the window, then tears both
 * down in reverse order. Questions to the user go to the scripted UI object sui: its queued
 * answers stand in for the clicks, and its shown list records each message with its caption, text
 * and icon. Modal dialogs are closed by timers that fire inside the dialogs' own event loops, and
 * screenshots are saved along the way with saveShot.
 */
#include "app/DenunceListModel.h"
#include "app/gui/TarvidoApp.h"
#include "app/gui/TdlgAboutBox.h"
#include "app/gui/TdlgImpostazioni.h"
#include "app/gui/Tfrmmain.h"
#include "communications/Communication.h"
#include "communications/TransmissionFile.h"
#include "data/Tdm.h"
#include "tests/communications/TransmissionData.h"

#include "base/gui/WindowPlacement.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/Shots.h"
#include <QFile>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Builds the main window over opened data. The process-wide globals are reset first, so every test
// starts as a first run with no update pending, whatever an earlier test left behind.
struct MainWindowFixture : OpenFolderTest
{
    std::unique_ptr<Tfrmmain> window;

    void SetUp() override
    {
        // These globals are reset before openData and before the window is constructed, so neither
        // sees values left by a previous test.
        DatiEnte = TDatiEnte();
        PrimaEsecuzione = true;
        ProvaUpdate = 0;
        UpdateStarted = false;
        openData();
        window = std::make_unique<Tfrmmain>();
        window->setStartupWait(0);
    }
    void TearDown() override
    {
        // The window is released before the data it shows is closed, the reverse of the order in
        // SetUp.
        window.reset();
        closeData();
    }
};

// Arms a 50 ms timer. When it fires, it records the object name of the active modal widget, saves
// a shot of it and rejects it if it is a dialog. Call it just before the call that opens the modal
// dialog: that call blocks in the dialog's event loop, and the timer fires inside it. If no modal
// widget is up by then, name is left as it was and nothing is closed. The string must outlive the
// timer.
void closeModalLater(QString *name)
{
    QTimer::singleShot(50, [name] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            *name = w->objectName();
            saveShot(w, w->objectName());
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
        }
    });
}

} // namespace

TEST_F(MainWindowFixture, ShowsItsPagesActionsAndYearLinks)
{
    EXPECT_EQ(window->windowTitle(), " Tarvido autorizzazioni e concessioni 2019");
    ASSERT_EQ(window->pagine->count(), 3);
    EXPECT_EQ(window->pagine->tabText(0), "Pagina principale");
    EXPECT_EQ(window->pagine->tabText(1), "Trasmissione dati");
    EXPECT_EQ(window->pagine->tabText(2), QString::fromUtf8("Utilità"));
    const QString links = window->htlbl1->text();
    const int lastYear = QDate::currentDate().year() - 1;
    // The links run from A2006 up to the later of 2018 and last year: in 2026 the last is A2025,
    // and in 2015 it is still A2018. The year after the last and A2005 must both be absent.
    for (int y = 2006; y <= std::max(2018, lastYear); ++y)
        EXPECT_TRUE(links.contains(QString("href=\"A%1\"").arg(y))) << y;
    EXPECT_FALSE(links.contains(QString("href=\"A%1\"").arg(std::max(2018, lastYear) + 1)));
    EXPECT_FALSE(links.contains("href=\"A2005\""));
    EXPECT_TRUE(links.contains("href=\"ARICH\""));
    EXPECT_TRUE(links.contains("href=\"ASEARCH\""));
    EXPECT_EQ(window->actConfigurazione->text(), "Configurazione dati ente");
    EXPECT_EQ(window->actRipristino->text(), "Ripristino dati");
    EXPECT_EQ(window->actAggiornamento->text(), "Aggiornamento automatico");
    // The three pages are shot at one known size so the saved images can be compared.
    window->resize(1024, 700);
    for (int i = 0; i < 3; ++i) {
        window->pagine->setCurrentIndex(i);
        saveShot(window.get(), QString("main-page-%1").arg(i));
    }
}

TEST_F(MainWindowFixture, ListsCommunicationsWithTheirStateImageAndText)
{
    Connection &c = data->Database1.connection();
    // Four communications with the states A, C and T and one unknown state X. The list shows them
    // in this order, so row 2 is the first communication of 2009.
    c.exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, DESCRIZIONE, STATO) VALUES (2010, 1, 'Comunicazione n. 1 / 2010', 'A')");
    c.exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, DESCRIZIONE, STATO) VALUES (2010, 2, 'Comunicazione n. 2 / 2010', 'C')");
    c.exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, DESCRIZIONE, STATO) VALUES (2009, 1, 'Comunicazione n. 1 / 2009', 'T')");
    c.exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, DESCRIZIONE, STATO) VALUES (2009, 2, 'Comunicazione n. 2 / 2009', 'X')");
    // Rows written straight through the connection are picked up by reloading the list model.
    window->listModel->reload();
    QAbstractItemModel *m = window->listadenunce->model();
    ASSERT_EQ(m->rowCount(), 4);
    // Column 2 maps A, C and T to these texts, each with an icon. The unknown X gets neither,
    // which the r == 3 check covers.
    const char *texts[] = {"Aperta", "Creata", "Trasmessa", ""};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(m->index(r, 2).data().toString(), texts[r]);
        EXPECT_EQ(m->index(r, 2).data(Qt::DecorationRole).value<QIcon>().isNull(), r == 3);
    }
    EXPECT_EQ(m->index(2, 1).data().toString(), "Comunicazione n. 1 / 2009");
    EXPECT_EQ(DenunceListModel::stateImage("T"), 2);
    // Choosing a row makes it the current communication.
    window->listadenunce->setCurrentIndex(m->index(1, 0));
    EXPECT_EQ(data->ttDENUNCE->integer("PROGRESSIVO"), 2);
    window->pagine->setCurrentIndex(1);
    window->resize(1024, 700);
    saveShot(window.get(), "main-list");
}

TEST_F(MainWindowFixture, FirstStartAsksForUpdatesThenOpensTheSettings)
{
    // A first start with fresh settings asks about updates before anything else, and the queued No
    // answers that question. The settings dialog then opens modally, and closeModalLater records
    // its name and rejects it.
    sui.answers.enqueue(false); // no update check
    QString dialog;
    closeModalLater(&dialog);
    // FormShow takes today as the integer that planStartup compares. 46000 against a ProvaUpdate
    // of 0 brings the question, as in StartupPlan's first case.
    window->FormShow(46000);
    ASSERT_EQ(sui.shown.size(), 1);
    EXPECT_EQ(sui.shown[0].caption, "Verifica aggiornamenti");
    EXPECT_EQ(sui.shown[0].text, QString::fromUtf8("Si vuole verificare se è disponibile qualche aggiornamento del Programma ?"));
    EXPECT_EQ(sui.shown[0].icon, Ui::Icon::Question);
    EXPECT_EQ(dialog, "dlgImpostazioni");
    EXPECT_EQ(ProvaUpdate, 46000); // recorded even after No
}

TEST_F(MainWindowFixture, CompleteSettingsNoQuestionButAMissingNameIsReported)
{
    // This is not a first run, and the last check was one day earlier (45999 against 46000), so no
    // update question is asked. A Belfiore code keeps the settings dialog shut, but the empty name
    // still brings the incomplete message, as in StartupPlan's noName case.
    PrimaEsecuzione = false;
    ProvaUpdate = 45999;
    DatiEnte.Belfiore = "H501";
    window->FormShow(46000);
    EXPECT_EQ(sui.texts(), QStringList{"I dati dell'Ente non sono completi."});
    EXPECT_EQ(sui.shown[0].kind, "message");
}

TEST_F(MainWindowFixture, ClosingAsksAndNoKeepsTheProgramRunning)
{
    window->show();
    sui.answers.enqueue(false);
    // A queued No makes close() return false: the close event is refused and the window stays up.
    EXPECT_FALSE(window->close());
    ASSERT_EQ(sui.shown.size(), 1);
    EXPECT_EQ(sui.shown[0].caption, "Fine programma");
    EXPECT_EQ(sui.shown[0].text, "Si vuole terminare il programma ?");
    EXPECT_EQ(sui.shown[0].icon, Ui::Icon::Information);
    EXPECT_TRUE(sui.shown[0].defaultNo);
    sui.answers.enqueue(true);
    EXPECT_TRUE(window->close());

    // While an update downloads the window closes without asking.
    window->show();
    sui.clear();
    // With UpdateStarted set, close() goes through without any question. The flag is cleared again
    // afterwards.
    UpdateStarted = true;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(sui.shown.isEmpty());
    UpdateStarted = false;
}

TEST_F(MainWindowFixture, SettingsDialogValidatesAndStoresAsTyped)
{
    TdlgImpostazioni *d = window->dlgImpostazioni;
    DatiEnte.Denominazione = "COMUNE DI PROVA";
    d->show();
    EXPECT_EQ(d->edenom->text(), "COMUNE DI PROVA");
    d->edenom->clear();
    QTest::keyClicks(d->edenom, "comune di roma");
    EXPECT_EQ(d->edenom->text(), "COMUNE DI ROMA"); // upper case as typed
    // Ten digits only, one short of the eleven the fiscal code needs. The first save therefore
    // lists the missing address first and the fiscal code last.
    QTest::keyClicks(d->ecodfisc, "0243875058");
    d->bSalvaConf->click();
    ASSERT_EQ(sui.shown.size(), 1);
    EXPECT_EQ(sui.shown[0].kind, "message");
    EXPECT_TRUE(sui.shown[0].text.startsWith("Sono stati riscontrati i seguenti problemi:\rIndirizzo - campo obbligatorio\r"));
    EXPECT_TRUE(sui.shown[0].text.endsWith("Codice Fiscale Ente - valore errato o mancante\r"));
    // A failed save leaves the dialog open and DatiEnte untouched.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(DatiEnte.Denominazione, "COMUNE DI PROVA");

    // A settings file with a key the program does not know, which the save keeps.
    const QString ini = folder.path() + "TARVIDO.INI";
    {
        // The file holds an unknown [ALTRO] section. The save must write that line back byte for
        // byte, as checked at 223.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[ENTE]\r\nDENOMINAZIONE=VECCHIO\r\n[ESEG]\r\nPRIMAESECUZIONE=1\r\n[ALTRO]\r\nCHIAVE=\xC8 mia\r\n");
    }
    QTest::keyClicks(d->eindirizzo, "via del corso 1 ");
    QTest::keyClicks(d->ecap, "00186");
    QTest::keyClicks(d->ecitta, "roma");
    QTest::keyClicks(d->eBelf, "h501");
    QTest::keyClicks(d->eprov, "rm");
    // This digit brings the code to eleven characters, 02438750586, the same value romeSettings in
    // StartupTest accepts.
    QTest::keyClicks(d->ecodfisc, "6");
    QTest::keyClicks(d->ecodfisc, "9"); // beyond 11 characters: refused
    EXPECT_EQ(d->ecodfisc->text(), "02438750586");
    QKeyEvent foreign(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("Ā")); // not in Windows-1252
    // The foreign key event is dropped by the field, so only the later b shows, upper-cased.
    QApplication::sendEvent(d->eresp, &foreign);
    QTest::keyClicks(d->eresp, "b");
    EXPECT_EQ(d->eresp->text(), "B");
    saveShot(d, "settings");
    // Every field now passes, so the dialog closes with Accepted and DatiEnte takes the typed
    // values.
    d->bSalvaConf->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(DatiEnte.Denominazione, "COMUNE DI ROMA");
    EXPECT_EQ(DatiEnte.Indirizzo, "VIA DEL CORSO 1 "); // stored as typed, not trimmed
    EXPECT_EQ(DatiEnte.Belfiore, "H501");
    // On the disk at once, before any normal end: a crash now loses nothing. The start-up value is
    // left for the normal end.
    auto fileBytes = [&] {
        QFile f(ini);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Read back straight after the save; the lines end in \r\n as the save writes them.
    const QByteArray saved = fileBytes();
    EXPECT_TRUE(saved.contains("DENOMINAZIONE=COMUNE DI ROMA\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("INDIRIZZO=VIA DEL CORSO 1 \r\n"));
    EXPECT_TRUE(saved.contains("PRIMAESECUZIONE=1\r\n"));
    EXPECT_TRUE(saved.contains("[ALTRO]\r\nCHIAVE=\xC8 mia\r\n"));

    // "Annulla" after changes leaves the settings as they are; reopening shows them.
    d->show();
    // setText changes only the field. Annulla discards it without touching DatiEnte or the file,
    // and the next show refills the field from DatiEnte.
    d->edenom->setText("ALTRO");
    d->bAnnullaConf->click();
    EXPECT_EQ(DatiEnte.Denominazione, "COMUNE DI ROMA");
    d->show();
    EXPECT_EQ(d->edenom->text(), "COMUNE DI ROMA");
    d->hide();
    // Compared with the bytes right after the save, so neither Annulla nor a show rewrites the
    // file.
    EXPECT_EQ(fileBytes(), saved);
}

TEST_F(MainWindowFixture, AboutBoxShowsTheVersionAndClosesFromItsLink)
{
    QString dialog;
    // The timer runs inside the about box's modal loop: it reads the version label and clicks the
    // lChiudi link. That click must close the box for trigger() to return.
    QTimer::singleShot(50, [&dialog] {
        auto *box = qobject_cast<TdlgAboutBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        dialog = box->ver->text();
        saveShot(box, "about");
        QTest::mouseClick(box->lChiudi, Qt::LeftButton);
    });
    window->actInfo->trigger();
    EXPECT_EQ(dialog, "Versione: 8.14");
}

TEST(MainWindowLinks, RunFromTwoThousandSixToLastYear)
{
    struct Case
    {
        QDate today;
        int last;
    } cases[] = {{QDate(2019, 1, 1), 2018}, {QDate(2026, 12, 12), 2025}, {QDate(2031, 1, 1), 2030}, {QDate(2015, 6, 1), 2018}};
    for (const Case &c : cases)
        EXPECT_EQ(Tfrmmain::lastLinkYear(c.today), c.last) << c.today.toString().toStdString();
}

TEST_F(MainWindowFixture, LastYearsLinkCreatesItsCommunication)
{
    const int lastYear = window->lastLinkYear();
    ASSERT_GE(lastYear, QDate::currentDate().year() - 1);
    QString dialog;
    closeModalLater(&dialog);
    // Clicking the A<year> anchor creates the communication before its dialog opens. The row
    // counted at 269 stays even though closeModalLater rejects the dialog.
    window->htlbl1AnchorClick(QString("A%1").arg(lastYear));
    EXPECT_EQ(dialog, "dlgDenunce");
    EXPECT_EQ(data->Database1.connection().scalar("SELECT COUNT(*) FROM DENUNCE WHERE ANNO = ?", {lastYear}).toInt(), 1);
    // Back on the list, on the new communication's row, selected: Enter opens it again.
    EXPECT_EQ(window->focusWidget(), window->listadenunce);
    const QModelIndex current = window->listadenunce->currentIndex();
    // keyAt maps the list's current row back to a key, which must be the one the ttDENUNCE cursor
    // sits on.
    EXPECT_EQ(window->listModel->keyAt(current.row()), data->ttDENUNCE->key());
    EXPECT_TRUE(window->listadenunce->selectionModel()->isRowSelected(current.row()));
}

TEST_F(MainWindowFixture, TheFileStatesOfTheListFollowAnApplicantChanged)
{
    // Sets up a body, a communication, a person and a request on both, enough to create a
    // transmission file. Creating it moves the communication to Creata.
    TransmissionData::setEnte();
    const qint64 d = TransmissionData::addDenuncia(*data, 2024, 1);
    const qint64 rossi = TransmissionData::addPerson(*data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), TransmissionData::roma(*data));
    const qint64 first = TransmissionData::addRichiesta(*data, d, rossi, "01", "123");
    TransmissionData::select(*data, d);
    ASSERT_TRUE(CreateTransmissionFile(*dm, Communication::read(data->Database1, d), first, ui()));
    window->listModel->reload();
    QAbstractItemModel *m = window->listadenunce->model();
    ASSERT_EQ(m->index(0, 2).data().toString(), "Creata");
    // The applicant's dialog saves a new surname: the list says so at once.
    TableCursor *t = data->ttRICHIEDENTI;
    ASSERT_TRUE(t->moveToKey(rossi));
    // The edit is posted on the shared ttRICHIEDENTI cursor. The list text changes without a
    // reload, so the model reacts to that post itself.
    t->edit();
    t->setFieldValue("PERS_COGNOME", "ROSSO");
    t->post();
    EXPECT_EQ(m->index(0, 2).data().toString(), QString::fromUtf8("Creata – File non aggiornato"));
}

TEST_F(MainWindowFixture, TheSettingsDialogOpensOnItsFirstFieldEveryTime)
{
    TdlgImpostazioni *d = window->dlgImpostazioni;
    // Runs twice. Focus is left on ecodfisc and the dialog hidden, yet the next show must still
    // start on edenom.
    for (int i = 0; i < 2; ++i) {
        d->show();
        EXPECT_EQ(d->focusWidget(), d->edenom) << i;
        d->ecodfisc->setFocus(); // left elsewhere
        d->hide();
    }
}

TEST(Application, CaptionsCarryNoApplicationNameAndTheToolkitSpeaksItalian)
{
    ProgramFolder folder;
    // The copy laid out beside the program is enough: a toolkit installed without its translations
    // (as on Windows) still speaks Italian.
    ASSERT_TRUE(QDir().mkpath(folder.file("translations")));
    // TARVIDO_QT_IT_QM names the file copied to translations/qtbase_it.qm under the program
    // folder. installItalianTranslations then loads it from there.
    ASSERT_TRUE(QFile::copy(TARVIDO_QT_IT_QM, folder.file("translations/qtbase_it.qm")));
    ASSERT_TRUE(installItalianTranslations(folder.path()));

    // The application name is saved and restored, so later tests keep the name they started with
    // and the display name follows it back to Tarvido.
    const QString before = QCoreApplication::applicationName();
    setUpApplication(folder.path());
    // No display name is pinned: Qt appends a pinned one to every caption (" — Tarvido"); an unpinned
    // one follows the application's name.
    QCoreApplication::setApplicationName("Controllo");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Controllo");
    QCoreApplication::setApplicationName(before);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Tarvido");

    // Both strings come from the copied toolkit translation, one for the file dialog and one for
    // the platform theme's buttons.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Cerca in:");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Annulla");
}

TEST_F(MainWindowFixture, DialogsOpenCentredOverTheirOwnerEveryTime)
{
    // WindowPlacement works as an application-wide event filter. It is removed at the end because
    // placement is a local and must not stay installed after the test.
    WindowPlacement placement;
    qApp->installEventFilter(&placement);
    window->setGeometry(60, 40, 700, 540); // inside the offscreen screen
    window->show();
    TdlgImpostazioni *d = window->dlgImpostazioni;
    for (int opening = 0; opening < 2; ++opening) {
        // Moving the dialog to 0,0 first shows that each opening is placed afresh, not left where
        // the last one put it.
        d->move(0, 0); // where a hidden dialog may have been left
        d->show();
        // Centred over the main window, and kept whole on the screen where the main window reaches
        // past it (its least width depends on the fonts at hand).
        const QRect screen = d->screen()->availableGeometry();
        // Expected place: the dialog's frame centred on the window's frame, then clamped into the
        // available screen. With the window at 60,40 and 700 wide, a dialog wider than about 820
        // would start left of the screen and is pulled to screen.left(). The + 1 is needed because
        // QRect's right() and bottom() are one less than left + width and top + height.
        QRect expected(QPoint(), d->frameGeometry().size());
        expected.moveCenter(window->frameGeometry().center());
        expected.moveTo(std::clamp(expected.left(), screen.left(), screen.right() - expected.width() + 1),
                        std::clamp(expected.top(), screen.top(), screen.bottom() - expected.height() + 1));
        // Up to four pixels of Manhattan distance are allowed between the actual and expected
        // top-left corners.
        EXPECT_LE((d->frameGeometry().topLeft() - expected.topLeft()).manhattanLength(), 4) << opening;
        d->hide();
    }
    // A message box with no owner stands over the active window or the screen, never at the corner.
    QMessageBox box(QMessageBox::NoIcon, "Tarvido", "Messaggio");
    box.show();
    // The ownerless box is only checked to be away from the origin corner.
    EXPECT_NE(box.pos(), QPoint(0, 0));
    box.hide();
    qApp->removeEventFilter(&placement);
}

TEST(WindowPlacementTest, TheFileChooserStandsCentredOnceItHasSettledItsSize)
{
    // The toolkit's file chooser settles its size only once shown.
    WindowPlacement placement;
    qApp->installEventFilter(&placement);
    QWidget owner;
    owner.setGeometry(60, 40, 700, 540);
    owner.show();
    QFileDialog chooser(&owner, "Salva con nome");
    // The non-native chooser is a toolkit widget whose size the test can change. The resize after
    // show copies a window system settling the size late, and qWait lets the filter centre it
    // again.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.show();
    chooser.resize(chooser.width() + 60, chooser.height() + 40); // as on a window system, after showing
    QTest::qWait(50);
    EXPECT_LE((chooser.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 4)
        << chooser.x() << "," << chooser.y() << " " << chooser.width() << "x" << chooser.height();
    chooser.hide();
    qApp->removeEventFilter(&placement);
}

TEST_F(MainWindowFixture, SplashGetsOutOfTheWayOfAStartUpMessage)
{
    WindowPlacement placement;
    qApp->installEventFilter(&placement);
    TdlgAboutBox splash;
    // setSplash registers the about box as the splash. Showing a message box must then hide the
    // splash so the message is not covered.
    placement.setSplash(&splash);
    splash.show();
    QMessageBox box(QMessageBox::Warning, "Tarvido", "Manca la cartella dati");
    box.show();
    EXPECT_FALSE(splash.isVisible());
    EXPECT_TRUE(box.isVisible());
    box.hide();
    qApp->removeEventFilter(&placement);
}

TEST_F(MainWindowFixture, F1OpensTheGuideAndEscClosesIt)
{
    ASSERT_TRUE(QDir().mkpath(folder.file("guida")));
    // The guide folder and its index page are put into the program folder before F1, so the guide
    // has a page to open.
    folder.addDelivered("delivered/guida/index.html", "guida/index.html");
    window->show();
    // Window shortcuts fire only in the active window, so each window is made active before its
    // key click.
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_F1);
    QWidget *guide = window->findChild<QWidget *>("frmGuida");
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    QApplication::setActiveWindow(guide);
    QTest::keyClick(guide, Qt::Key_Escape);
    EXPECT_FALSE(guide->isVisible());
}

TEST(ServerAtStart, AServerThatCannotBeReachedIsToldByNameWithTheReason)
{
    ScriptedUi sui;
    ProgramFolder folder;
    {
        QFile ini(folder.file("TARVIDO.INI"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The database server is given on port 1 of the local address, so the connection fails.
        // The start-up message must name the host, port and database and give the reason.
        ini.write("[ARCHIVIO]\r\nMOTORE=POSTGRESQL\r\nCONNESSIONE=host=127.0.0.1 port=1 dbname=tarvido\r\n");
    }
    Tdm data(folder.path(), false);
    // The global dm points at the local data module only for this test and is reset to nullptr
    // before data goes out of scope.
    dm = &data;
    const QStringList errors = sui.texts("error");
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.first().startsWith("Impossibile collegarsi al server PostgreSQL (host 127.0.0.1 port 1 dbname tarvido): "
                                          "il server non è raggiungibile"))
        << errors.first().toStdString();
    // After the failed connection the communications table stays closed.
    EXPECT_FALSE(data.ttDENUNCE->isOpen());
    dm = nullptr;
}
