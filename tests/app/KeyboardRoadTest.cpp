#include "app/DenunceListModel.h"
#include "app/gui/TdlgImpostazioni.h"
#include "app/gui/Tfrmmain.h"
#include "applicants/CodiceFiscale.h"
#include "applicants/RegisterModel.h"
#include "applicants/RequestEntry.h"
#include "applicants/gui/TdlgRichAz.h"
#include "applicants/gui/TdlgRichPers.h"
#include "applicants/gui/TdlgRichiesta.h"
#include "applicants/gui/TdlgSelTipoRich.h"
#include "applicants/gui/TdlgSeleziona.h"
#include "applicants/gui/TfrmRichPers.h"
#include "base/CsvReader.h"
#include "base/DayNumbers.h"
#include "communications/Communication.h"
#include "communications/DemoRegister.h"
#include "communications/TransmissionFile.h"
#include "communications/gui/CreateFileAction.h"
#include "communications/gui/TdlgDenunce.h"
#include "data/Database.h"
#include "data/Tdm.h"
#include "maintenance/gui/TdlgBckRstBox.h"
#include "report/Report.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/Keyboard.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TableRows.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Keyboard;

namespace {

template <typename T = QWidget>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    EXPECT_TRUE(c) << name;
    return c;
}

// The button of a tile of the main window's pages.
QWidget *tileButton(QWidget &window, const char *tile)
{
    QWidget *box = child(&window, tile);
    return box ? box->findChild<QToolButton *>() : nullptr;
}

QString describe(const QWidget *w)
{
    return w ? QStringLiteral("%1 %2").arg(QLatin1String(w->metaObject()->className()), w->objectName()) : QStringLiteral("nessuno");
}

