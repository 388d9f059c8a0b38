/*
 * Tests Report from template to output: filling variables and repeating the band over the rows,
 * loading a template from disk with its error messages, writing PDFs whose text is read back with
 * pdftotext, breaking rows over pages, stopping an export from its progress callback, storing row
 * values in ReportData, and driving ReportPreview through its actions under a ScriptedUi that
 * answers file dialogs from a queue and records what is shown. sample() builds a small report with
 * an escaped variable and an empty date. communication() loads the delivered denuncia template
 * with rows named "RIGA<n>" so that each row can be found in the text, and pdfPages() splits that
 * text into pages.
 */
#include "report/Report.h"
#include "report/ReportLayout.h"
#include "report/gui/ReportPreview.h"
#include "report/gui/ReportPreviewPages.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QString pdfText(const QString &pdf)
{
    QProcess p;
    // The -layout option keeps a table row on one text line, which the regular expression in
    // RowNumbersOfSixDigitsKeepOneLine relies on; "-" sends the text to standard output.
    p.start("pdftotext", {"-layout", pdf, "-"});
    // If pdftotext cannot start or runs past 30 s the result is empty, so the callers' emptiness
    // checks fail instead of matching nothing.
    if (!p.waitForFinished(30000))
        return QString();
    // Compatibility forms undo the typographic ligatures ("ﬁ").
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

Report sample()
{
    Report r("prova");
    // Names differ in case from the data and variables ({{nome}} for NOME, {{DATA}} for "data",
    // {{Ente}} for ENTE) and still fill, as the expected html shows; {{sconosciuto}} matches
    // nothing and prints empty.
    r.setTemplateText("<html><head><title>Elenco di {{ENTE}}</title></head><body>"
                      "<h1>{{ENTE}}</h1><p>{{N_RIGHE}} righe al {{DATA_STAMPA}}</p><table>"
                      "<!--RIGHE--><tr><td>{{RIGA}}</td><td>{{nome}}</td><td>{{DATA}}</td><td>{{data|yyyy}}</td>"
                      "<td>{{ente}}</td><td>{{sconosciuto}}</td></tr><!--/RIGHE-->"
                      "</table><p>fine {{Ente}}</p></body></html>");
    // The value holds <, > and &, so html() must escape it while title() gives it back as written.
    r.setVariable("ENTE", "COMUNE DI <PROVA> & C.");
    ReportData d({"NOME", "data"});
    d.addRow({"ROSSI", QDate(1971, 3, 5)});
    d.addRow({"BIANCHI", QVariant()});
    r.setData(d);
    r.setPrintDate(QDate(2008, 2, 29));
    return r;
}

TEST(Report, FillsVariablesAndRepeatsTheBand)
{
    const Report r = sample();
    const QString esc = "COMUNE DI &lt;PROVA&gt; &amp; C.";
    // An unformatted date prints as dd/MM/yyyy (05/03/1971), the band markers are dropped, and the
    // second row's null date prints empty under both {{DATA}} and {{data|yyyy}}.
    EXPECT_EQ(r.html(), "<html><head><title>Elenco di " + esc + "</title></head><body><h1>" + esc
                            + "</h1><p>2 righe al 29/02/2008</p><table>"
                              "<tr><td>1</td><td>ROSSI</td><td>05/03/1971</td><td>1971</td><td>"
                            + esc
                            + "</td><td></td></tr>"
                              "<tr><td>2</td><td>BIANCHI</td><td></td><td></td><td>"
                            + esc
                            + "</td><td></td></tr>"
                              "</table><p>fine "
                            + esc + "</p></body></html>");
    EXPECT_EQ(r.title(), "Elenco di COMUNE DI <PROVA> & C.");

    Report empty = sample();
    // With no rows the band is left out entirely, while N_RIGHE still prints 0.
    empty.setData(ReportData({"NOME"}));
    EXPECT_FALSE(empty.html().contains("<tr>"));
    EXPECT_TRUE(empty.html().contains("<p>0 righe al"));
}

TEST(Report, MissingOrEmptyTemplateIsNamedAndDropsTheOldOne)
{
    QTemporaryDir dir;
    Report r("problemi");
    const QString path = r.templatePath(dir.path());
    EXPECT_EQ(path, QDir(dir.path()).filePath("problemi.html"));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<p>{{X}} \xe8</p>"); // a Windows editor's code page still reads
    f.close();
    QString error;
    ASSERT_TRUE(r.loadTemplate(path, &error));
    // Setting "x" fills {{X}}, so variable names also match regardless of case.
    r.setVariable("x", "1");
    EXPECT_EQ(r.html(), "<p>1 è</p>");

    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // An empty file fails and drops the template loaded before, so html() becomes empty instead of
    // keeping the old text.
    EXPECT_FALSE(r.loadTemplate(path, &error));
    EXPECT_EQ(error, "Il modello di stampa \"" + QDir::toNativeSeparators(path) + "\" è vuoto.");
    EXPECT_FALSE(r.hasTemplate());
    EXPECT_TRUE(r.html().isEmpty());

    QFile::remove(path);
    EXPECT_FALSE(r.loadTemplate(path, &error));
    EXPECT_EQ(error, "Il modello di stampa \"" + QDir::toNativeSeparators(path) + "\" non è stato trovato.");

    ScriptedUi sui;
    // showReport looks for the template in the folder again and, with the file gone, shows exactly
    // the not-found message and opens no preview.
    EXPECT_FALSE(showReport(r, dir.path()));
    EXPECT_EQ(sui.texts(), QStringList{error});
    EXPECT_TRUE(sui.reports.isEmpty());
}

TEST(Report, PdfHasEveryRowAndTheFootOfEachPage)
{
    QTemporaryDir dir;
    Report r("problemi");
    QString error;
    ASSERT_TRUE(r.loadTemplate(ProgramFolder::resourcesDir() + "/delivered/problemi.html", &error)) << error.toStdString();
    ReportData d({"cognome", "nome", "cf", "sesso", "dnascita"});
    for (int i = 0; i < 120; ++i)
        d.addRow({QString("COGNOME%1").arg(i, 3, 10, QChar('0')), "NOME", "RSSMRA71C05H501Z", "M", QDate(1971, 3, 5)});
    r.setData(d);
    r.setPrintDate(QDate(2008, 2, 29));
    const QString pdf = dir.filePath("problemi.pdf");
    r.exportPdf(pdf);
    const QString text = pdfText(pdf);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains("Codici Fiscali da verificare"));
    EXPECT_TRUE(text.contains("COGNOME000"));
    EXPECT_TRUE(text.contains("COGNOME119"));
    EXPECT_TRUE(text.contains("Stampato il 29/02/2008"));
    EXPECT_TRUE(text.contains("Pagina 1 di "));
    EXPECT_TRUE(text.contains("Pagina 2 di "));                          // 120 rows do not fit on one page
    // Every page has one footer, so an equal count of column headings shows the heading is printed
    // again on each page.
    EXPECT_EQ(text.count("Data di nascita"), text.count("Stampato il")); // the heading repeats

    // A file in a folder that does not exist makes exportPdf throw rather than return false.
    EXPECT_THROW(r.exportPdf(dir.filePath("manca/x.pdf")), std::exception);
}

