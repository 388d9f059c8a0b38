/*
 * Drives the applicant register window and its dialogs with simulated keys and clicks, then checks
 * the database, the RICHIEDENTI cursor and the grid. Each fixture test opens data through
 * OpenFolderTest and keeps that cursor in t; person() inserts rows by SQL and refreshes it.
 * Because the dialogs are modal, a test queues each dialog step with onModal before the click that
 * opens it. A timer then polls for the active modal widget of the expected class and runs the step
 * inside that dialog's own event loop. sui records the messages shown and hands out queued answers
 * to confirmations.
 */
#include "applicants/RegisterModel.h"
#include "applicants/gui/ApplicantEditing.h"
#include "applicants/gui/ApplicantFindBox.h"
#include "applicants/gui/DateLineEdit.h"
#include "applicants/gui/MunicipalityCombo.h"
#include "applicants/gui/RegisterAction.h"
#include "applicants/gui/TdlgRichAz.h"
#include "applicants/gui/TdlgRichPers.h"
#include "applicants/gui/TdlgSelTipoRich.h"
#include "applicants/gui/TfrmRichPers.h"
#include "communications/gui/CopyPrintActions.h"
#include "data/Tdm.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Runs the step on the modal dialog of class T as soon as it is shown (gives up after a few seconds).
template <typename T>
void onModal(std::function<void(T *)> step)
{
    // Parented to qApp so the timer outlives this function's scope; it deletes itself once it
    // stops.
    auto *timer = new QTimer(qApp);
    // The lambda is copied into the connection and is not mutable, so the tick count lives in a
    // shared int. At 5 ms a tick, 600 ticks is about three seconds.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step, tries] {
        auto *d = qobject_cast<T *>(QApplication::activeModalWidget());
        // Stops once a dialog of class T is visible, or after 600 ticks in any case; the step then
        // runs only if a dialog of that class is the active modal widget.
        if ((d && d->isVisible()) || ++*tries > 600) {
            timer->stop();
            timer->deleteLater();
            if (d) {
                // Focus moves only inside the active window.
                d->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(d));
                step(d);
            }
        }
    });
    // Started here and fired later, so the caller's next call, usually the click that opens the
    // dialog, can block in the modal loop while the timer keeps ticking.
    timer->start(5);
}

// Saves a picture of the widget under /tmp/shots; mkpath leaves an existing folder as it is.
void shot(QWidget *w, const QString &name)
{
    QDir().mkpath("/tmp/shots");
    w->grab().save("/tmp/shots/" + name + ".png");
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void; a missing child is reported by name and null is returned.
template <typename T = QLineEdit>
T *field(QWidget *w, const char *name)
{
    T *f = w->findChild<T *>(name);
    EXPECT_TRUE(f) << name;
    return f;
}

// A failed ASSERT here returns from click only, not from the calling test.
void click(QWidget *w, const char *name)
{
    QAbstractButton *b = w->findChild<QAbstractButton *>(name);
    ASSERT_TRUE(b) << name;
    QTest::mouseClick(b, Qt::LeftButton);
}

struct RegisterFixture : OpenFolderTest
{
    TableCursor *t = nullptr;

    // Opens the program's data and keeps the applicants cursor for the tests.
    void SetUp() override
    {
        openData();
        t = data->ttRICHIEDENTI;
    }
    // Values are bound as parameters; sex and birth date are fixed, the birth date stored as ISO
    // text. The refresh lets the cursor see a row written past it, and the new row's id is
    // returned.
    qint64 person(const QString &cf, const QString &cognome, const QString &nome)
    {
        sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, PERS_SESSO, PERS_DNASCITA) "
                   "VALUES ('P', ?, ?, ?, 'M', '1971-03-05')",
                   {cf, cognome, nome});
        const qint64 id = sql().lastInsertId();
        t->refresh();
        return id;
    }
};

} // namespace

