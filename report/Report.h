#pragma once

// The program's report engine.
//
// Templates are HTML files beside the program, named after the report: "denuncia.html",
// "richiedenti.html", "problemi.html". The engine fills a template with the report's variables and
// data set and lays it out on A4 pages page by page (ReportLayout), for a preview, a printer or a PDF
// file; the rows are measured in one pass and each page is painted from its own rows only.
//
// Template format (the program's guide tells the clerk the same):
// - Any HTML that Qt's rich-text engine understands (tables, <thead> rows that repeat on every page,
//   a <style> block in the <head>). Give font sizes in pt, not px, so that they print at the same size
//   on every device.
// - {{NAME}} is replaced by the value of the report variable NAME (names are matched without regard
//   to case; an unknown name gives an empty text). Values are escaped as HTML.
// - The rows band: the table row between <!--RIGHE--> and <!--/RIGHE--> is repeated once for every
//   row of the data set (none when it is empty). Inside it {{FIELD}} is the row's field of that name,
//   and when the data set has no such field, the variable of that name. Only the first band counts.
//   What precedes the band's table shows on the first page only, the table's head rows on every page,
//   what follows the table after the last row.
// - Laid out page by page when the band is one <tr> whose cells hold text (no nested tables) and the
//   table's columns have widths of their own (width="30%"); any other template is laid out whole, as
//   one document, which is much slower for long data sets.
// - Built-in names: {{DATA_STAMPA}} the printing date, {{N_RIGHE}} the number of rows of the data set,
//   and inside the band {{RIGA}} the row's number counted from 1.
// - Formatting: texts as they are (runs of blanks and line breaks print as one blank, as in HTML);
//   whole numbers in plain decimal; dates as dd/MM/yyyy, or as the pattern after a bar:
//   {{DATA_INIZIO|dd.MM.yy}} (QDate's pattern letters); a date that is missing or not later than
//   30/12/1899 prints as an empty text.
// - <title> names the preview window. <meta name="orientamento" content="orizzontale"> prints the
//   pages in landscape (portrait otherwise).
// - The engine adds at the foot of every page the printing date and "Pagina N di M".

#include "report/ReportData.h"

#include <QDate>
#include <QList>
#include <QPageLayout>
#include <QString>
#include <QVariant>
#include <functional>
#include <utility>

class QPagedPaintDevice;

// Told how far a long run of the engine has come (a text to show, done of total); answering false
// stops the run.
using ReportProgress = std::function<bool(const QString &what, int done, int total)>;

// A count as the program prints it in its messages: Italian thousands separators ("2.056").
QString countText(int n);

// A {{NAME|format}} of the rows band: its name, its format and its field in the data set (-1: none).
struct ReportSlot
{
    QString name;
    QString format;
    int field = -1;
};

// The template cut around its rows band, every part outside the band filled with the variables.
// The band's {{…}} are left as the private-use characters U+E000 + their index in `placeholders`.
struct ReportParts
{
    QString head;       // up to the opening <body> (the <style> lives here)
    QString prologue;   // what the first page shows above the band's table
    QString tableOpen;  // the band's <table …> with its head rows, up to the band
    QString band;       // one table row
    QString tableClose; // from the band's end to the table's </table>
    QString epilogue;   // what follows the table, after the last row
    QList<ReportSlot> placeholders;
    bool bandIsTableRow = false; // otherwise the report is laid out as one document
};

class Report
{
public:
    // name: the template's base name ("problemi").
    explicit Report(const QString &name);

    QString name() const { return m_name; }
    // name + ".html"
    QString templateFileName() const;
    // The template beside the program: appPath + templateFileName().
    QString templatePath(const QString &appPath) const;

    // Variables keep the order in which they were first set.
    void clearVariables() { m_variables.clear(); }
    void setVariable(const QString &name, const QVariant &value);
    QVariant variable(const QString &name) const;
    const QList<std::pair<QString, QVariant>> &variables() const { return m_variables; }

    void setData(ReportData data) { m_data = std::move(data); }
    const ReportData &data() const { return m_data; }

    // The date printed on the pages; today unless set.
    void setPrintDate(const QDate &date) { m_printDate = date; }
    QDate printDate() const;

    // Reads the template file. False, with *error naming the file, when it is missing or unreadable;
    // the template held before is dropped either way, so nothing stale can be shown.
    bool loadTemplate(const QString &path, QString *error);
    // The template from a text (tests, previews of a template being written).
    void setTemplateText(const QString &text);
    bool hasTemplate() const { return m_loaded; }

    // The template filled with the variables and the rows.
    QString html() const;
    // The template's <title>, or the report's name.
    QString title() const;
    QPageLayout pageLayout() const;

    ReportParts parts() const;
    // The names of the rows band in their order, whatever the band's shape.
    QList<ReportSlot> bandSlots() const;
    // The text of a band slot for a row (counted from 0), or of a name outside the band (row -1).
    QString slotText(const ReportSlot &slot, int row) const;

    // Lays the report out on the device's pages (ReportLayout) and paints them one after the other,
    // with the foot line on each page. The device's page layout must already be set (pageLayout()).
    // Returns the number of pages, 0 when the progress stopped it.
    int render(QPagedPaintDevice *device, const ReportProgress &progress = {}) const;
    // Writes the report as a PDF file, page by page. False when the progress stopped it: then no file
    // is left. Raises a DataError naming the file when it cannot be written.
    bool exportPdf(const QString &path, const ReportProgress &progress = {}) const;

private:
    // A text outside the band with its {{…}} filled (as HTML).
    QString fill(QStringView text) const;

    QString m_name;
    QString m_templateText;
    bool m_loaded = false;
    QList<std::pair<QString, QVariant>> m_variables;
    ReportData m_data;
    QDate m_printDate;
};

// Loads the report's template from the program folder and shows the report in the preview through
// the Ui. A missing or unreadable template is reported with a message naming the file, and no preview
// is shown. True when the preview was shown.
bool showReport(Report &report, const QString &appPath);