// Back in a window once the modal one above it has closed (a window system hands the activation back
// by itself; the offscreen platform does not).
::testing::AssertionResult backIn(QWidget *w)
{
    w->activateWindow();
    if (QApplication::activeWindow() != w)
        QApplication::setActiveWindow(w);
    if (QTest::qWaitFor([w] { return QApplication::activeWindow() == w && focused() && focused()->window() == w; }, 2000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "attiva: " << describe(QApplication::activeWindow()).toStdString() << ", non "
                                         << describe(w).toStdString() << "; fuoco: " << describe(focused()).toStdString()
                                         << (focused() ? describe(focused()->window()).toStdString() : std::string());
}

// An open type-ahead list leaves its dialog the active window, as on a window system (the offscreen
// platform makes the list itself active).
void listStaysUnder(QWidget *d)
{
    ASSERT_TRUE(QApplication::activePopupWidget()) << "la lista non si è aperta";
    (void)QTest::qWaitFor([] { return QApplication::activeWindow() == QApplication::activePopupWidget(); }, 1000);
    QApplication::setActiveWindow(d);
    ASSERT_TRUE(QApplication::activePopupWidget()) << "la lista si è chiusa";
}

// A dialog the last key should have closed; one still open fails the test instead of hanging it.
void expectClosed(QDialog *d, const ScriptedUi &sui)
{
    if (d->isVisible()) {
        ADD_FAILURE() << "ancora aperta: " << d->objectName().toStdString() << " - " << sui.texts().join(" | ").toStdString();
        d->done(QDialog::Rejected);
    }
}

// Tab inside the label of links moves from link to link: on to the one showing `text`.
bool tabToLink(QLabel *links, const QString &text, int most = 60)
{
    for (int i = 0; i < most && focused() == links; ++i) {
        press(Qt::Key_Tab);
        if (links->selectedText() == text)
            return true;
    }
    return false;
}


struct KeyboardRoad : OpenFolderTest
{
    MouseGuard mouse;

    void SetUp() override
    {
        folder.addDelivered("delivered/denuncia.html");
        openData(true); // writes TARVIDO.INI when it goes
        DatiEnte = TDatiEnte();
        PrimaEsecuzione = true;
        ProvaUpdate = 0;
        UpdateStarted = false;
    }
    QString rows(const QString &select) { return TableRows::select(sql(), select).join(QLatin1Char('\n')); }
};

} // namespace

// A clerk's first day, by keyboard alone: the body's settings at the first start, a natural person and
// a company in the register, a communication for last year with two requests (the second applicant
// made from inside the request), its file and its printout, a backup, a restore, the end.
TEST_F(KeyboardRoad, TheTypicalRoadWalkedByKeysAlone)
{
    auto owned = std::make_unique<Tfrmmain>();
    Tfrmmain &window = *owned;
    window.setStartupWait(0);
    const int year = window.lastLinkYear();
    const QString yy = QString::number(year);

    // 1. The first start asks about updates (No) and opens the settings.
    sui.answers.enqueue(false);
    bool settingsSaved = false;
    onModal<TdlgImpostazioni>(
        [&](TdlgImpostazioni *d) {
            EXPECT_EQ(focused(), d->edenom);
            for (const char *typed : {"comune di tarvido", "piazza municipio 1", "39100", "bolzano", "a952", "bz", "00390090215",
                                      "0471 555014", "", "protocollo@comune.it", "maria bianchi"}) {
                type(QString::fromLatin1(typed));
                press(Qt::Key_Return);
            }
            EXPECT_EQ(focused(), static_cast<QWidget *>(d->bSalvaConf)) << describe(focused()).toStdString();
            press(Qt::Key_Return);
            settingsSaved = !d->isVisible();
            expectClosed(d, sui);
        },
        "impostazioni");
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsSaved && !QApplication::activeModalWidget(); }, 20000));
    EXPECT_EQ(DatiEnte.Denominazione, "COMUNE DI TARVIDO");
    EXPECT_EQ(DatiEnte.Belfiore, "A952");
    EXPECT_EQ(DatiEnte.CodiceFiscale, "00390090215");
    EXPECT_TRUE(sui.texts("message").isEmpty()) << sui.texts().join(" | ").toStdString();

    // 2. Ctrl+Tab from the main page's tile to the transmission page, Tab to the register's link.
    ASSERT_TRUE(backIn(&window));
    ASSERT_TRUE(tabTo(tileButton(window, "tileConfigurazione"))) << describe(focused()).toStdString();
    press(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(window.pagine->currentIndex(), 1);
    ASSERT_TRUE(tabTo(window.htlbl1));
    press(Qt::Key_Tab); // the first link: the register

    bool registerDone = false;
    onModal<TfrmRichPers>(
        [&](TfrmRichPers *reg) {
            // The natural person: the municipality picked from the type-ahead list by Enter, the code computed.
            onModal<TdlgSelTipoRich>(
                [&](TdlgSelTipoRich *picker) {
                    EXPECT_TRUE(tabTo(child(picker, "bPersonaFisica")));
                    press(Qt::Key_Return);
                },
                "tipo di richiedente");
            onModal<TdlgRichPers>(
                [&](TdlgRichPers *d) {
                    EXPECT_EQ(focused(), child(d, "eCognome"));
                    type("rossi");
                    press(Qt::Key_Return);
                    type("mario");
                    press(Qt::Key_Return);
                    type("roma");
                    listStaysUnder(d);
                    press(Qt::Key_Return); // picks the first of the list and moves on, once the list has closed
                    EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == child(d, "eDataNascita"); }, 2000))
                        << describe(focused()).toStdString();
                    type("15041975");
                    press(Qt::Key_Return);
                    EXPECT_EQ(focused(), child(d, "cbSesso")) << describe(focused()).toStdString();
                    press(Qt::Key_M); // "Maschile"
                    EXPECT_TRUE(tabTo(child(d, "bCalcolaCF")));
                    press(Qt::Key_Return);
                    press(Qt::Key_S, Qt::ControlModifier);
                    expectClosed(d, sui);
                },
                "persona fisica");
            EXPECT_TRUE(tabTo(child(reg, "bNuovo")));
            press(Qt::Key_Return);

            // The company: Tab from the code to the name, the seat's list by Enter too, saved by F10.
            ASSERT_TRUE(backIn(reg));
            onModal<TdlgSelTipoRich>(
                [&](TdlgSelTipoRich *picker) {
                    EXPECT_TRUE(tabTo(child(picker, "bPersonaNonFisica")));
                    press(Qt::Key_Return);
                },
                "tipo di richiedente");
            onModal<TdlgRichAz>(
                [&](TdlgRichAz *d) {
                    EXPECT_EQ(focused(), child(d, "ePIva"));
                    type("01234567897");
                    press(Qt::Key_Return);
                    type(QString::fromUtf8("caffè città srl"));
                    press(Qt::Key_Return);
                    type("milano");
                    listStaysUnder(d);
                    press(Qt::Key_Return);
                    EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == child(d, "eProvSede"); }, 2000))
                        << describe(focused()).toStdString();
                    press(Qt::Key_F10);
                    expectClosed(d, sui);
                },
                "persona non fisica");
            EXPECT_TRUE(tabTo(child(reg, "bNuovo")));
            press(Qt::Key_Return);
            ASSERT_TRUE(backIn(reg));
            press(Qt::Key_Escape);
            expectClosed(reg, sui);
            registerDone = true;
        },
        "anagrafica");
    press(Qt::Key_Return);
    ASSERT_TRUE(registerDone);
    ASSERT_EQ(rows("SELECT TIPO_RICHIEDENTE, PERS_COGNOME, PERS_NOME, PERS_SESSO, PERS_DNASCITA, DENOMINAZIONE FROM RICHIEDENTI "
                   "ORDER BY ID_RICHIEDENTE"),
              QString::fromUtf8("P|ROSSI|MARIO|M|1975-04-15|\nA|||||CAFFÈ CITTÀ SRL"));
    const QString rossiCf = sql().scalar("SELECT PERS_CF FROM RICHIEDENTI WHERE PERS_COGNOME = 'ROSSI'").toString();
    EXPECT_EQ(rossiCf, ComputeCodiceFiscale("ROSSI", "MARIO", "M", "15/04/75", "H501"));
    EXPECT_EQ(sql().scalar("SELECT c.NOME FROM RICHIEDENTI r JOIN COMUNI c ON c.ID = r.ID_COMUNE_SEDE").toString(), "MILANO");

    // 3. The link of last year opens the communication's window.
    ASSERT_TRUE(backIn(&window));
    EXPECT_EQ(focused(), window.htlbl1);
    ASSERT_TRUE(tabToLink(window.htlbl1, yy)) << yy.toStdString();

    bool communicationDone = false;
    onModal<TdlgDenunce>(
        [&](TdlgDenunce *w) {
            // The first request: a code of the register found by Enter, the rest typed, Enter on "Salva ed esci".
            onModal<TdlgRichiesta>(
                [&](TdlgRichiesta *d) {
                    EXPECT_EQ(focused(), child(d, "richsearch"));
                    type(rossiCf);
                    press(Qt::Key_Return);
                    EXPECT_EQ(child<QLineEdit>(d, "dbCognome")->text(), "ROSSI");
                    EXPECT_EQ(focused(), child(d, "cbCodice"));
                    press(Qt::Key_Down);
                    press(Qt::Key_Return);
                    type("101");
                    press(Qt::Key_Return);
                    type("0103" + yy);
                    press(Qt::Key_Return);
                    type("3112" + yy);
                    press(Qt::Key_Return);
                    EXPECT_EQ(focused(), child(d, "bSalvaEdEsci"));
                    press(Qt::Key_Return);
                    expectClosed(d, sui);
                },
                "prima richiesta");
            EXPECT_TRUE(tabTo(child(w, "bNuovaRich")));
            press(Qt::Key_Return);

            // The second: an unknown partita IVA opens the company's dialog on its name; saved by Ctrl+S.
            ASSERT_TRUE(backIn(w));
            onModal<TdlgRichiesta>(
                [&](TdlgRichiesta *d) {
                    onModal<TdlgRichAz>(
                        [&](TdlgRichAz *az) {
                            EXPECT_EQ(child<QLineEdit>(az, "ePIva")->text(), "12345678903");
                            EXPECT_EQ(focused(), child(az, "eDenominazione"));
                            type("edicola nord sas");
                            press(Qt::Key_S, Qt::ControlModifier);
                            expectClosed(az, sui);
                        },
                        "persona non fisica dalla richiesta");
                    type("12345678903");
                    press(Qt::Key_Return);
                    ASSERT_TRUE(backIn(d));
                    EXPECT_EQ(child<QLineEdit>(d, "dbDenominazione")->text(), "EDICOLA NORD SAS");
                    EXPECT_EQ(focused(), child(d, "cbCodice"));
                    press(Qt::Key_Down);
                    press(Qt::Key_Down);
                    press(Qt::Key_Return);
                    type("202");
                    press(Qt::Key_Return);
                    type("0106" + yy);
                    press(Qt::Key_Return);
                    type("3006" + yy);
                    press(Qt::Key_S, Qt::ControlModifier);
                    expectClosed(d, sui);
                },
                "seconda richiesta");
            EXPECT_TRUE(tabTo(child(w, "bNuovaRich")));
            press(Qt::Key_Return);
            ASSERT_TRUE(backIn(w));
            EXPECT_EQ(w->grid()->model()->rowCount(), 2);

            // "Crea file" (its folder then opens on the file, Explorer kept closed here), then "Stampa" to
            // the preview.
            sui.clear();
            QStringList shownFiles;
            CreateFileAction::folderOpener() = [&](const QString &path) { shownFiles << path; };
            sui.answers.enqueue(true); // the company was saved without its seat: the check lists it, Yes writes anyway
            EXPECT_TRUE(tabTo(child(w, "bCreaFile")));
            press(Qt::Key_Return);
            CreateFileAction::folderOpener() = CreateFileAction::showFileInFolder;
            ASSERT_EQ(shownFiles.size(), 1);
            EXPECT_TRUE(QFile::exists(shownFiles.first())) << shownFiles.first().toStdString();
            EXPECT_TRUE(sui.texts("question").value(0).contains("Richiesta n. 202 di EDICOLA NORD SAS: comune della sede"))
                << sui.texts().join(" | ").toStdString();
            ASSERT_EQ(sui.texts("message").size(), 1) << sui.texts().join(" | ").toStdString();
            EXPECT_TRUE(sui.texts("message").first().startsWith(QString::fromUtf8("Il file è stato creato correttamente")));
            ASSERT_TRUE(backIn(w));
            EXPECT_TRUE(tabTo(child(w, "bStampa")));
            press(Qt::Key_Return);
            ASSERT_TRUE(backIn(w));
            press(Qt::Key_Escape);
            expectClosed(w, sui);
            communicationDone = true;
        },
        "comunicazione");
    press(Qt::Key_Return);
    ASSERT_TRUE(communicationDone);
    ASSERT_TRUE(sui.unexpected.isEmpty()) << sui.unexpected.join(" | ").toStdString();

    // The printout: the communication as created, with both requests; exported to a file.
    ASSERT_EQ(sui.reports.size(), 1);
    const Report &printout = sui.reports.first();
    EXPECT_EQ(printout.variable("ENTE"), "COMUNE DI TARVIDO");
    EXPECT_EQ(printout.variable("NOME_DENUNCIA"), QStringLiteral("Comunicazione n. 1 / %1").arg(year));
    EXPECT_EQ(printout.variable("STATO"), "File Creato");
    EXPECT_EQ(printout.data().rowCount(), 2);
    QTemporaryDir printed;
    printout.exportPdf(printed.filePath("comunicazione.pdf"));
    EXPECT_GT(QFileInfo(printed.filePath("comunicazione.pdf")).size(), 1000);

    // 4. Ctrl+Tab on to the utilities: a backup, then the restore of that archive.
    ASSERT_TRUE(backIn(&window));
    press(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(window.pagine->currentIndex(), 2);
    const QString archive = folder.path() + "Salvataggi/TARVIDO_" + QDate::currentDate().toString("ddMMyy") + ".ZIP";
    sui.clear();
    onModal<TdlgBckRstBox>(
        [&](TdlgBckRstBox *d) {
            EXPECT_TRUE(tabTo(child(d, "bsalva")));
            press(Qt::Key_Return);
            press(Qt::Key_Escape);
            expectClosed(d, sui);
        },
        "salvataggio");
    ASSERT_TRUE(tabTo(tileButton(window, "tileSalvataggio")));
    press(Qt::Key_Return);
    ASSERT_TRUE(QFileInfo::exists(archive)) << archive.toStdString();
    ASSERT_EQ(sui.texts("box").size(), 1) << sui.texts().join(" | ").toStdString();
    EXPECT_EQ(sui.shown.last().caption, "Salvataggio Archivio");

    QString restoreLog;
    ASSERT_TRUE(backIn(&window));
    onModal<TdlgBckRstBox>(
        [&](TdlgBckRstBox *d) {
            EXPECT_EQ(focused(), child(d, "txtFromFile"));
            type(QDir::toNativeSeparators(archive));
            sui.answers.enqueue(true); // the data are replaced
            EXPECT_TRUE(tabTo(child(d, "bRipristina")));
            press(Qt::Key_Return);
            restoreLog = child<QPlainTextEdit>(d, "meEsitoRst")->toPlainText();
            press(Qt::Key_Escape);
            expectClosed(d, sui);
        },
        "ripristino");
    ASSERT_TRUE(tabTo(tileButton(window, "tileRipristino")));
    press(Qt::Key_Return);
    // The tables it replaced were kept in a safety copy, which the log names last.
    EXPECT_TRUE(restoreLog.contains("\nRipristino avvenuto con successo.\nCopia di sicurezza dei dati sostituiti: "
                                    + QDir::toNativeSeparators(folder.path() + "Salvataggi/PRIMA_DEL_RIPRISTINO_")))
        << restoreLog.toStdString();

    // 5. The end: Ctrl+Q, and Yes to the question.
    ASSERT_TRUE(backIn(&window));
    sui.answers.enqueue(true);
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(sui.texts("question").last(), "Si vuole terminare il programma ?");
    EXPECT_TRUE(sui.unexpected.isEmpty()) << sui.unexpected.join(" | ").toStdString();
    EXPECT_TRUE(mouse.presses.isEmpty()) << mouse.presses.join(", ").toStdString();

    // The tables, as restored.
    EXPECT_EQ(rows("SELECT ANNO, PROGRESSIVO, DESCRIZIONE, STATO FROM DENUNCE"),
              QStringLiteral("%1|1|Comunicazione n. 1 / %1|C").arg(year));
    EXPECT_EQ(rows("SELECT r.CODICE, r.NUMERO, r.DATA_INIZIO, r.DATA_FINE, a.PERS_CF FROM RICHIESTE r "
                   "JOIN RICHIEDENTI a ON a.ID_RICHIEDENTE = r.ID_RICHIEDENTE ORDER BY r.ID_RICHIESTA"),
              QStringLiteral("%2|101|%1-03-01|%1-12-31|%4\n%3|202|%1-06-01|%1-06-30|12345678903")
                  .arg(yy, RequestEntry::provisions().value(0).codice, RequestEntry::provisions().value(1).codice, rossiCf));
    EXPECT_EQ(sql().scalar("SELECT COUNT(*) FROM RICHIEDENTI").toInt(), 3);

    // The transmission file: a header, a record for each request with its applicant's code, the trailer.
    QFile file(folder.path() + "Trasmissioni/" + transmissionFileName(year, 1));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QList<QByteArray> records = file.readAll().split('\n');
    ASSERT_EQ(records.size(), 5); // four records, each ended by CR LF
    EXPECT_TRUE(records[4].isEmpty());
    QByteArray kinds;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].size(), 201) << i;
        EXPECT_TRUE(records[i].endsWith('\r')) << i;
        kinds += records[i].left(1);
    }
    EXPECT_EQ(kinds, "0119");
    EXPECT_EQ(records[0].mid(1, 11), "00390090215");
    EXPECT_EQ(records[1].mid(1, 16), rossiCf.toLatin1());
    EXPECT_EQ(records[1].mid(17, 26).trimmed(), "ROSSI");
    EXPECT_EQ(records[2].mid(1, 16), "12345678903     ");
    EXPECT_EQ(records[2].mid(17, 60).trimmed(), "EDICOLA NORD SAS");
    EXPECT_EQ(records[3].mid(1, 11), "00390090215");

    // The body's settings stay in the program folder's own file.
    owned.reset();
    data.reset();
    dm = nullptr;
    QFile ini(folder.file("TARVIDO.INI"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("COMUNE DI TARVIDO"));
}