TEST_F(RegisterFixture, NuovoPersonaFisicaThroughThePickerTheFieldsAndTheComputeButton)
{
    person("ZZZ", "VERDI", "LUCA");
    // A firm beside the person, so the grid starts with two rows.
    sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, DENOMINAZIONE) VALUES ('A', '12345678903', 'ACME SRL')");
    t->refresh();
    TfrmRichPers::printHandler() = &CopyPrintActions::stampaRichiedenti; // as the program wires it at start-up
    TfrmRichPers w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.windowTitle(), "Anagrafica Richiedenti");
    EXPECT_EQ(w.findChild<QTabWidget *>()->tabText(0), "Dati dei richiedenti");
    QTableView *grid = w.grid();
    ASSERT_EQ(grid->model()->rowCount(), 2);
    // The grid lists by code: the firm's all-digit code sorts before "ZZZ", and a firm's name
    // shows in column 3.
    EXPECT_EQ(grid->model()->index(0, 3).data().toString(), "ACME SRL");
    EXPECT_EQ(field<QPushButton>(&w, "bModifica")->text(), "&Modifica ");
    EXPECT_TRUE(field<QPushButton>(&w, "bStampa")->isEnabled()); // PrintRichiedenti
    shot(&w, "TfrmRichPers");

    // Both steps are queued before the click. The second timer keeps polling while the picker is
    // the active modal, and fires only once the person dialog replaces it.
    onModal<TdlgSelTipoRich>([&](TdlgSelTipoRich *picker) {
        shot(picker, "TdlgSelTipoRich");
        EXPECT_EQ(picker->windowTitle(), "Tipo di richiesta");
        click(picker, "bPersonaFisica");
    });
    onModal<TdlgRichPers>([&](TdlgRichPers *d) {
        EXPECT_EQ(d->windowTitle(), "Richiedente - Persona Fisica");
        EXPECT_EQ(d->findChild<QLabel *>("cbComuneHint")->text(), "Premere CANC per azzerare la scelta del comune");
        QLineEdit *cognome = field(d, "eCognome");
        EXPECT_TRUE(cognome->hasFocus()); // the dialog opens on its first field
        QTest::keyClicks(cognome, "rossi");
        // Letters typed in lower case are kept in upper case.
        EXPECT_EQ(cognome->text(), "ROSSI");
        QTest::keyClick(cognome, Qt::Key_Return); // Enter moves on, as Tab does
        EXPECT_TRUE(field(d, "eNome")->hasFocus());
        QTest::keyClicks(field(d, "eNome"), "maria");
        auto *comune = field<MunicipalityCombo>(d, "cbComune");
        comune->setFocus();
        QTest::keyClicks(comune->lineEdit(), "milano");
        // The keyboard goes to the list of names that opened under the field, as it does for a user.
        ASSERT_TRUE(comune->completer()->popup()->isVisible());
        QTest::keyClick(comune->completer()->popup(), Qt::Key_Return);
        EXPECT_EQ(comune->currentText(), "MILANO (MI)");
        // Choosing the municipality fills its code and province into the read-only fields.
        EXPECT_EQ(field(d, "eBelfiore")->text(), "F205");
        EXPECT_EQ(field(d, "eProv")->text(), "MI");
        auto *nascita = field<DateLineEdit>(d, "eDataNascita");
        nascita->setFocus();
        // The cursor goes to the start so the eight digits fill day, month and year in turn.
        nascita->setCursorPosition(0);
        QTest::keyClicks(nascita, "12121980");
        EXPECT_EQ(nascita->date(), QDate(1980, 12, 12));

        click(d, "bCalcolaCF"); // no sex yet: the code is emptied
        EXPECT_EQ(field(d, "eCodFis")->text(), "");
        auto *sesso = field<QComboBox>(d, "cbSesso");
        sesso->setFocus();
        QTest::keyClick(sesso, Qt::Key_F);
        EXPECT_EQ(sesso->currentText(), "Femminile");
        click(d, "bCalcolaCF");
        // Traced: RSS from ROSSI, MRA from MARIA, 80 for the year, T for December, 52 for day 12
        // plus 40 for a woman, F205 for the municipality, U as the check letter.
        EXPECT_EQ(field(d, "eCodFis")->text(), "RSSMRA80T52F205U");
        shot(d, "TdlgRichPers");
        click(d, "bSalva");
    });
    // The click returns only after both modal dialogs have closed.
    click(&w, "bNuovo");
    // No message at all was shown along the whole flow; the joined texts explain a failure.
    EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join(" | ").toStdString();

    ASSERT_EQ(sql().scalar("SELECT count(*) FROM RICHIEDENTI").toInt(), 3);
    Statement s(sql(), "SELECT TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, PERS_SESSO, PERS_DNASCITA, BELFIORE, PROV "
                       "FROM RICHIEDENTI WHERE PERS_COGNOME = 'ROSSI'");
    ASSERT_TRUE(s.step());
    QStringList stored;
    // One string for each of the eight selected columns.
    for (int i = 0; i < 8; ++i)
        stored << s.value(i).toString();
    EXPECT_EQ(stored, QStringList({"P", "RSSMRA80T52F205U", "ROSSI", "MARIA", "F", "1980-12-12", "F205", "MI"}));
    // The list shows it, current, in its place by code.
    EXPECT_EQ(grid->model()->rowCount(), 3);
    // By code, 12345678903 < RSSMRA80T52F205U < ZZZ, so the new row is row 1 and becomes current.
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(grid->model()->index(1, 0).data().toString(), "RSSMRA80T52F205U");
    EXPECT_EQ(t->text("PERS_CF"), "RSSMRA80T52F205U");
}

