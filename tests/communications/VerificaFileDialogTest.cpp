/*
 * These tests drive the TdlgVerificaFile dialog through a ScriptedUi that supplies the file names
 * the dialog asks for from its fileNames queue, and records the messages and reports it produces.
 * Each test points the global dm at a Tdm over a temporary program folder. It writes a
 * transmission file for a sample applicant under Trasmissioni/ and has the dialog check it, either
 * through bScegli or by calling check directly. It then reads the grid's model, the summary label,
 * the CSV saved by bSalva and the report made by bStampa.
 */
#include "applicants/CodiceFiscale.h"
#include "communications/gui/TdlgVerificaFile.h"
#include "report/Report.h"
#include "tests/communications/TransmissionData.h"
#include "tests/support/Printers.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

using namespace TransmissionData;

namespace {

TEST(VerificaFileDialog, ListsTheProblemsWithASummaryAndSavesThemAsCsv)
{
    ScriptedUi sui;
    ProgramFolder folder;
    Tdm data(folder.path(), false);
    // dm stays pointed at this local Tdm only for the test's length; it is reset to null at the
    // end so no later test reaches the destroyed object.
    dm = &data;

    // The request code "99" is not in the provvedimenti table, which gives one error, and the
    // empty end date gives one warning: the two rows checked below.
    const QByteArray bytes = fileBytes(rossiMarioFile({"99", "123", QDate(2008, 1, 15), QDate()}));
    const QString path = folder.file("Trasmissioni/vecchio.txt");
    ASSERT_TRUE(writeFile(path, bytes));

    TdlgVerificaFile d;
    // The path is queued before the click, because the file chooser that bScegli opens takes its
    // answer from this queue.
    sui.fileNames.enqueue(path);
    d.bScegli->click();
    const QAbstractItemModel *m = d.grid->model();
    ASSERT_EQ(m->rowCount(), 2);
    // The row's cells are joined with '|', so one string compares Record, Colonne, Campo, Gravità
    // and Testo at once.
    auto row = [&](int r) {
        QStringList cols;
        for (int c = 0; c < m->columnCount(); ++c)
            cols << m->index(r, c).data().toString();
        return cols.join('|');
    };
    EXPECT_EQ(row(0), "2|115-116|Codice del provvedimento|errore|Codice del provvedimento \"99\": non è nella tabella dei provvedimenti");
    EXPECT_EQ(row(1), "2|141-148|Data di fine|avviso|Data di fine: mancante");
    // The summary counts all 3 records of the file, although only record 2 has problems.
    EXPECT_EQ(d.lSommario->text(), QDir::toNativeSeparators(path) + ": 3 record, 1 errore, 1 avviso");
    ASSERT_TRUE(d.bSalva->isEnabled());

    // Saved as every export is: UTF-8 after a byte order mark, and the clerk is told where.
    const QString csv = folder.file("elenco.csv");
    sui.fileNames.enqueue(csv);
    d.bSalva->click();
    // The CSV uses ';' between fields and CRLF line ends. The text holding quotes is wrapped in
    // quotes with each inner quote doubled, so "99" becomes ""99"".
    EXPECT_EQ(readFile(csv), "\xEF\xBB\xBF"
                             "Record;Colonne;Campo;Gravit\xC3\xA0;Testo\r\n"
                             "2;115-116;Codice del provvedimento;errore;\"Codice del provvedimento \"\"99\"\": non \xC3\xA8 nella tabella "
                             "dei provvedimenti\"\r\n"
                             "2;141-148;Data di fine;avviso;Data di fine: mancante\r\n");
    // The message separates its two lines with '\r'.
    EXPECT_EQ(sui.texts("message").last(), "Problemi esportati: 2\rFile: " + QDir::toNativeSeparators(csv));
    dm = nullptr;
}

// The columns keep room for what they hold whatever the file lists: a clean file, with no row to measure,
// leaves them as wide as at the opening, not shrunk to their headings.
TEST(VerificaFileDialog, ColumnsKeepTheirRoomWhateverTheFileLists)
{
    ScriptedUi sui;
    ProgramFolder folder;
    Tdm data(folder.path(), false);
    dm = &data;
    const struct
    {
        const char *what;
        TransmissionRequest request;
        int rows;
    } cases[] = {
        {"problems", {"99", "123", QDate(2008, 1, 15), QDate()}, 2},
        {"a clean file", {"01", "123", QDate(2008, 1, 15), QDate(2008, 12, 31)}, 0},
        {"problems again", {"99", "123", QDate(2008, 1, 15), QDate()}, 2},
    };
    TdlgVerificaFile d;
    // The dialog is sized and shown so that its columns get real widths before the opening ones
    // are measured.
    d.resize(900, 520);
    d.show();
    QList<int> opening;
    // Every column but the last one is measured.
    for (int c = 0; c + 1 < d.grid->model()->columnCount(); ++c)
        opening << d.grid->columnWidth(c);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file("Trasmissioni/prova.txt");
        ASSERT_TRUE(writeFile(path, fileBytes(rossiMarioFile(c.request))));
        // The same path is rewritten for each case and checked directly, so the widths carry over
        // from the case before.
        d.check(path);
        ASSERT_EQ(d.grid->model()->rowCount(), c.rows) << d.lSommario->text().toStdString();
        for (int col = 0; col < opening.size(); ++col) {
            EXPECT_GE(d.grid->columnWidth(col), opening.at(col)) << col;
            // Each width must hold both its opening width and the view's size hint for that
            // column's content.
            EXPECT_GE(d.grid->columnWidth(col), static_cast<const QAbstractItemView *>(d.grid)->sizeHintForColumn(col)) << col;
        }
    }
    dm = nullptr;
}