// The next day: the communication created yesterday is opened again from the list by Enter; a request
// added since makes its file stale, so "Segna trasmessa" refuses; its requests go to a spreadsheet.
TEST_F(KeyboardRoad, AnExistingCommunicationOpensByEnterAndItsStaleFileIsNotMarkedTransmitted)
{
    folder.addDelivered("delivered/problemi.html");
    TransmissionData::setEnte();
    PrimaEsecuzione = false;
    ProvaUpdate = dayNumber(QDate::currentDate());
    const qint64 d = TransmissionData::addDenuncia(*data, 2024, 1);
    sql().exec("UPDATE DENUNCE SET DESCRIZIONE = 'Comunicazione n. 1 / 2024'");
    const qint64 rossi = TransmissionData::addPerson(*data, "ROSSI", "MARIO", "M", QDate(1971, 3, 5), TransmissionData::roma(*data));
    const qint64 first = TransmissionData::addRichiesta(*data, d, rossi, "01", "123");
    TransmissionData::addRichiesta(*data, d,
                                   TransmissionData::addCompany(*data, "01234567897", "BAR \"SPORT\"; SNC", TransmissionData::roma(*data)),
                                   "02", "45");
    TransmissionData::select(*data, d);
    ASSERT_TRUE(CreateTransmissionFile(*dm, Communication::read(data->Database1, d), first, ui())) << sui.texts().join(" | ").toStdString();
    TransmissionData::addRichiesta(*data, d, rossi, "03", "678"); // after the file was written
    sui.clear();

    auto owned = std::make_unique<Tfrmmain>();
    Tfrmmain &window = *owned;
    window.setStartupWait(0);
    window.show();
    ASSERT_TRUE(backIn(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.pagine->currentIndex() == 0; }, 2000));
    press(Qt::Key_Tab, Qt::ControlModifier); // to "Trasmissione dati": the list has the focus
    ASSERT_EQ(focused(), window.listadenunce) << describe(focused()).toStdString();
    EXPECT_TRUE(window.listModel->index(0, 2).data().toString().endsWith("File non aggiornato"));

    QTemporaryDir out;
    const QString csv = out.filePath("richieste.csv");
    bool done = false;
    onModal<TdlgDenunce>(
        [&](TdlgDenunce *w) {
            EXPECT_EQ(focused(), w->grid());
            EXPECT_EQ(child<QLabel>(w, "lblStatoFile")->text(), "File non aggiornato");

            sui.clear();
            EXPECT_TRUE(tabTo(child(w, "bTrasmessa")));
            press(Qt::Key_Return);
            ASSERT_EQ(sui.texts("message").size(), 1) << sui.texts().join(" | ").toStdString();
            EXPECT_TRUE(sui.texts("message").first().startsWith("File non aggiornato"));
            EXPECT_TRUE(sui.texts("question").isEmpty());

            sui.clear();
            sui.fileNames.enqueue(csv);
            EXPECT_TRUE(tabTo(child(w, "bEsporta")));
            press(Qt::Key_Return);
            EXPECT_EQ(sui.texts("message"), QStringList{"Richieste esportate: 3\rFile: " + QDir::toNativeSeparators(csv)});
            // The chooser proposed the communication's own name, which a file can bear, as a workbook; the
            // clerk chose a CSV name, which stays.
            EXPECT_TRUE(
                sui.texts("save").value(0).endsWith("/Comunicazione n. 1 - 2024.xlsx|Cartella di lavoro Excel (*.xlsx);;File CSV (*.csv)"))
                << sui.texts().join(" | ").toStdString();
            ASSERT_TRUE(backIn(w));
            press(Qt::Key_Escape);
            expectClosed(w, sui);
            done = true;
        },
        "comunicazione");
    press(Qt::Key_Return);
    ASSERT_TRUE(done);
    EXPECT_EQ(data->Database1.connection().scalar("SELECT STATO FROM DENUNCE").toString(), "C");
    EXPECT_TRUE(mouse.presses.isEmpty()) << mouse.presses.join(", ").toStdString();

    // The export read back: a header, the three requests with their applicants, as the window shows them.
    const QList<CsvReader::Record> records = CsvReader::readFile(csv);
    QStringList lines;
    for (const CsvReader::Record &r : records)
        lines << r.fields.join('|');
    EXPECT_EQ(lines, QStringList({"Codice|Numero|Cognome|Nome|Azienda/Ditta", "01|123|ROSSI|MARIO|", "02|45|||BAR \"SPORT\"; SNC",
                                  "03|678|ROSSI|MARIO|"}));
    QFile raw(csv);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().startsWith("\xEF\xBB\xBF"
                                         "Codice;Numero;Cognome;Nome;Azienda/Ditta\r\n"));
    sui.answers.enqueue(true);
    owned.reset();
}