TEST_F(RegisterFixture, NuovoPersonaNonFisicaIsCheckedAndDelClearsOnlyTheMunicipality)
{
    TfrmRichPers w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_FALSE(field<QPushButton>(&w, "bModifica")->isEnabled()); // empty register

    onModal<TdlgSelTipoRich>([](TdlgSelTipoRich *picker) { click(picker, "bPersonaNonFisica"); });
    onModal<TdlgRichAz>([&](TdlgRichAz *d) {
        EXPECT_EQ(d->windowTitle(), "Richiedente - Persona non Fisica");
        EXPECT_EQ(d->findChild<QTabWidget *>()->tabText(0), "Dati del soggetto");
        click(d, "bSalva");
        // Saving with no name shows one message, its lines ended by carriage returns, and the
        // dialog stays open.
        EXPECT_EQ(sui.texts("message"), QStringList({"Sono stati rilevati i seguenti problemi:\rDenominazione - campo obbligatorio\r"}));
        EXPECT_TRUE(d->isVisible()); // stays open with what was typed
        QTest::keyClicks(field(d, "ePIva"), "12345678903");
        QTest::keyClicks(field(d, "eDenominazione"), "acme s.r.l.");
        EXPECT_EQ(field(d, "eDenominazione")->text(), "ACME S.R.L.");
        auto *sede = field<MunicipalityCombo>(d, "cbComuneSede");
        sede->setFocus();
        QTest::keyClicks(sede->lineEdit(), "roma (");
        ASSERT_TRUE(sede->completer()->popup()->isVisible());
        QTest::keyClick(sede->completer()->popup(), Qt::Key_Tab); // leaving the field takes the first match
        EXPECT_TRUE(field(d, "eProvSede")->hasFocus());
        EXPECT_EQ(sede->currentText(), "ROMA (RM)");
        // The chosen id is the COMUNI row with that name and code.
        EXPECT_EQ(sede->currentId(), sql().scalar("SELECT ID FROM COMUNI WHERE CODICE = 'H501' AND NOME = 'ROMA'").toLongLong());
        EXPECT_EQ(field(d, "eProvSede")->text(), "RM");
        shot(d, "TdlgRichAz");
        sede->showPopup();
        shot(sede->view()->window(), "TdlgRichAz_comuni");
        sede->hidePopup();
        sede->setFocus();
        // Delete clears only the municipality; the code and province typed from it stay and are
        // saved.
        QTest::keyClick(sede->lineEdit(), Qt::Key_Delete);
        EXPECT_EQ(sede->currentText(), "");
        EXPECT_EQ(field(d, "eBelfiore")->text(), "H501");
        click(d, "bSalva");
    });
    click(&w, "bNuovo");
    // In SQLite, || gives NULL if any part is NULL, so this one string shows that none of the five
    // columns was left empty.
    Statement s(sql(), "SELECT TIPO_RICHIEDENTE || ' ' || PERS_CF || ' ' || DENOMINAZIONE || ' ' || BELFIORE || ' ' || PROV_SEDE, "
                       "ID_COMUNE_SEDE FROM RICHIEDENTI");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.value(0).toString(), "A 12345678903 ACME S.R.L. H501 RM");
    // The cleared municipality is stored as NULL.
    EXPECT_TRUE(s.value(1).isNull());
    // With one row present, Modifica is now on.
    EXPECT_TRUE(field<QPushButton>(&w, "bModifica")->isEnabled());
}