TEST(Report, PreviewSavesPdfAndCloses)
{
    ScriptedUi sui;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("copia");
    // The name has no extension; saving adds ".pdf", as the check below reads.
    sui.fileNames.enqueue(pdf);
    ReportPreview preview(sample());
    EXPECT_EQ(preview.windowTitle(), "Elenco di COMUNE DI <PROVA> & C.");
    preview.show();
    QCoreApplication::processEvents();
    // The sample fits on one page; the page label goes on after "Pagina 1 di 1 ".
    EXPECT_EQ(preview.view()->pageCount(), 1);
    EXPECT_EQ(preview.findChild<QLabel *>("lbPagine")->text().left(14), "Pagina 1 di 1 ");
    preview.findChild<QAction *>("actSalvaPdf")->trigger();
    EXPECT_TRUE(pdfText(pdf + ".pdf").contains("BIANCHI")) << pdfText(pdf + ".pdf").toStdString() << sui.texts().join("|").toStdString();
    ASSERT_EQ(sui.shown.size(), 1);
    EXPECT_EQ(sui.shown[0].kind, "save");
    preview.findChild<QAction *>("actChiudi")->trigger();
    EXPECT_FALSE(preview.isVisible());
}

// The delivered template of a communication with `rows` requests; names of the rows in `tall` run
// over several lines. NOMINATIVO is "RIGA<n>", so each row can be found in the text.
Report communication(int rows, const QList<int> &tall = {}, const QVariant &number = {})
{
    Report r("denuncia");
    QString error;
    EXPECT_TRUE(r.loadTemplate(ProgramFolder::resourcesDir() + "/delivered/denuncia.html", &error)) << error.toStdString();
    r.setVariable("ENTE", "COMUNE DI PROVA");
    r.setVariable("NOME_DENUNCIA", "Comunicazione n. 1 / 2018");
    r.setPrintDate(QDate(2018, 5, 2));
    QStringList fields{"NOMINATIVO", "lkCodFisRich", "CODICE", "NUMERO", "DATA_INIZIO", "DATA_FINE"};
    // Only when a number is given is there a RIGA field, whose value then shows in the template's
    // row-number column instead of the row's position.
    if (number.isValid())
        fields << "RIGA";
    ReportData d(fields);
    for (int i = 1; i <= rows; ++i) {
        // Five digits, RIGA00001 and onwards, match the \d{5} pattern the tests use to read rows
        // back in order.
        QString name = QString("RIGA%1").arg(i, 5, 10, QChar('0'));
        if (tall.contains(i))
            name += QString(" ALTA").repeated(60) + QString(" FINE%1").arg(i);
        d.addRow({name, "RSSMRA71C05H501Z", "01", QString::number(100000 + i), QDate(2018, 1, 1), QDate(2018, 12, 31), number});
    }
    r.setData(d);
    return r;
}

