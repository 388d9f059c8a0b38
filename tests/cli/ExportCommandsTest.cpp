#include "applicants/RegisterExport.h"
#include "applicants/RegisterModel.h"
#include "communications/Communication.h"
#include "communications/Printouts.h"
#include "data/Tdm.h"
#include "report/Report.h"
#include "report/gui/ReportPreview.h"
#include "tests/support/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/Workbook.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A register whose names are formulas of every shape a spreadsheet runs (typed by a clerk or brought
// in by an import), a company whose partita IVA starts with 0, and a communication of their requests.
struct ExportCommands : ::testing::Test
{
    ScriptedUi sui;
    ProgramFolder folder;
    QTemporaryDir out;

    void SetUp() override
    {
        folder.addDelivered("delivered/denuncia.html");
        Tdm data(folder.path(), false);
        Connection &c = data.Database1.connection();
        c.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, PERS_COGNOME, PERS_NOME) VALUES "
               "('P', 'RSSMRA71C05H501Z', '=HYPERLINK(\"http://x\",\"y\")', '@SUM(1)'), "
               "('P', 'BNCNNA80A41H501Y', '-2+3', ?)",
               {QStringLiteral("\tANNA\x01")});
        c.exec("INSERT INTO RICHIEDENTI (TIPO_RICHIEDENTE, PERS_CF, DENOMINAZIONE) VALUES ('A', '01234567890', "
               "'+cmd|'' /C calc''!A0')");
        c.exec("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, DESCRIZIONE, STATO) VALUES (2008, 1, 'Comunicazione n. 1 / 2008', 'A')");
        c.exec("INSERT INTO RICHIESTE (ID_DENUNCIA, ID_RICHIEDENTE, CODICE, NUMERO, DATA_INIZIO) "
               "SELECT D.ID_DENUNCIA, R.ID_RICHIEDENTE, '05', '0042', '2008-04-01' FROM DENUNCE D, RICHIEDENTI R "
               "WHERE R.PERS_CF = 'RSSMRA71C05H501Z'");
        c.exec("INSERT INTO RICHIESTE (ID_DENUNCIA, ID_RICHIEDENTE, CODICE, NUMERO) "
               "SELECT D.ID_DENUNCIA, R.ID_RICHIEDENTE, '12', '=1+1' FROM DENUNCE D, RICHIEDENTI R WHERE R.PERS_CF = '01234567890'");
    }

    CliRun run(const QStringList &args) { return runToolIn(folder.path(), args); }
};

QStringList csvLines(const QString &path)
{
    QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    return QString::fromUtf8(bytes.mid(3)).split("\r\n");
}

} // namespace

// Both commands write what the windows write: the register in the grid's order, the communication's
// requests with their applicants, and every text that starts like a formula after a '.
TEST_F(ExportCommands, WriteTheCsvOfTheWindowsWithFormulasNeutralised)
{
    const QString register_ = out.filePath("richiedenti.csv");
    CliRun r = run({"esporta-richiedenti", register_});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Richiedenti esportati: 3\n");
    EXPECT_EQ(csvLines(register_), QStringList({"Codice Fiscale;Cognome;Nome;Persona non fisica", "01234567890;;;'+cmd|' /C calc'!A0",
                                                "BNCNNA80A41H501Y;'-2+3;'\tANNA\x01;",
                                                "RSSMRA71C05H501Z;\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\";'@SUM(1);", ""}));
    // Byte for byte what the register window's export writes.
    {
        Tdm data(folder.path(), false);
        dm = &data;
        RegisterModel model(data);
        RegisterExport::write(data.Database1, model.listing(), model.headers(), out.filePath("finestra.csv"), nullptr);
        dm = nullptr;
    }
    EXPECT_EQ(readFile(register_), readFile(out.filePath("finestra.csv")));

    const QString communication = out.filePath("comunicazione.csv");
    r = run({"esporta-comunicazione", "2008", "1", communication});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Richieste esportate: 2\n");
    EXPECT_EQ(csvLines(communication),
              QStringList({"Codice;Numero;Cognome;Nome;Azienda/Ditta", "05;0042;\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\";'@SUM(1);",
                           "12;'=1+1;;;'+cmd|' /C calc'!A0", ""}));

    struct Refusal
    {
        QStringList args;
        int rc;
        QString err;
    } refusals[] = {
        {{"esporta-comunicazione", "2008", "9", out.filePath("x.csv")}, 1, "Comunicazione 9 dell'anno 2008 non trovata.\n"},
        {{"esporta-comunicazione", "2008", out.filePath("x.csv")}, 2, QString()},
        {{"esporta-richiedenti"}, 2, QString()},
        {{"esporta-richiedenti", out.filePath("manca/x.csv")}, 1, QString()},
    };
    for (const Refusal &f : refusals) {
        r = run(f.args);
        EXPECT_EQ(r.rc, f.rc) << f.args.join(' ').toStdString();
        if (!f.err.isEmpty()) {
            EXPECT_EQ(r.err, f.err);
        }
        EXPECT_FALSE(QFile::exists(out.filePath("x.csv")));
    }
}