TEST_F(RegisterFixture, ModificaAnnullaAndEliminaOfAUsedApplicant)
{
    const qint64 rossi = person("RSSMRA71C05H501X", "ROSSI", "MARIO");
    // A request that uses the applicant makes deletion refused later on.
    sql().exec("INSERT INTO RICHIESTE (ID_DENUNCIA, ID_RICHIEDENTE) VALUES (1, ?)", {rossi});
    TfrmRichPers w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    // Queued before the double click that opens the dialog on the current row.
    onModal<TdlgRichPers>([&](TdlgRichPers *d) {
        EXPECT_EQ(field(d, "eCognome")->text(), "ROSSI");
        EXPECT_EQ(field<DateLineEdit>(d, "eDataNascita")->date(), QDate(1971, 3, 5));
        EXPECT_EQ(field<QComboBox>(d, "cbSesso")->currentText(), "Maschile");
        QTest::keyClicks(field(d, "eCognome"), "XYZ");
        // Typing into the dialog puts the cursor in Edit state.
        EXPECT_EQ(dm->ttRICHIEDENTI->state(), TableCursor::State::Edit);
        // The dialog is parented to the window rather than opened as a top-level window.
        EXPECT_FALSE(QApplication::activeModalWidget()->parentWidget() == nullptr);
        // Annulla drops the typed "XYZ", as the checks after the double click show.
        click(d, "bAnnulla");
    });
    QTableView *grid = w.grid();
    const QRect r = grid->visualRect(grid->model()->index(0, 1));
    // The first click selects the row; the double click opens it.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    EXPECT_EQ(sql().scalar("SELECT PERS_COGNOME FROM RICHIEDENTI").toString(), "ROSSI");
    EXPECT_EQ(t->state(), TableCursor::State::Browse);

    // "Nuovo" and "Modifica " are off while a row is being edited.
    t->edit();
    EXPECT_FALSE(field<QPushButton>(&w, "bNuovo")->isEnabled());
    EXPECT_FALSE(field<QPushButton>(&w, "bModifica")->isEnabled());
    t->cancel();
    EXPECT_TRUE(field<QPushButton>(&w, "bNuovo")->isEnabled());

    // Yes to the confirmation; the refusal comes after it because a request uses the row.
    sui.answers << true;
    click(&w, "bElimina");
    EXPECT_EQ(sui.lastText(), "Impossibile eliminare il richiedente selezionato\rperchè utilizzato nell'archivio delle richieste.");
    EXPECT_EQ(grid->model()->rowCount(), 1);

    // An applicant no request uses goes; the list keeps its place.
    const qint64 bianchi = person("BNCNNA80A41H501Z", "BIANCHI", "ANNA");
    const qint64 verdi = person("VRDLCU80A01H501Z", "VERDI", "LUCA");
    ASSERT_EQ(grid->model()->rowCount(), 1); // rows added by SQL show at the next reload
    // Reload makes the two SQL rows appear, in code order BIANCHI, ROSSI, VERDI.
    static_cast<RegisterModel *>(grid->model())->reload();
    ASSERT_EQ(grid->model()->rowCount(), 3);
    // Row 0 is BIANCHI, and selecting it moves the cursor there.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(grid->model()->index(0, 1)).center());
    EXPECT_EQ(t->key(), bianchi);
    sui.answers << true;
    click(&w, "bElimina");
    // After the delete, row 0 stays current, now ROSSI, not VERDI.
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(t->key(), rossi);
    EXPECT_NE(t->key(), verdi);
}