// The text of each page of a PDF written by the report.
QStringList pdfPages(const Report &r)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("r.pdf");
    EXPECT_TRUE(r.exportPdf(pdf));
    // pdftotext ends each page with a form feed, so the text after the last one is empty and is
    // dropped to make one item per page.
    QStringList pages = pdfText(pdf).split('\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

TEST(Report, RowsOverSeveralPagesAreEachPrintedOnceInOrderUnderTheHeadingOfEveryPage)
{
    // Rows of several lines among them; an empty band still prints its heading and what follows it.
    for (const int rows : {0, 1, 130, 400}) {
        // For each count, each page has the column heading once, the ENTE only on the first page,
        // the print date and "Pagina p di N", and the total only on the last page.
        SCOPED_TRACE(rows);
        const QStringList pages = pdfPages(communication(rows, {3, 50, 51, 120, 333}));
        ASSERT_FALSE(pages.isEmpty());
        const QRegularExpression row("RIGA(\\d{5})");
        int expected = 1;
        for (int p = 0; p < pages.size(); ++p) {
            const QString &text = pages.at(p);
            EXPECT_EQ(text.count("Cod. fiscale / P. IVA"), 1) << "pagina " << p + 1;
            EXPECT_EQ(text.count("COMUNE DI PROVA"), p == 0 ? 1 : 0);
            EXPECT_TRUE(text.contains(QString("Stampato il 02/05/2018")));
            EXPECT_TRUE(text.contains(QString("Pagina %1 di %2").arg(p + 1).arg(pages.size()))) << text.toStdString();
            EXPECT_EQ(text.count("Totale richieste della comunicazione: " + QString::number(rows)), p + 1 == pages.size() ? 1 : 0);
            auto it = row.globalMatch(text);
            while (it.hasNext())
                EXPECT_EQ(it.next().captured(1).toInt(), expected++) << "pagina " << p + 1;
        }
        EXPECT_EQ(expected, rows + 1);
        // With these counts more than two pages appear exactly for 130 and 400 rows; even 0 rows
        // give one page.
        EXPECT_EQ(pages.size() > 2, rows >= 130);
        // A row of several lines is never cut by a page break.
        for (const int tall : {3, 50, 51, 120, 333}) {
            if (tall > rows)
                continue;
            for (const QString &text : pages) {
                if (text.contains(QString("RIGA%1").arg(tall, 5, 10, QChar('0')))) {
                    EXPECT_TRUE(text.contains(QString("FINE%1").arg(tall))) << tall;
                }
            }
        }
    }
}

TEST(Report, RowTallerThanTheSpaceLeftStartsTheNextPage)
{
    QBuffer sink;
    // A 300 dpi PDF writer into memory with the report's page layout lets ReportLayout measure
    // pages as an export would.
    QPdfWriter device(&sink);
    device.setResolution(300);
    Report plain = communication(200);
    device.setPageLayout(plain.pageLayout());
    ReportLayout even(plain, &device);
    ASSERT_TRUE(even.isPaged());
    ASSERT_TRUE(even.paginate());
    // endRow is one past the last row index on the page, so perPage counts the rows that fit on
    // the first page.
    const int perPage = even.endRow(0);
    ASSERT_GT(perPage, 20);
    // A tall row as the last that would fit on the first page goes to the second, whole.
    Report tall = communication(200, {perPage});
    ReportLayout moved(tall, &device);
    ASSERT_TRUE(moved.paginate());
    // If 30 rows fit, the tall row is RIGA00030 at index 29: the first page then ends before index
    // 29 and the second starts with it.
    EXPECT_EQ(moved.endRow(0), perPage - 1);
    EXPECT_EQ(moved.firstRow(1), perPage - 1);
    const QStringList pages = pdfPages(tall);
    ASSERT_GE(pages.size(), 2);
    EXPECT_FALSE(pages.at(0).contains(QString("FINE%1").arg(perPage)));
    EXPECT_TRUE(pages.at(1).contains(QString("RIGA%1").arg(perPage, 5, 10, QChar('0'))));
    EXPECT_TRUE(pages.at(1).contains(QString("FINE%1").arg(perPage)));
}

TEST(Report, RowNumbersOfSixDigitsKeepOneLine)
{
    // As many rows fit on a page with the numbers of a register of 100,000 requests as with 1, 2, 3.
    auto pagesOf = [](const QVariant &number) { return pdfPages(communication(150, {}, number)).size(); };
    // 150 rows span several pages, so one extra wrapped line per row would change the page count.
    const qsizetype small = pagesOf(7);
    EXPECT_EQ(pagesOf(999999), small);
    const QString first = pdfPages(communication(3, {}, 999999)).first();
    // With -layout, the number and the name sit on the same line separated only by spaces.
    EXPECT_TRUE(QRegularExpression("999999 +RIGA00001").match(first).hasMatch()) << first.toStdString();
}

TEST(Report, StoppedExportLeavesNoFileAndKeepsTheOldOne)
{
    QTemporaryDir dir;
    const Report r = communication(300);
    const QString pdf = dir.filePath("stampa.pdf");
    QStringList seen;
    // Stopped while the rows are measured, and after the first pages were written.
    for (const QString &stopAt : {QString("Impaginazione"), QString("Pagina 3 di")}) {
        seen.clear();
        // The callback gets a step label and two counts; returning false stops the export.
        const bool done = r.exportPdf(pdf, [&](const QString &what, int, int) {
            seen << what;
            return !what.startsWith(stopAt);
        });
        EXPECT_FALSE(done);
        EXPECT_FALSE(QFile::exists(pdf)) << stopAt.toStdString();
        // After a stop neither the target nor any other file is left in the folder.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
    // The last label seen is the one that stopped, so no further progress is reported after the
    // callback refuses.
    EXPECT_TRUE(seen.last().startsWith("Pagina 3 di ")) << seen.last().toStdString();

    QFile old(pdf);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("vecchio");
    old.close();
    // This callback allows only the first step, while done is 0; the stopped export leaves the
    // existing file's content unchanged.
    EXPECT_FALSE(r.exportPdf(pdf, [](const QString &, int done, int) { return done < 1; }));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "vecchio");
    old.close();

    int calls = 0;
    // A callback that always agrees lets the export finish, and it is asked more than three times.
    EXPECT_TRUE(r.exportPdf(pdf, [&](const QString &, int, int) { return ++calls > 0; }));
    EXPECT_GT(calls, 3);
    EXPECT_TRUE(pdfText(pdf).contains("RIGA00300"));
}

TEST(Report, PackedRowsGiveBackTheirValues)
{
    // The values cover a null, quotes and a character outside the basic plane, a large negative
    // 64-bit number, an old and a recent date, a double, both booleans and a date-time.
    const QVariantList values{QVariant(),
                              QString("Società \"Ünità\" 😀"),
                              QString(),
                              qlonglong(-1234567890123),
                              42,
                              QDate(1899, 12, 30),
                              QDate(2026, 2, 28),
                              3.25,
                              true,
                              false,
                              QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5))};
    QStringList fields;
    for (int i = 0; i < values.size(); ++i)
        fields << QString("F%1").arg(i);
    ReportData d(fields);
    for (int r = 0; r < 3; ++r)
        d.addRow(r == 1 ? QVariantList{"corta"} : values);
    ASSERT_EQ(d.rowCount(), 3);
    for (int r : {0, 2}) {
        for (int i = 0; i < values.size(); ++i) {
            const QVariant v = d.value(r, i);
            EXPECT_EQ(v.isNull(), values.at(i).isNull()) << i;
            EXPECT_EQ(v.toString(), values.at(i).toString()) << i;
        }
    }
    EXPECT_EQ(d.value(1, 0).toString(), "corta");
    EXPECT_TRUE(d.value(1, 1).isNull()); // missing trailing values
    // Field lookup by name ignores case: "f6" finds F6.
    EXPECT_EQ(d.value(2, "f6"), QVariant(QDate(2026, 2, 28)));
    // A row or column out of range reads as null rather than failing.
    EXPECT_TRUE(d.value(3, 0).isNull());
    EXPECT_TRUE(d.value(0, 99).isNull());
}