// A name ending in .xlsx gets a workbook: every value a text cell (the partita IVA keeps its leading
// zero, the formulas stay texts), the header bold and frozen, the columns as wide as their contents.
TEST_F(ExportCommands, WriteAWorkbookWhenTheNameEndsInXlsx)
{
    const QString path = out.filePath("Comunicazione.XLSX");
    const CliRun r = run({"esporta-comunicazione", "2008", "1", path});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const Workbook book = readWorkbook(path);
    ASSERT_EQ(book.error, QString());
    EXPECT_EQ(book.row(1, 5), "Codice|Numero|Cognome|Nome|Azienda/Ditta");
    EXPECT_EQ(book.row(2, 5), "05|0042|=HYPERLINK(\"http://x\",\"y\")|@SUM(1)|");
    EXPECT_EQ(book.row(3, 5), "12|=1+1|||+cmd|' /C calc'!A0");
    EXPECT_FALSE(book.anyFormula);
    for (const QString ref : {"A1", "E1"})
        EXPECT_TRUE(book.cells.value(ref).bold) << ref.toStdString();
    for (const QString ref : {"A2", "B2", "C2", "B3", "E3"}) {
        EXPECT_NE(book.cells.value(ref).kind, "") << ref.toStdString(); // a string, never a number
        EXPECT_EQ(book.cells.value(ref).format, "@") << ref.toStdString();
        EXPECT_FALSE(book.cells.value(ref).bold) << ref.toStdString();
    }
    EXPECT_EQ(book.frozenPane, "A2");
    ASSERT_EQ(book.widths.size(), 5);
    EXPECT_LT(book.widths.at(0), book.widths.at(2)); // "Codice" against the HYPERLINK text
    EXPECT_GE(book.widths.at(2), 25);

    const QString register_ = out.filePath("richiedenti.xlsx");
    ASSERT_EQ(run({"esporta-richiedenti", register_}).rc, 0);
    const Workbook people = readWorkbook(register_);
    ASSERT_EQ(people.error, QString());
    EXPECT_EQ(people.row(2, 4), "01234567890|||+cmd|' /C calc'!A0");
    EXPECT_EQ(people.row(3, 4), "BNCNNA80A41H501Y|-2+3|\tANNA_x0001_|"); // the control character escaped as XML can hold it
    EXPECT_EQ(people.cells.value("A2").format, "@");
}

namespace {

// The print preview of the communication, exported into `path`; the message said.
QString exportPreview(ScriptedUi &sui, const ProgramFolder &folder, const QString &path)
{
    Tdm data(folder.path(), false);
    dm = &data;
    TableCursor denunce(data.Database1, Schema::denunce());
    denunce.open();
    EXPECT_TRUE(denunce.locate({"ANNO", "PROGRESSIVO"}, {2008, 1}));
    Report report("denuncia");
    QString error;
    EXPECT_TRUE(report.loadTemplate(report.templatePath(data.AppPath), &error));
    Printouts::fillCommunication(report, data.Database1, Communication::at(denunce));
    ReportPreview preview(report);
    sui.fileNames.enqueue(path);
    preview.exportCsv();
    dm = nullptr;
    const QStringList said = sui.texts("message");
    return said.isEmpty() ? QString() : said.last();
}

} // namespace

