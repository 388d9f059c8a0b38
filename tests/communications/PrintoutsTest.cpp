/*
 * Tests Printouts, which turns one communication or the applicant register into a named Report
 * whose variables and data rows feed an HTML template. It also tests the Stampa buttons that reach
 * Printouts from the windows. PrintFixture opens a program folder holding a person and a company,
 * and saves and restores the global DatiEnte around each test. A template is found only after
 * folder.addDelivered copies it in. Reports handed to the ScriptedUi collect in sui.reports, so
 * tests inspect the Report itself and then its rendered text through pdfText, which runs the
 * pdftotext tool by name.
 */
#include "applicants/RegisterModel.h"
#include "applicants/gui/ApplicantFindBox.h"
#include "applicants/gui/TfrmRichPers.h"
#include "communications/Communication.h"
#include "communications/Communications.h"
#include "communications/Printouts.h"
#include "communications/gui/CopyPrintActions.h"
#include "communications/gui/TdlgDenunce.h"
#include "data/Tdm.h"
#include "data/queries/ApplicantQueries.h"
#include "report/Report.h"
#include "report/gui/ReportPreview.h"
#include "tests/support/OpenFolderTest.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/Shots.h"
#include "tests/support/TableRows.h"

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Renders the report to a PDF in a temporary folder and reads its text back with pdftotext.
// -layout keeps table columns on their lines and - sends the text to standard output. A run longer
// than 30 seconds gives an empty string, which fails every contains() check that follows.
QString pdfText(const Report &report)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("stampa.pdf");
    report.exportPdf(pdf);
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    if (!p.waitForFinished(30000))
        return QString();
    // NFKC folds compatibility characters, such as ligatures the PDF may carry, into plain
    // letters, so plain searches match.
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// Keeps only the names of a report's variables, in order, so a test can compare the whole list at
// once.
QStringList names(const QList<std::pair<QString, QVariant>> &variables)
{
    QStringList out;
    for (const auto &v : variables)
        out << v.first;
    return out;
}

// Each test starts from an opened data folder holding one natural person born in the first
// looked-up municipality and one company seated in the second. The stored ids let tests attach
// requests to them.
struct PrintFixture : OpenFolderTest
{
    TDatiEnte savedEnte;
    qint64 roma = 0, milano = 0;
    qint64 rossi = 0, acme = 0;

    void SetUp() override
    {
        // DatiEnte is global, so it is saved before SetUp changes it and put back in TearDown.
        savedEnte = DatiEnte;
        openData();
        DatiEnte.Denominazione = "COMUNE DI PROVA";
        roma = sql().scalar("SELECT ID FROM COMUNI WHERE CODICE = 'H501'").toLongLong();
        milano = sql().scalar("SELECT ID FROM COMUNI WHERE CODICE = 'F205'").toLongLong();
        // If either code is missing from COMUNI the test stops here, since the rows inserted below
        // would point at id 0.
        ASSERT_GT(roma, 0);
        ASSERT_GT(milano, 0);
        sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, PERS_SESSO, "
                   "PERS_DNASCITA, ID_COMUNE, PROV) VALUES ('P', 'RSSMRA71C05H501Z', 'ROSSI', 'MARIO', 'M', "
                   "'1971-03-05', ?, 'RM')",
                   {roma});
        // lastInsertId must be read right after each INSERT, before the next one replaces it.
        rossi = sql().lastInsertId();
        sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, DENOMINAZIONE, ID_COMUNE_SEDE, PROV_SEDE) "
                   "VALUES ('A', '01234567890', 'ACME SRL', ?, 'MI')",
                   {milano});
        acme = sql().lastInsertId();
    }
    void TearDown() override
    {
        closeData();
        DatiEnte = savedEnte;
    }
    qint64 addCommunication(int anno, int progressivo, const QString &stato)
    {
        return TableRows::addCommunication(*data, anno, progressivo, stato);
    }
    // Every request gets the same creation date, transmission count 1 and PADRE 0. Callers pass an
    // empty QVariant for an applicant or date they leave out, as r3 below does.
    qint64 addRequest(qint64 denuncia, const QVariant &richiedente, const QString &codice, const QString &numero, const QVariant &inizio,
                      const QVariant &fine)
    {
        return TableRows::insert(*data, "RICHIESTE",
                                 {{"ID_DENUNCIA", denuncia},
                                  {"ID_RICHIEDENTE", richiedente},
                                  {"CODICE", codice},
                                  {"NUMERO", numero},
                                  {"DATA_INIZIO", inizio},
                                  {"DATA_FINE", fine},
                                  {"DATA_CREAZIONE", "2010-02-01"},
                                  {"NUM_TRASM", 1},
                                  {"PADRE", 0}});
    }
};

} // namespace