TEST(Report, PreviewPaintsOnlyThePagesInSight)
{
    ScriptedUi sui;
    ReportPreview preview(communication(1500));
    preview.resize(800, 600);
    preview.show();
    // Pagination is run to its end here so the page count below is final.
    ASSERT_TRUE(preview.layOut());
    QCoreApplication::processEvents();
    ReportPreviewPages *view = preview.view();
    const int pages = view->pageCount();
    EXPECT_GT(pages, 30);
    preview.findChild<QAction *>("actUltima")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->currentPage(), pages - 1);
    view->repaint();
    // After jumping to the last of more than 30 pages, one repaint paints at most six pages, the
    // ones in view.
    EXPECT_LE(view->pagesPainted(), 6);
    EXPECT_TRUE(preview.findChild<QLabel *>("lbPagine")->text().startsWith(QString("Pagina %1 di %1 ").arg(pages)));
    EXPECT_FALSE(view->pageImage(pages - 1).isNull());
}

#ifdef Q_OS_WIN
// Windows opens no print dialog without a printer: "Stampa..." says so instead of doing nothing.
TEST(Report, PrintingWithoutAPrinterSaysSo)
{
    // The test only applies where no printer is installed, the case in which no dialog opens.
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    ScriptedUi sui;
    ReportPreview preview(sample());
    preview.findChild<QAction *>("actStampa")->trigger();
    ASSERT_EQ(sui.texts("message").size(), 1);
    EXPECT_TRUE(sui.texts("message").first().startsWith("Nessuna stampante è installata su questo computer."));
}
#endif

} // namespace