// A clerk's second day, by keyboard alone: one applicant found among a few thousand by typing and
// opened by Enter; TORINO typed in "Nato a" is today's Torino and gives its code; a wrong codice
// fiscale and a partita IVA of ten digits are asked about before saving; in a request, "123/2025" is
// refused as it is typed and an end before the start is refused at saving.
TEST_F(KeyboardRoad, ApplicantsFoundByTypingAndMistakesCaughtWhereTheyAreTyped)
{
    const int year = QDate::currentDate().year() - 1;
    DemoRegister::Result demo;
    ASSERT_TRUE(DemoRegister::generate(*dm, {3000, 0, year, 7}, &demo));
    sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, PERS_SESSO) "
               "VALUES ('P', 'QGLNLM70A01H501U', 'QUAGLIOTTI', 'ANSELMO', 'M')");
    dm->ttRICHIEDENTI->refresh();
    const QString verdiCf = ComputeCodiceFiscale("VERDI", "GIUSEPPE", "M", "02/02/60", "L219");
    QString wrongCf = verdiCf;
    wrongCf[15] = verdiCf.at(15) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    TfrmRichPers reg;
    reg.show();
    reg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&reg));
    // The window opens on its list; typing there searches, Enter opens the one found.
    EXPECT_EQ(focused(), reg.grid());
    type("quagl");
    EXPECT_EQ(focused(), child(&reg, "eTrova"));
    ASSERT_EQ(reg.grid()->model()->rowCount(), 1);
    bool opened = false;
    onModal<TdlgRichPers>(
        [&](TdlgRichPers *d) {
            EXPECT_EQ(child<QLineEdit>(d, "eCognome")->text(), "QUAGLIOTTI");
            opened = true;
            press(Qt::Key_Escape);
        },
        "persona trovata");
    press(Qt::Key_Return);
    EXPECT_TRUE(opened);

    // A new person born in TORINO: the code computed is Torino's, L219; a wrong check character typed
    // over it is asked about, "No" keeps the dialog open on the code.
    ASSERT_TRUE(backIn(&reg));
    onModal<TdlgSelTipoRich>(
        [&](TdlgSelTipoRich *picker) {
            EXPECT_TRUE(tabTo(child(picker, "bPersonaFisica")));
            press(Qt::Key_Return);
        },
        "tipo di richiedente");
    bool personDone = false;
    onModal<TdlgRichPers>(
        [&](TdlgRichPers *d) {
            type("verdi");
            press(Qt::Key_Return);
            type("giuseppe");
            press(Qt::Key_Return);
            type("torino");
            listStaysUnder(d);
            press(Qt::Key_Tab);
            EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == child(d, "eDataNascita"); }, 2000)) << describe(focused()).toStdString();
            EXPECT_EQ(child<QLineEdit>(d, "eBelfiore")->text(), "L219");
            EXPECT_EQ(child<QLineEdit>(d, "eProv")->text(), "TO");
            type("02021960");
            press(Qt::Key_Return);
            press(Qt::Key_M);
            EXPECT_TRUE(tabTo(child(d, "bCalcolaCF")));
            press(Qt::Key_Return);
            EXPECT_EQ(child<QLineEdit>(d, "eCodFis")->text(), verdiCf);
            press(Qt::Key_Tab, Qt::ShiftModifier); // back to the code
            EXPECT_EQ(focused(), child(d, "eCodFis"));
            child<QLineEdit>(d, "eCodFis")->selectAll();
            type(wrongCf);
            sui.answers.enqueue(false);
            press(Qt::Key_Return); // on to "Salva"
            press(Qt::Key_Return);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(
                sui.lastText(),
                QString::fromUtf8("Il codice fiscale %1 non è valido: carattere di controllo errato. Salvare comunque?").arg(wrongCf));
            EXPECT_EQ(focused(), child(d, "eCodFis"));
            type(verdiCf); // over the selected code
            press(Qt::Key_S, Qt::ControlModifier);
            personDone = !d->isVisible();
            expectClosed(d, sui);
        },
        "persona fisica");
    EXPECT_TRUE(tabTo(child(&reg, "bNuovo")));
    press(Qt::Key_Return);
    EXPECT_TRUE(personDone);
    EXPECT_EQ(sql().scalar("SELECT PERS_CF FROM RICHIEDENTI WHERE PERS_COGNOME = 'VERDI' AND PERS_NOME = 'GIUSEPPE'").toString(), verdiCf);

    // A company whose partita IVA has ten digits: asked about, "No", mended, saved.
    ASSERT_TRUE(backIn(&reg));
    onModal<TdlgSelTipoRich>(
        [&](TdlgSelTipoRich *picker) {
            EXPECT_TRUE(tabTo(child(picker, "bPersonaNonFisica")));
            press(Qt::Key_Return);
        },
        "tipo di richiedente");
    bool companyDone = false;
    onModal<TdlgRichAz>(
        [&](TdlgRichAz *d) {
            type("0123456789");
            press(Qt::Key_Return);
            type("ferramenta sud srl");
            sui.answers.enqueue(false);
            press(Qt::Key_F10);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(sui.lastText(),
                      QString::fromUtf8("La partita IVA 0123456789 non è valida: deve essere di 11 cifre. Salvare comunque?"));
            EXPECT_EQ(focused(), child(d, "ePIva"));
            type("01234567897");
            press(Qt::Key_F10);
            companyDone = !d->isVisible();
            expectClosed(d, sui);
        },
        "persona non fisica");
    EXPECT_TRUE(tabTo(child(&reg, "bNuovo")));
    press(Qt::Key_Return);
    EXPECT_TRUE(companyDone);
    ASSERT_TRUE(backIn(&reg));
    press(Qt::Key_Escape);
    expectClosed(&reg, sui);

    // A request: the number refuses "/" by name beside it, an end before the start is refused at saving.
    ASSERT_TRUE(dm->ttDENUNCE->moveToKey(demo.idDenuncia));
    TdlgDenunce w;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    bool requestDone = false;
    onModal<TdlgRichiesta>(
        [&](TdlgRichiesta *d) {
            // "Seleziona da Elenco" comes right after the code box; its list finds by typing, Enter
            // chooses, and the focus goes on to the provision.
            onModal<TdlgSeleziona>(
                [&](TdlgSeleziona *list) {
                    type("quagl");
                    press(Qt::Key_Return);
                    expectClosed(list, sui);
                },
                "selezione");
            press(Qt::Key_Tab);
            EXPECT_EQ(focused(), child(d, "bSelezionaElenco"));
            press(Qt::Key_Return);
            ASSERT_TRUE(backIn(d));
            EXPECT_EQ(child<QLineEdit>(d, "dbCognome")->text(), "QUAGLIOTTI");
            EXPECT_EQ(focused(), child(d, "cbCodice")) << describe(focused()).toStdString();
            type("03");
            EXPECT_EQ(dm->ttRICHIESTE->text("CODICE"), "03");
            press(Qt::Key_Return);
            sui.clear();
            type("123/2025");
            EXPECT_TRUE(sui.texts().isEmpty()) << sui.texts().join(" | ").toStdString(); // no box: a word beside the field
            EXPECT_EQ(child<QLabel>(d, "lblNumeroNota")->text(),
                      QString::fromUtf8("Il numero può contenere solo cifre: \"/\" non è ammesso."));
            EXPECT_EQ(dm->ttRICHIESTE->text("NUMERO"), "1232025");
            press(Qt::Key_Return);
            type("01032025");
            press(Qt::Key_Return);
            type("01012025");
            press(Qt::Key_Return);
            EXPECT_EQ(focused(), child(d, "bSalvaEdEsci"));
            press(Qt::Key_Return);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(sui.lastText(), "I seguenti campi sono stati omessi o sono errati:\rData fine: precede la data inizio\r");
            sui.answers.enqueue(true); // leave without saving
            press(Qt::Key_Escape);
            requestDone = !d->isVisible();
            expectClosed(d, sui);
        },
        "richiesta");
    EXPECT_TRUE(tabTo(child(&w, "bNuovaRich")));
    press(Qt::Key_Return);
    EXPECT_TRUE(requestDone);
    EXPECT_EQ(sql().scalar("SELECT count(*) FROM RICHIESTE").toInt(), 0);
    w.close();
    EXPECT_TRUE(mouse.presses.isEmpty()) << mouse.presses.join(", ").toStdString();
}