// Only the exact upper-case codes A, C and T have labels. An unknown code, an empty one and a
// lower-case c all map to empty text.
TEST(Printouts, StatesArePrintedWithTheirOwnLabels)
{
    const struct
    {
        const char *stato;
        const char *label;
    } cases[] = {{"A", "Aperta"}, {"C", "File Creato"}, {"T", "Trasmessa"}, {"X", ""}, {"", ""}, {"c", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(Printouts::stateLabel(c.stato), c.label) << c.stato;
}

TEST_F(PrintFixture, CommunicationPrintsItsVariablesAndEveryRequestWithItsApplicant)
{
    folder.addDelivered("delivered/denuncia.html");
    // A second communication with its own request must stay out of the printout of the other,
    // which is why exactly three rows are expected.
    const qint64 other = addCommunication(2010, 1, "C");
    addRequest(other, rossi, "09", "1", "2010-01-01", "2010-01-02");
    const qint64 id = addCommunication(2010, 2, "C");
    const qint64 r1 = addRequest(id, rossi, "01", "000123", "2010-01-15", "2010-12-31");
    const qint64 r2 = addRequest(id, acme, "07", "4567", "2010-03-01", "1899-12-30");
    const qint64 r3 = addRequest(id, QVariant(), "12", "89", QVariant(), QVariant());

    // The expectations below show that the communication printed is 2 / 2010, the last one added.
    ASSERT_TRUE(Printouts::PrintCommunication(*dm, Communication::at(*dm->ttDENUNCE), ui())) << sui.texts().join('\n').toStdString();
    ASSERT_EQ(sui.reports.size(), 1);
    const Report &report = sui.reports.first();
    EXPECT_EQ(report.name(), "denuncia");
    EXPECT_EQ(names(report.variables()), (QStringList{"ENTE", "NOME_DENUNCIA", "ANNUALITA", "PROGRESSIVO", "STATO"}));
    EXPECT_EQ(report.variable("ENTE"), "COMUNE DI PROVA");
    EXPECT_EQ(report.variable("NOME_DENUNCIA"), "Comunicazione n. 2 / 2010");
    EXPECT_EQ(report.variable("ANNUALITA"), QVariant(qlonglong(2010)));
    EXPECT_EQ(report.variable("PROGRESSIVO"), QVariant(qlonglong(2)));
    EXPECT_EQ(report.variable("STATO"), "File Creato");

    const ReportData &rows = report.data();
    // The RICHIESTE columns come first, in a fixed order. The applicant's looked-up values and
    // NOMINATIVO start at position 10, which the mid(10) loop below relies on.
    EXPECT_EQ(rows.fields(), (QStringList{"ID_RICHIESTA", "ID_RICHIEDENTE", "ID_DENUNCIA", "CODICE", "NUMERO", "DATA_INIZIO", "DATA_FINE",
                                          "DATA_CREAZIONE", "NUM_TRASM", "PADRE", "lkCodFisRich", "lkCognomeRich", "lkNomeRich",
                                          "lkSessoRich", "lkDnascitaRich", "lkCOMUNE", "lkDenominazione", "lkComune_Sede", "NOMINATIVO"}));
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.value(0, "ID_RICHIESTA").toLongLong(), r1);
    EXPECT_EQ(rows.value(1, "ID_RICHIESTA").toLongLong(), r2);
    EXPECT_EQ(rows.value(2, "ID_RICHIESTA").toLongLong(), r3);
    EXPECT_EQ(rows.value(0, "NUMERO"), "000123");
    EXPECT_EQ(rows.value(0, "DATA_INIZIO"), QVariant(QDate(2010, 1, 15)));
    EXPECT_EQ(rows.value(0, "DATA_CREAZIONE"), QVariant(QDate(2010, 2, 1)));
    EXPECT_EQ(rows.value(0, "NUM_TRASM").toInt(), 1);
    EXPECT_EQ(rows.value(0, "lkCodFisRich"), "RSSMRA71C05H501Z");
    EXPECT_EQ(rows.value(0, "lkNomeRich"), "MARIO");
    EXPECT_EQ(rows.value(0, "lkSessoRich"), "M");
    EXPECT_EQ(rows.value(0, "lkDnascitaRich"), QVariant(QDate(1971, 3, 5)));
    // A person's municipality comes through lkCOMUNE and a company's seat through lkComune_Sede.
    // Each field is null for the other kind of applicant.
    EXPECT_EQ(rows.value(0, "lkCOMUNE"), "ROMA");
    EXPECT_TRUE(rows.value(0, "lkComune_Sede").isNull());
    // NOMINATIVO joins surname and name for a person and takes the company name for a company.
    EXPECT_EQ(rows.value(0, "NOMINATIVO"), "ROSSI MARIO");
    EXPECT_EQ(rows.value(1, "lkDenominazione"), "ACME SRL");
    EXPECT_EQ(rows.value(1, "lkComune_Sede"), "MILANO");
    EXPECT_TRUE(rows.value(1, "lkCognomeRich").isNull());
    EXPECT_EQ(rows.value(1, "NOMINATIVO"), "ACME SRL");
    for (const QString &f : rows.fields().mid(10))
        EXPECT_TRUE(rows.value(2, f).isNull()) << f.toStdString(); // no applicant chosen

    const QString text = pdfText(report);
    for (const char *expected : {"COMUNE DI PROVA", "Comunicazione n. 2 / 2010", "Annualità: 2010", "Numero progressivo: 2",
                                 "Stato: File Creato", "ROSSI MARIO", "RSSMRA71C05H501Z", "ACME SRL", "01234567890", "000123", "15/01/2010",
                                 "31/12/2010", "01/03/2010", "Pagina 1 di 1", "Stampato il"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
    // r2's end date must not be printed at all, and state C appears only under its own label.
    EXPECT_FALSE(text.contains("30/12/1899"));
    EXPECT_FALSE(text.contains("Creata"));

    ReportPreview preview(report);
    preview.resize(900, 700);
    preview.show();
    // The preview is shown at a fixed size before the screenshot, so successive shots are
    // comparable.
    saveShot(&preview, "anteprima_denuncia");
}

TEST_F(PrintFixture, EmptyCommunicationIsStillPreviewedAndNoOldVariableSurvives)
{
    folder.addDelivered("delivered/denuncia.html");
    addCommunication(2011, 1, "A");
    // The Report already carries a variable, and filling it must replace the whole set rather than
    // add to it.
    Report report("denuncia");
    report.setVariable("VECCHIA", "X");
    Printouts::fillCommunication(report, data->Database1, Communication::at(*data->ttDENUNCE));
    EXPECT_FALSE(names(report.variables()).contains("VECCHIA"));
    EXPECT_EQ(report.variable("STATO"), "Aperta");

    ASSERT_TRUE(Printouts::PrintCommunication(*dm, Communication::at(*dm->ttDENUNCE), ui()));
    ASSERT_EQ(sui.reports.size(), 1);
    // A communication with no requests still gives a report with zero rows, not a failure, and the
    // template prints the count as 0.
    EXPECT_EQ(sui.reports.first().data().rowCount(), 0);
    EXPECT_EQ(sui.reports.first().variable("NOME_DENUNCIA"), "Comunicazione n. 1 / 2011");
    const QString text = pdfText(sui.reports.first());
    EXPECT_TRUE(text.contains("Comunicazione n. 1 / 2011"));
    EXPECT_TRUE(text.contains("Stato: Aperta"));
    EXPECT_TRUE(text.contains("Richieste: 0"));
    EXPECT_TRUE(text.contains("Pagina 1 di 1"));
}

TEST_F(PrintFixture, MissingTemplatesAreNamed)
{
    // No template was delivered here, so both printouts fail before any report is built. Each
    // failure names the file it looked for, with native separators.
    addCommunication(2011, 1, "T");
    EXPECT_FALSE(Printouts::PrintCommunication(*dm, Communication::at(*dm->ttDENUNCE), ui()));
    EXPECT_FALSE(Printouts::PrintRichiedenti(*dm, ui()));
    EXPECT_TRUE(sui.reports.isEmpty());
    EXPECT_EQ(sui.texts(),
              (QStringList{"Il modello di stampa \"" + QDir::toNativeSeparators(folder.file("denuncia.html")) + "\" non è stato trovato.",
                           "Il modello di stampa \"" + QDir::toNativeSeparators(folder.file("richiedenti.html"))
                               + "\" non è stato trovato."}));
}

TEST_F(PrintFixture, RegisterPrintsEveryApplicantInTheOrderOfItsGrid)
{
    folder.addDelivered("delivered/richiedenti.html");
    // A third applicant has no name and an ID_COMUNE that matches no municipality, to test how the
    // printout handles gaps.
    sql().exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME, ID_COMUNE) "
               "VALUES ('P', 'BNCLCU80A01Z999X', 'BIANCHI', NULL, 999999)");
    ASSERT_TRUE(Printouts::PrintRichiedenti(*dm, ui()));
    ASSERT_EQ(sui.reports.size(), 1);
    const Report &report = sui.reports.first();
    EXPECT_EQ(report.name(), "richiedenti");
    EXPECT_EQ(names(report.variables()), (QStringList{"ENTE", "FILTRO", "SELEZIONE"}));
    EXPECT_EQ(report.variable("ENTE"), "COMUNE DI PROVA");
    EXPECT_EQ(report.variable("SELEZIONE"), "Richiedenti in archivio");
    const ReportData &rows = report.data();
    EXPECT_EQ(rows.fields().mid(0, 13),
              (QStringList{"ID_RICHIEDENTE", "TIPO_RICHIEDENTE", "PERS_CF", "PERS_COGNOME", "PERS_NOME", "PERS_SESSO", "PERS_DNASCITA",
                           "ID_COMUNE", "DENOMINAZIONE", "ID_COMUNE_SEDE", "BELFIORE", "PROV", "PROV_SEDE"}));
    // By code, as the register's grid lists them.
    ASSERT_EQ(rows.rowCount(), 3);
    // Rows follow PERS_CF order: 01234567890 sorts before BNCL… and RSSM… because digits come
    // before letters.
    EXPECT_EQ(rows.value(0, "ID_RICHIEDENTE").toLongLong(), acme);
    EXPECT_EQ(rows.value(2, "ID_RICHIEDENTE").toLongLong(), rossi);
    EXPECT_EQ(rows.value(2, "CDENOM"), "ROSSI MARIO");
    EXPECT_EQ(rows.value(2, "lkCOMUNE"), "ROMA");
    // LUOGO and PROV_LUOGO take the birth place for a person and the seat for a company.
    EXPECT_EQ(rows.value(2, "LUOGO"), "ROMA");
    EXPECT_EQ(rows.value(2, "PROV_LUOGO"), "RM");
    EXPECT_EQ(rows.value(2, "PERS_DNASCITA"), QVariant(QDate(1971, 3, 5)));
    EXPECT_EQ(rows.value(0, "CDENOM"), "ACME SRL");
    EXPECT_EQ(rows.value(0, "lkComune_sede"), "MILANO");
    EXPECT_EQ(rows.value(0, "LUOGO"), "MILANO");
    EXPECT_EQ(rows.value(0, "PROV_LUOGO"), "MI");
    // A missing name still leaves the separating blank after the surname.
    EXPECT_EQ(rows.value(1, "CDENOM"), "BIANCHI ");  // surname, one blank, no name
    EXPECT_TRUE(rows.value(1, "lkCOMUNE").isNull()); // no such municipality

    const QString text = pdfText(report);
    for (const char *expected : {"COMUNE DI PROVA", "Anagrafica Richiedenti", "Richiedenti in archivio: 3", "ROSSI MARIO",
                                 "RSSMRA71C05H501Z", "05/03/1971", "ROMA", "ACME SRL", "01234567890", "MILANO", "BIANCHI", "Pagina 1 di 1"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();

    ReportPreview preview(report);
    preview.resize(900, 700);
    preview.show();
    saveShot(&preview, "anteprima_richiedenti");
}

TEST_F(PrintFixture, RegisterPrintoutHoldsWhatTheGridListsInItsOrderAndNamesTheFindBox)
{
    folder.addDelivered("delivered/richiedenti.html");
    // These rows add an applicant without a code, a person whose surname and code both start with
    // B, and a company whose code starts with 0, so matches by name and by code can be told apart.
    TableRows::insert(*data, "RICHIEDENTI", {{"TIPO_RICHIEDENTE", "P"}, {"PERS_COGNOME", "VERDI"}, {"PERS_NOME", "ANNA"}}); // no code
    TableRows::insert(*data, "RICHIEDENTI",
                      {{"TIPO_RICHIEDENTE", "P"}, {"PERS_CF", "BNCLCU80A01H501X"}, {"PERS_COGNOME", "BIANCHI"}, {"PERS_NOME", "LUCA"}});
    TableRows::insert(*data, "RICHIEDENTI", {{"TIPO_RICHIEDENTE", "A"}, {"PERS_CF", "00000000001"}, {"DENOMINAZIONE", "BETA SPA"}});
    TfrmRichPers::printHandler() = &CopyPrintActions::stampaRichiedenti; // as the program wires it at start-up
    // With no filter the order is the applicant without a code first, then by code: 00000000001,
    // 01234567890, BNCL…, RSSM…. With "0" no name matches, so only code matches remain, in code
    // order.
    const struct
    {
        const char *trova;
        QStringList printed; // CDENOM in order
        const char *heading;
    } cases[] = {
        // No code first, then by code.
        {"", {"VERDI ANNA", "BETA SPA", "ACME SRL", "BIANCHI LUCA", "ROSSI MARIO"}, "Richiedenti in archivio: 5"},
        {"ROSSI", {"ROSSI MARIO"}, "Richiedenti il cui cognome, denominazione o codice inizia con \"ROSSI\": 1"},
        // By name first, then those found by their code alone.
        {"B", {"BETA SPA", "BIANCHI LUCA"}, "inizia con \"B\": 2"},
        {"0", {"BETA SPA", "ACME SRL"}, "inizia con \"0\": 2"},
        {"ZZZ", {}, "inizia con \"ZZZ\": 0"},
    };
    // Each case builds a fresh window so the typed filter can't carry over, and clearing
    // sui.reports makes first() this case's report.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trova);
        sui.reports.clear();
        TfrmRichPers w;
        w.show();
        w.findBox()->setFocus();
        QTest::keyClicks(w.findBox(), c.trova);
        // Lets the event loop run so the typed text reaches the model's filter before it is
        // checked.
        QTest::qWait(50);
        ASSERT_EQ(w.model()->filter(), c.trova);
        QTest::mouseClick(w.findChild<QPushButton *>("bStampa"), Qt::LeftButton);
        EXPECT_TRUE(sui.texts("error").isEmpty()) << sui.texts("error").join('\n').toStdString();
        ASSERT_EQ(sui.reports.size(), 1);
        const Report &report = sui.reports.first();
        QStringList printed;
        for (int r = 0; r < report.data().rowCount(); ++r)
            printed << report.data().value(r, "CDENOM").toString();
        EXPECT_EQ(printed, c.printed);
        // FILTRO carries exactly the text typed in the find box, including the empty string.
        EXPECT_EQ(report.variable("FILTRO"), c.trova);
        const QString text = pdfText(report);
        EXPECT_TRUE(text.contains(c.heading)) << text.toStdString();
    }
}

// The progress callback gets a message and two counts and returns false to stop. stopAt picks
// which call, counted from 0, answers false.
TEST_F(PrintFixture, ReadingTheRowsTellsHowFarItIsAndCanBeStopped)
{
    const struct
    {
        int stopAt; // the call that answers false; -1 none
        bool filled;
        QStringList told;
    } cases[] = {
        {-1, true, {"Lettura dei richiedenti: 0 di 2", "Lettura dei richiedenti: 2 di 2"}},
        {0, false, {"Lettura dei richiedenti: 0 di 2"}},
        {1, false, {"Lettura dei richiedenti: 0 di 2", "Lettura dei richiedenti: 2 di 2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stopAt);
        QStringList told;
        Report report("richiedenti");
        // The fixture's two applicants are read in code order with no filter. told.size() - 1 is
        // the index of the call being answered.
        const bool filled = Printouts::fillRichiedenti(report, data->Database1, ApplicantQueries::registerByCode(), QString(),
                                                       [&](const QString &what, int, int) {
                                                           told << what;
                                                           return told.size() - 1 != c.stopAt;
                                                       });
        EXPECT_EQ(filled, c.filled);
        EXPECT_EQ(told, c.told);
        // Even a stop at the last progress call, after both rows were read, leaves the report
        // empty and makes fillRichiedenti return false.
        EXPECT_EQ(report.data().rowCount(), c.filled ? 2 : 0);
    }
}

TEST_F(PrintFixture, StampaButtonsOfTheWindowsOpenTheirPreviews)
{
    folder.addDelivered("delivered/denuncia.html");
    folder.addDelivered("delivered/richiedenti.html");
    const qint64 id = addCommunication(2012, 1, "T");
    addRequest(id, acme, "07", "4567", "2012-03-01", "2012-04-01");
    {
        // Each window lives in its own block, so it is destroyed before the next opens and before
        // the reports are checked.
        TdlgDenunce w;
        w.show();
        auto *stampa = w.findChild<QToolButton *>("bStampa");
        ASSERT_TRUE(stampa && stampa->isEnabled());
        QTest::mouseClick(stampa, Qt::LeftButton);
    }
    {
        TfrmRichPers::printHandler() = &CopyPrintActions::stampaRichiedenti; // as the program wires it at start-up
        TfrmRichPers w;
        w.show();
        auto *stampa = w.findChild<QPushButton *>("bStampa");
        ASSERT_TRUE(stampa && stampa->isEnabled());
        QTest::mouseClick(stampa, Qt::LeftButton);
    }
    EXPECT_TRUE(sui.texts("error").isEmpty()) << sui.texts("error").join('\n').toStdString();
    ASSERT_EQ(sui.reports.size(), 2);
    EXPECT_EQ(sui.reports.at(0).name(), "denuncia");
    // The communication added in state T prints as Trasmessa with its single request, and the
    // register printout holds the fixture's two applicants.
    EXPECT_EQ(sui.reports.at(0).variable("STATO"), "Trasmessa");
    EXPECT_EQ(sui.reports.at(0).data().rowCount(), 1);
    EXPECT_EQ(sui.reports.at(1).name(), "richiedenti");
    EXPECT_EQ(sui.reports.at(1).data().rowCount(), 2);
}