// The preview's "Esporta" writes the columns the printout shows, with its headings and in its order
// (no internal names, no database numbers), through the same writer; dates are dates in a workbook.
TEST_F(ExportCommands, ThePrintPreviewExportsThePrintoutsColumns)
{
    const QString csv = out.filePath("stampa.csv");
    EXPECT_EQ(exportPreview(sui, folder, csv), "Richieste esportate: 2\rFile: " + QDir::toNativeSeparators(csv));
    EXPECT_EQ(csvLines(csv), QStringList({"N.;Richiedente;Cod. fiscale / P. IVA;Cod.;Numero;Data inizio;Data fine",
                                          "1;\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\") @SUM(1)\";RSSMRA71C05H501Z;05;0042;01/04/2008;",
                                          "2;'+cmd|' /C calc'!A0;01234567890;12;'=1+1;;", ""}));

    const QString xlsx = out.filePath("stampa.xlsx");
    EXPECT_EQ(exportPreview(sui, folder, xlsx), "Richieste esportate: 2\rFile: " + QDir::toNativeSeparators(xlsx));
    const Workbook book = readWorkbook(xlsx);
    ASSERT_EQ(book.error, QString());
    EXPECT_EQ(book.row(1, 7), "N.|Richiedente|Cod. fiscale / P. IVA|Cod.|Numero|Data inizio|Data fine");
    EXPECT_EQ(book.cells.value("A2").kind, ""); // the row's number is a number
    EXPECT_EQ(book.cells.value("A2").value, "1");
    EXPECT_EQ(book.cells.value("C3").value, "01234567890");
    EXPECT_EQ(book.cells.value("C3").format, "@");
    const Workbook::Cell date = book.cells.value("F2");
    EXPECT_EQ(date.kind, "");
    EXPECT_EQ(date.value, "39539"); // 1 April 2008 as the spreadsheet counts days
    EXPECT_EQ(date.format, "dd/mm/yyyy");
    EXPECT_FALSE(book.cells.contains("F3")); // no date: an empty cell
    EXPECT_FALSE(book.anyFormula);
}

// LibreOffice Calc opens the workbook as a clerk's spreadsheet would: codes with their leading zeros,
// dates as dates, formulas as the texts they are. Its CSV quotes every text cell, and only those: the
// row's number and the date are its numbers, everything else its texts.
TEST_F(ExportCommands, LibreOfficeReadsTheWorkbookAsWritten)
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    ASSERT_FALSE(soffice.isEmpty()) << "soffice is missing: scripts/deps installs libreoffice-calc-nogui";
    const QString xlsx = out.filePath("stampa.xlsx");
    exportPreview(sui, folder, xlsx);
    QTemporaryDir profile;
    QProcess lo;
    lo.start(soffice, {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(), "--headless", "--norestore",
                       "--convert-to", "csv:Text - txt - csv (StarCalc):59,34,76,1", "--outdir", out.path(), xlsx});
    ASSERT_TRUE(lo.waitForFinished(180000)) << "soffice did not finish";
    ASSERT_EQ(lo.exitCode(), 0) << lo.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(readFile(out.filePath("stampa.csv"))).split('\n', Qt::SkipEmptyParts),
              QStringList({"\"N.\";\"Richiedente\";\"Cod. fiscale / P. IVA\";\"Cod.\";\"Numero\";\"Data inizio\";\"Data fine\"",
                           "1;\"=HYPERLINK(\"\"http://x\"\",\"\"y\"\") @SUM(1)\";\"RSSMRA71C05H501Z\";\"05\";\"0042\";01/04/2008;",
                           "2;\"+cmd|' /C calc'!A0\";\"01234567890\";\"12\";\"=1+1\";;"}));
}