// A clerk's third day, by keyboard alone: VERDI GIUSEPPE's code typed for ROSSI MARIO is asked about
// twice ("No" the default each time, the focus back on the code) and VERDI is opened instead; a date that
// does not exist keeps its digits and is named; the number keeps every digit typed after a refused key;
// after a communication's window the focus is back on its row of the list, where Enter opens it again.
TEST_F(KeyboardRoad, OneCodeOnePersonDatesAndNumbersAsTypedAndBackToTheList)
{
    TransmissionData::setEnte();
    PrimaEsecuzione = false;
    ProvaUpdate = dayNumber(QDate::currentDate());
    const qint64 torino = sql().scalar("SELECT ID FROM COMUNI WHERE NOME = 'TORINO' AND PROV = 'TO'").toLongLong();
    const QString verdiCf = ComputeCodiceFiscale("VERDI", "GIUSEPPE", "M", "02/02/60", "L219");
    const qint64 verdi = TransmissionData::addPerson(*data, "VERDI", "GIUSEPPE", "M", QDate(1960, 2, 2), torino);
    sql().exec("UPDATE RICHIEDENTI SET PERS_CF = ? WHERE ID_RICHIEDENTE = ?", {verdiCf, verdi});
    const int year = QDate::currentDate().year() - 1;
    const qint64 d = TransmissionData::addDenuncia(*data, year, 1);
    sql().exec("UPDATE DENUNCE SET DESCRIZIONE = ?", {QStringLiteral("Comunicazione n. 1 / %1").arg(year)});
    dm->ttRICHIEDENTI->refresh();
    dm->ttDENUNCE->refresh();

    TfrmRichPers reg;
    reg.show();
    reg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&reg));
    onModal<TdlgSelTipoRich>(
        [&](TdlgSelTipoRich *picker) {
            EXPECT_TRUE(tabTo(child(picker, "bPersonaFisica")));
            press(Qt::Key_Return);
        },
        "tipo");
    bool verdiOpened = false;
    onModal<TdlgRichPers>(
        [&](TdlgRichPers *dlg) {
            type("rossi");
            press(Qt::Key_Return);
            type("mario");
            EXPECT_TRUE(tabTo(child(dlg, "eDataNascita")));
            // A date that does not exist: every digit stays, and it is named as typed.
            type("31021975");
            press(Qt::Key_Return);
            EXPECT_EQ(child<QLineEdit>(dlg, "eDataNascita")->displayText(), "31/02/1975");
            EXPECT_TRUE(QTest::qWaitFor([&] { return !sui.texts("box").isEmpty(); }, 2000));
            EXPECT_EQ(sui.texts("box").value(0),
                      QString::fromUtf8("La data 31/02/1975 non esiste: correggerla, oppure cancellarla per non indicare alcuna data."));
            EXPECT_EQ(focused(), child(dlg, "eDataNascita"));
            press(Qt::Key_Home);
            type("15031975");
            press(Qt::Key_Return);
            press(Qt::Key_M);
            EXPECT_TRUE(tabTo(child(dlg, "eCodFis")));
            type(verdiCf);
            sui.clear();
            // The code tells of another birth: asked, "No" back to the code.
            sui.answers.enqueue(false);
            press(Qt::Key_S, Qt::ControlModifier);
            ASSERT_EQ(sui.texts("question").size(), 1) << sui.texts().join(" | ").toStdString();
            EXPECT_EQ(sui.shown.last().text,
                      QString::fromUtf8(
                          "Il codice fiscale indica nascita il 02/02/60: non corrisponde ai dati della persona. Salvare comunque?"));
            EXPECT_TRUE(sui.shown.last().defaultNo);
            EXPECT_EQ(focused(), child(dlg, "eCodFis"));
            // "Sì" to that: then the code is VERDI's, asked with "No" the default; "No", and "No" to
            // opening him, is back on the code.
            sui.clear();
            sui.answers << true << false << false;
            press(Qt::Key_S, Qt::ControlModifier);
            ASSERT_EQ(sui.texts("question").size(), 3) << sui.texts().join(" | ").toStdString();
            EXPECT_TRUE(
                sui.shown[1].text.startsWith(QString::fromUtf8("Il codice fiscale %1 è già in archivio per VERDI GIUSEPPE:").arg(verdiCf)));
            EXPECT_TRUE(sui.shown[1].text.endsWith("Salvare comunque?"));
            EXPECT_TRUE(sui.shown[1].defaultNo);
            EXPECT_EQ(sui.shown[2].text, "Aprire VERDI GIUSEPPE al posto di questo richiedente, che non viene salvato?");
            EXPECT_EQ(focused(), child(dlg, "eCodFis"));
            EXPECT_TRUE(dlg->isVisible());
            // Then opened instead: VERDI's own dialog follows this one.
            auto *poll = new QTimer(qApp);
            QObject::connect(poll, &QTimer::timeout, poll, [poll, &verdiOpened] {
                auto *other = qobject_cast<TdlgRichPers *>(QApplication::activeModalWidget());
                auto *cognome = other ? other->findChild<QLineEdit *>("eCognome") : nullptr;
                if (!cognome || cognome->text() != "VERDI")
                    return;
                poll->stop();
                poll->deleteLater();
                verdiOpened = true;
                other->activateWindow();
                (void)QTest::qWaitForWindowActive(other);
                other->reject();
            });
            poll->start(5);
            QTimer::singleShot(20000, poll, [poll] { poll->deleteLater(); });
            sui.answers << true << false << true;
            press(Qt::Key_S, Qt::ControlModifier);
        },
        "persona");
    EXPECT_TRUE(tabTo(child(&reg, "bNuovo")));
    press(Qt::Key_Return);
    EXPECT_TRUE(verdiOpened);
    EXPECT_EQ(sql().scalar("SELECT count(*) FROM RICHIEDENTI").toInt(), 1);
    ASSERT_TRUE(backIn(&reg));
    EXPECT_EQ(reg.model()->keyAt(reg.grid()->currentIndex().row()), verdi);
    // "Elimina" names him.
    sui.clear();
    sui.answers.enqueue(false);
    EXPECT_TRUE(tabTo(child(&reg, "bElimina")));
    press(Qt::Key_Return);
    EXPECT_EQ(sui.texts("question"), QStringList{QStringLiteral("Eliminare VERDI GIUSEPPE (%1)?").arg(verdiCf)});
    press(Qt::Key_Escape);
    expectClosed(&reg, sui);

    // The main window: Enter on the list opens the communication; its request keeps every digit of
    // the number typed after a refused key, without a box.
    auto owned = std::make_unique<Tfrmmain>();
    Tfrmmain &window = *owned;
    window.setStartupWait(0);
    window.show();
    ASSERT_TRUE(backIn(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.pagine->currentIndex() == 0; }, 2000));
    press(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(focused(), window.listadenunce);
    bool done = false;
    onModal<TdlgDenunce>(
        [&](TdlgDenunce *w) {
            onModal<TdlgRichiesta>(
                [&](TdlgRichiesta *r) {
                    type(verdiCf);
                    press(Qt::Key_Return);
                    press(Qt::Key_Down);
                    press(Qt::Key_Return);
                    sui.clear();
                    type("12A-34 b5");
                    EXPECT_EQ(child<QLineEdit>(r, "eNumero")->text(), "12345");
                    EXPECT_FALSE(child<QLabel>(r, "lblNumeroNota")->text().isEmpty());
                    EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join(" | ").toStdString();
                    press(Qt::Key_Return);
                    type("0101" + QString::number(year));
                    press(Qt::Key_Return);
                    type("3112" + QString::number(year));
                    press(Qt::Key_S, Qt::ControlModifier);
                    expectClosed(r, sui);
                },
                "richiesta");
            EXPECT_TRUE(tabTo(child(w, "bNuovaRich")));
            press(Qt::Key_Return);
            ASSERT_TRUE(backIn(w));
            press(Qt::Key_Escape);
            expectClosed(w, sui);
            done = true;
        },
        "comunicazione");
    press(Qt::Key_Return);
    ASSERT_TRUE(done);
    EXPECT_EQ(sql().scalar("SELECT NUMERO FROM RICHIESTE").toString(), "12345");
    // Back on the list, on the row it came from and selected: what the window gets when it is active
    // again (a window system gives it back by itself).
    EXPECT_EQ(window.focusWidget(), window.listadenunce) << describe(window.focusWidget()).toStdString();
    const int row = window.listadenunce->currentIndex().row();
    EXPECT_EQ(window.listModel->keyAt(row), d);
    EXPECT_TRUE(window.listadenunce->selectionModel()->isRowSelected(row));
    EXPECT_TRUE(sui.unexpected.isEmpty()) << sui.unexpected.join(" | ").toStdString();
    EXPECT_TRUE(mouse.presses.isEmpty()) << mouse.presses.join(", ").toStdString();
    sui.answers.enqueue(true);
    owned.reset();
}