// "Stampa" previews the list with the delivered template: every problem line with its record, columns,
// field, severity and text, under the file's name and the summary. Without the template, a message
// names the missing file and nothing is previewed.
TEST(VerificaFileDialog, PrintsTheProblemLinesThroughTheReportEngine)
{
    ScriptedUi sui;
    ProgramFolder folder;
    Tdm data(folder.path(), false);
    dm = &data;
    const QString path = folder.file("Trasmissioni/vecchio.txt");
    // The code "99", the number "12A" and an end date before the start date give at least two
    // problem rows.
    ASSERT_TRUE(writeFile(path, fileBytes(rossiMarioFile({"99", "12A", QDate(2008, 1, 15), QDate(2007, 1, 15)}))));

    TdlgVerificaFile d;
    // Stampa stays disabled until a file has been checked.
    EXPECT_FALSE(d.bStampa->isEnabled());
    d.check(path);
    ASSERT_TRUE(d.bStampa->isEnabled());

    d.bStampa->click();
    // With no verifica.html in the program folder, no report is made and only the message names
    // the file.
    EXPECT_TRUE(sui.reports.isEmpty());
    EXPECT_EQ(sui.texts("message").value(0),
              "Il modello di stampa \"" + QDir::toNativeSeparators(folder.file("verifica.html")) + "\" non è stato trovato.")
        << sui.texts().join('|').toStdString();

    // The delivered template is copied into the program folder, so the second click finds it.
    folder.addDelivered("delivered/verifica.html");
    d.bStampa->click();
    ASSERT_EQ(sui.reports.size(), 1);
    const Report &r = sui.reports.first();
    EXPECT_EQ(r.title(), "Verifica file di trasmissione");
    EXPECT_EQ(r.pageLayout().orientation(), QPageLayout::Landscape);
    const QAbstractItemModel *m = d.grid->model();
    ASSERT_EQ(r.data().rowCount(), m->rowCount());
    ASSERT_GE(m->rowCount(), 2);
    const QString html = r.html();
    for (int row = 0; row < m->rowCount(); ++row) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << "<td[^>]*>" + QRegularExpression::escape(m->index(row, c).data().toString().toHtmlEscaped()) + "</td>";
        EXPECT_TRUE(html.contains(QRegularExpression(cells.join("")))) << "row " << row << ": " << cells.join("").toStdString();
    }
    EXPECT_TRUE(html.contains(QDir::toNativeSeparators(path).toHtmlEscaped()));
    // The leading path and ": " (path length + 2) are dropped, leaving "3 record, …" style counts
    // to look for in the HTML.
    EXPECT_TRUE(html.contains(d.summary().mid(QDir::toNativeSeparators(path).size() + 2).toHtmlEscaped()));
    dm = nullptr;
}

} // namespace
