#include "applicants/gui/ApplicantEditing.h"
#include "applicants/gui/DateLineEdit.h"
#include "applicants/gui/MunicipalityCombo.h"
#include "applicants/gui/TdlgRichAz.h"
#include "applicants/gui/TdlgRichPers.h"
#include "applicants/gui/TdlgSelTipoRich.h"
#include "applicants/gui/TfrmRichPers.h"
#include "base/gui/EditRules.h"
#include "data/Tdm.h"
#include "tests/support/Keyboard.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Keyboard;

namespace {

struct KeyboardFixture : OpenFolderTest
{
    MouseGuard mouse;

    void SetUp() override { openData(); }
    void TearDown() override
    {
        EXPECT_TRUE(mouse.presses.isEmpty()) << mouse.presses.join(", ").toStdString();
        closeData();
    }
    int applicants() { return sql().scalar("SELECT COUNT(*) FROM RICHIEDENTI").toInt(); }
    template <typename T = QWidget>
    static T *child(QWidget *w, const char *name)
    {
        T *c = w->findChild<T *>(name);
        EXPECT_TRUE(c) << name;
        return c;
    }
};

} // namespace

TEST(AccentedCapitals, EveryLetterWindows1252HoldsInBothCasesIsUpperCased)
{
    struct Case
    {
        const char *typed, *shown;
    } cases[] = {
        {"città", "CITTÀ"},
        {"nicolò", "NICOLÒ"},
        {"àèéìòùáíóúâêîôûäëïöüãõñçåæøýþð", "ÀÈÉÌÒÙÁÍÓÚÂÊÎÔÛÄËÏÖÜÃÕÑÇÅÆØÝÞÐ"},
        {"šžœÿ", "ŠŽŒŸ"},
        {"ß µ", "ß µ"}, // no capital of their own in Windows-1252: kept
        {"d'annunzio 1/a", "D'ANNUNZIO 1/A"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(upperCaseTyped(QString::fromUtf8(c.typed)), QString::fromUtf8(c.shown)) << c.typed;

    // As typed into an upper-case field.
    QLineEdit edit;
    applyTextRules(&edit, 40, true);
    typeInto(&edit, QString::fromUtf8("nicolò di cantù"));
    EXPECT_EQ(edit.text(), QString::fromUtf8("NICOLÒ DI CANTÙ"));
}

TEST_F(KeyboardFixture, NuovoSavedByKeyboardLeavesTheFocusOnItsRowAndDeleteDefaultsToNo)
{
    sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME) VALUES ('P', 'ZZZ', 'VERDI', 'LUCA')");
    dm->ttRICHIEDENTI->refresh();
    TfrmRichPers w;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTableView *grid = w.grid();
    EXPECT_FALSE(grid->horizontalHeader()->sectionsClickable()); // the arrow stays where the list is sorted

    bool pickerDone = false, dialogDone = false;
    onModal<TdlgSelTipoRich>([&](TdlgSelTipoRich *picker) {
        EXPECT_TRUE(tabTo(child(picker, "bPersonaFisica"))) << (focused() ? focused()->objectName().toStdString() : "nessuno");
        press(Qt::Key_Return);
        pickerDone = true;
    });
    onModal<TdlgRichPers>([&](TdlgRichPers *d) {
        EXPECT_EQ(focused(), child(d, "eCognome"));
        type("rossi");
        press(Qt::Key_Return);
        type("maria");
        press(Qt::Key_Return);
        auto *comune = child<MunicipalityCombo>(d, "cbComune");
        EXPECT_EQ(focused(), comune);
        // The type-ahead list shows name and province beside the cadastral code.
        EXPECT_EQ(comune->completer()->popup()->model(), comune->completer()->completionModel());
        EXPECT_EQ(comune->completer()->completionModel()->columnCount(), 2);
        press(Qt::Key_Return); // no municipality: on to the date
        EXPECT_EQ(focused(), child(d, "eDataNascita"));
        type("12121980");
        press(Qt::Key_Return);
        press(Qt::Key_F); // "Femminile"
        for (int i = 0; i < 6 && focused() != child(d, "eCodFis"); ++i)
            press(Qt::Key_Return); // sex, province, cadastral code
        ASSERT_EQ(focused(), child(d, "eCodFis"));
        press(Qt::Key_Return);
        // Enter after the last field lands on "Salva", never on "Calcola"; Enter then saves.
        EXPECT_EQ(focused(), child(d, "bSalva")) << focused()->objectName().toStdString();
        EXPECT_TRUE(child(d, "bSalva")->toolTip().contains("Ctrl+S"));
        sui.answers.enqueue(true); // saved without a codice fiscale, after the question
        press(Qt::Key_Return);
        dialogDone = true;
    });
    EXPECT_TRUE(tabTo(child(&w, "bNuovo")));
    press(Qt::Key_Return);
    EXPECT_TRUE(pickerDone && dialogDone);
    ASSERT_EQ(sui.texts("question"), QStringList{QString::fromUtf8("Il codice fiscale non è indicato. Salvare comunque?")});
    sui.shown.clear();
    ASSERT_EQ(applicants(), 2);
    EXPECT_EQ(sql().scalar("SELECT PERS_DNASCITA || PERS_SESSO FROM RICHIEDENTI WHERE PERS_COGNOME = 'ROSSI'").toString(), "1980-12-12F");

    // Back on the grid, on the new row: Space and Enter there delete nothing. (The offscreen
    // platform does not hand activation back to the window under a closed dialog; a window system does.)
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(focused(), grid);
    EXPECT_EQ(grid->model()->index(grid->currentIndex().row(), 1).data().toString(), "ROSSI");
    press(Qt::Key_Space);
    // Enter opens the row the grid stands on, as a double click does; Esc leaves it unchanged.
    bool opened = false;
    onModal<TdlgRichPers>([&](TdlgRichPers *d) {
        EXPECT_EQ(child<QLineEdit>(d, "eCognome")->text(), "ROSSI");
        opened = true;
        press(Qt::Key_Escape);
    });
    press(Qt::Key_Return);
    EXPECT_TRUE(opened);
    EXPECT_EQ(applicants(), 2);
    EXPECT_TRUE(sui.shown.isEmpty()) << sui.texts().join(" | ").toStdString();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(focused(), grid);

    // "Elimina" asks with "No" as the default; No keeps the row and the focus goes back to the grid.
    EXPECT_TRUE(tabTo(child(&w, "bElimina")));
    sui.answers.enqueue(false);
    press(Qt::Key_Return);
    ASSERT_EQ(sui.shown.size(), 1);
    EXPECT_TRUE(sui.shown[0].text.startsWith("Eliminare ROSSI ")) << sui.shown[0].text.toStdString();
    EXPECT_TRUE(sui.shown[0].defaultNo);
    EXPECT_EQ(applicants(), 2);
    EXPECT_EQ(w.focusWidget(), grid);
}

TEST_F(KeyboardFixture, EscInAnApplicantDialogNeverDropsWhatWasTyped)
{
    TfrmRichPers w;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    onModal<TdlgSelTipoRich>([&](TdlgSelTipoRich *picker) {
        EXPECT_TRUE(tabTo(child(picker, "bPersonaNonFisica")));
        press(Qt::Key_Return);
    });
    bool stayed = false;
    onModal<TdlgRichAz>([&](TdlgRichAz *d) {
        type("12345678903");
        press(Qt::Key_Return);
        type("acme srl");
        sui.answers.enqueue(false); // do not leave
        press(Qt::Key_Escape);
        stayed = d->isVisible() && child<QLineEdit>(d, "eDenominazione")->text() == "ACME SRL";
        press(Qt::Key_S, Qt::ControlModifier);
    });
    EXPECT_TRUE(tabTo(child(&w, "bNuovo")));
    press(Qt::Key_Return);
    EXPECT_TRUE(stayed);
    ASSERT_EQ(sui.texts("question").size(), 1);
    EXPECT_TRUE(sui.shown[0].defaultNo);
    EXPECT_EQ(sql().scalar("SELECT DENOMINAZIONE FROM RICHIEDENTI").toString(), "ACME SRL");
    EXPECT_TRUE(sui.texts("message").isEmpty()) << sui.texts().join(" | ").toStdString();

    // Without changes Esc leaves at once; with changes and Yes it leaves them unsaved.
    sui.clear();
    onModal<TdlgRichAz>([&](TdlgRichAz *) { press(Qt::Key_Escape); });
    EXPECT_TRUE(tabTo(child(&w, "bModifica")));
    press(Qt::Key_Return);
    EXPECT_TRUE(sui.shown.isEmpty());
    onModal<TdlgRichAz>([&](TdlgRichAz *) {
        press(Qt::Key_End);
        type(" bis");
        sui.answers.enqueue(true);
        press(Qt::Key_Escape);
    });
    EXPECT_TRUE(tabTo(child(&w, "bModifica")));
    press(Qt::Key_Return);
    EXPECT_EQ(sui.texts("question").size(), 1);
    EXPECT_EQ(sql().scalar("SELECT DENOMINAZIONE FROM RICHIEDENTI").toString(), "ACME SRL");
}

TEST_F(KeyboardFixture, CompanyForATypedCodeOpensOnTheDenominationLeavingTheCodeAlone)
{
    QWidget owner;
    bool checked = false;
    onModal<TdlgRichAz>([&](TdlgRichAz *d) {
        auto *piva = child<QLineEdit>(d, "ePIva");
        EXPECT_EQ(piva->text(), "12345678903");
        EXPECT_FALSE(piva->hasSelectedText());
        EXPECT_EQ(focused(), child(d, "eDenominazione"));
        type("comune di prova");
        press(Qt::Key_F10);
        checked = true;
    });
    EXPECT_TRUE(ApplicantEditing::InsertRichiedente(&owner, "12345678903"));
    EXPECT_TRUE(checked);
    EXPECT_EQ(sql().scalar("SELECT DENOMINAZIONE FROM RICHIEDENTI WHERE PERS_CF = '12345678903'").toString(), "COMUNE DI PROVA");
}

TEST_F(KeyboardFixture, BirthDateTypedAfterAClickStartsAtItsFirstDigit)
{
    DateLineEdit date;
    date.show();
    date.setCursorPosition(6); // where a click into the empty field leaves it
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(date.width() - 4, 4), date.mapToGlobal(QPointF(date.width() - 4, 4)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&date, &click);
    mouse.presses.clear(); // this one click is the case under test
    QTest::keyClicks(&date, "05031971");
    EXPECT_EQ(date.date(), QDate(1971, 3, 5));
}

// The picker's Esc and its close box leave without a new applicant; the register's buttons have Alt
// letters, each its own.
TEST_F(KeyboardFixture, ThePickerLeftByEscOrItsCloseBoxDropsTheNewApplicant)
{
    TfrmRichPers w;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (const bool closeBox : {false, true}) {
        bool left = false;
        onModal<TdlgSelTipoRich>([&](TdlgSelTipoRich *picker) {
            if (closeBox)
                picker->close();
            else
                press(Qt::Key_Escape);
            left = !picker->isVisible();
        });
        EXPECT_TRUE(tabTo(child(&w, "bNuovo")));
        press(Qt::Key_Return);
        EXPECT_TRUE(left) << closeBox;
        EXPECT_EQ(applicants(), 0);
        EXPECT_FALSE(dm->ttRICHIEDENTI->isEditing());
        EXPECT_TRUE(child(&w, "bNuovo")->isEnabled());
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    // Each button has an Alt letter of its own, and the find box's too.
    QSet<QKeySequence> letters{QKeySequence(Qt::ALT | Qt::Key_T)};
    for (const char *name : {"bNuovo", "bModifica", "bElimina", "bStampa", "bEsporta", "bUscita"}) {
        const QKeySequence letter = QKeySequence::mnemonic(child<QPushButton>(&w, name)->text());
        EXPECT_FALSE(letter.isEmpty()) << name;
        EXPECT_FALSE(letters.contains(letter)) << name;
        letters.insert(letter);
    }
}