TEST_F(RegisterFixture, InsertRichiedenteOpensTheDialogOfTheCodeWithTheCodeFilledIn)
{
    // Sixteen characters open the person dialog with the code filled in; Annulla makes the call
    // return false.
    onModal<TdlgRichPers>([](TdlgRichPers *d) {
        EXPECT_EQ(field(d, "eCodFis")->text(), "RSSMRA80T52F205U");
        click(d, "bAnnulla");
    });
    EXPECT_FALSE(ApplicantEditing::InsertRichiedente(nullptr, "RSSMRA80T52F205U"));
    // Eleven digits open the firm dialog with the VAT field filled in; Salva makes the call return
    // true and leaves the cursor on the new row.
    onModal<TdlgRichAz>([](TdlgRichAz *d) {
        EXPECT_EQ(field(d, "ePIva")->text(), "12345678903");
        QTest::keyClicks(field(d, "eDenominazione"), "DITTA");
        click(d, "bSalva");
    });
    EXPECT_TRUE(ApplicantEditing::InsertRichiedente(nullptr, "12345678903"));
    EXPECT_EQ(t->text("DENOMINAZIONE"), "DITTA");
    EXPECT_EQ(sql().scalar("SELECT count(*) FROM RICHIEDENTI").toInt(), 1);
}

TEST(DateLineEdit, KeepsEveryDigitAsTypedAndSaysWhatIsWrongWithTheDate)
{
    DateLineEdit e;
    e.show();
    // Keys typed, text shown, date expected (invalid when none) and the problem text expected.
    struct Case
    {
        const char *typed;
        const char *shown;
        QDate date;
        const char *problem;
    } cases[] = {
        {"05031971", "05/03/1971", QDate(1971, 3, 5), ""},
        {"31022025", "31/02/2025", QDate(), "31/02/2025 non esiste"}, // no 31 February, no digit dropped
        {"45012020", "45/01/2020", QDate(), "45/01/2020 non esiste"},
        {"12132020", "12/13/2020", QDate(), "12/13/2020 non esiste"},
        {"29022021", "29/02/2021", QDate(), "29/02/2021 non esiste"}, // 2021 has no 29 February
        {"29022024", "29/02/2024", QDate(2024, 2, 29), ""},
        {"1203", "12/03/____", QDate(), "12/03/____ non è completa"},
        {"0a1b01c2000", "01/01/2000", QDate(2000, 1, 1), ""}, // letters have no place
    };
    for (const Case &c : cases) {
        // An invalid date empties the field, so each case starts from a clear mask.
        e.setDate(QDate());
        e.setCursorPosition(0);
        QTest::keyClicks(&e, c.typed);
        EXPECT_EQ(e.displayText(), c.shown) << c.typed;
        EXPECT_EQ(e.date(), c.date) << c.typed;
        EXPECT_EQ(e.problem(), QString::fromUtf8(c.problem)) << c.typed;
    }
    // Emptying the field is no date: date() invalid, stored as NULL by the dialogs.
    e.setDate(QDate(2000, 1, 1));
    // Selecting all and pressing Backspace leaves the field blank.
    e.selectAll();
    QTest::keyClick(&e, Qt::Key_Backspace);
    EXPECT_FALSE(e.date().isValid());
    EXPECT_EQ(e.problem(), "");
}

TEST_F(RegisterFixture, TheFindBoxListsNamesThenCodesFoundByTheirStartAndEnterOpensTheRow)
{
    // Six applicants whose names and codes overlap in their first letters.
    person("RSSMRA71C05H501Z", "ROSSI", "MARIO");
    person("RSOLGU80A01F205X", "ROSA", "LUIGI");
    person("RRGPLA75B02L219Y", "ARRIGO", "PAOLA");
    person("BNCGNN60C03H501W", "BIANCHI", "GIANNI");
    sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, DENOMINAZIONE) VALUES ('A', '01234567897', 'RSS SNC')");
    sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, DENOMINAZIONE) VALUES ('A', '01299999999', 'ROSTICCERIA')");
    t->refresh();
    TfrmRichPers w;
    w.show();
    const struct
    {
        const char *typed;
        // Empty text lists the whole register by code, like the grid.
        QStringList found; // "Codice Fiscale|Cognome|Persona non fisica", in the list's order
    } cases[] = {
        {"",
         {"01234567897||RSS SNC", "01299999999||ROSTICCERIA", "BNCGNN60C03H501W|BIANCHI|", "RRGPLA75B02L219Y|ARRIGO|",
          "RSOLGU80A01F205X|ROSA|", "RSSMRA71C05H501Z|ROSSI|"}},
        // Names by name, then codes that start so whose name does not, by code; never twice.
        {"ros", {"RSOLGU80A01F205X|ROSA|", "RSSMRA71C05H501Z|ROSSI|", "01299999999||ROSTICCERIA"}},
        {"r",
         {"RSOLGU80A01F205X|ROSA|", "RSSMRA71C05H501Z|ROSSI|", "01299999999||ROSTICCERIA", "01234567897||RSS SNC",
          "RRGPLA75B02L219Y|ARRIGO|"}},
        {"rss", {"01234567897||RSS SNC", "RSSMRA71C05H501Z|ROSSI|"}},
        {"rossi m", {"RSSMRA71C05H501Z|ROSSI|"}},
        {"012", {"01234567897||RSS SNC", "01299999999||ROSTICCERIA"}},
        {"rrgpla75", {"RRGPLA75B02L219Y|ARRIGO|"}},
        {"ros%", {}}, // a plain prefix: no wildcards
        {"verdi", {}},
    };
    QTableView *grid = w.grid();
    for (const auto &c : cases) {
        // Each case starts from an empty box.
        w.findBox()->clear();
        QTest::keyClicks(w.findBox(), c.typed);
        QStringList shown;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            shown << QStringList{grid->model()->index(row, 0).data().toString(), grid->model()->index(row, 1).data().toString(),
                                 grid->model()->index(row, 3).data().toString()}
                         .join('|');
        EXPECT_EQ(shown, c.found) << c.typed;
        // The model's filter holds the typed text in upper case.
        EXPECT_EQ(w.model()->filter(), QString(c.typed).toUpper());
        // The arrow on "Codice Fiscale" only while the whole register is listed in that order.
        EXPECT_EQ(grid->horizontalHeader()->isSortIndicatorShown(), QString(c.typed).isEmpty()) << c.typed;
    }
    // Enter in the box opens the applicant found, whose dialog shows it.
    w.findBox()->clear();
    // "arr" leaves ARRIGO alone, by name.
    QTest::keyClicks(w.findBox(), "arr");
    bool opened = false;
    onModal<TdlgRichPers>([&](TdlgRichPers *d) {
        EXPECT_EQ(field(d, "eCognome")->text(), "ARRIGO");
        opened = true;
        click(d, "bAnnulla");
    });
    // Enter opens the one row found.
    QTest::keyClick(w.findBox(), Qt::Key_Return);
    EXPECT_TRUE(opened);
    // "Elimina" takes the applicant found, not the one the whole list would stand on.
    sui.answers.enqueue(true);
    // With the box still at "ARR", the delete takes ARRIGO.
    click(&w, "bElimina");
    EXPECT_EQ(sql().scalar("SELECT count(*) FROM RICHIEDENTI WHERE PERS_COGNOME = 'ARRIGO'").toInt(), 0);
    EXPECT_EQ(sql().scalar("SELECT count(*) FROM RICHIEDENTI").toInt(), 5);
    // The filter stays, and it now matches no row.
    EXPECT_EQ(grid->model()->rowCount(), 0); // still "ARR"
}
