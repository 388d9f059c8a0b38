/*
 * Fills an HTML print template with named values and the rows of a data set, then prints the
 * result page by page or saves it as a PDF. A template comes from a file (loadTemplate) or from
 * text (setTemplateText). html() splits it at the RIGHE markers and compiles each part into
 * literal and name pieces. It expands the part before the markers and the part after them once
 * each, and the band between them once per data row. render() lays that HTML out in a
 * QTextDocument, cuts it into page-high slices and draws a footer on each page. exportPdf takes
 * its page layout and document title from the same template text, and ShowReport loads a report's
 * template from the program folder and hands the report to the preview.
 */
#include "data/Report.h"

#include "data/DataError.h"
#include "data/Globals.h"
#include "data/Ui.h"
#include "data/Windows1252.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

// Matches {{NAME}} or {{NAME|format}}, with spaces allowed around the name; capture 1 is the name
// and capture 2 is the format up to the first closing brace, so "{{ DATA | dd/MM }}" gives DATA
// and " dd/MM " (compile trims it).
const QRegularExpression &placeholderPattern()
{
    static const QRegularExpression re(QStringLiteral(R"(\{\{\s*([A-Za-z_][A-Za-z0-9_]*)\s*(?:\|([^}]*))?\}\})"));
    return re;
}

// Band markers are HTML comments, so a template without data still displays as plain HTML; both
// markers allow spaces and any letter case.
const QRegularExpression &bandStartPattern()
{
    static const QRegularExpression re(QStringLiteral(R"(<!--\s*RIGHE\s*-->)"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &bandEndPattern()
{
    static const QRegularExpression re(QStringLiteral(R"(<!--\s*/RIGHE\s*-->)"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// An invalid or null value, or a date that isGivenDate rejects, prints as empty text; an empty
// format picks the Italian day-first default; a double uses QString::number's shortest form, so
// 2.50 prints "2.5".
QString formatValue(const QVariant &value, const QString &format)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        if (!isGivenDate(d))
            return QString();
        return d.toString(format.isEmpty() ? QStringLiteral("dd/MM/yyyy") : format);
    }
    case QMetaType::QDateTime:
        return value.toDateTime().toString(format.isEmpty() ? QStringLiteral("dd/MM/yyyy hh:mm") : format);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("Sì") : QStringLiteral("No");
    case QMetaType::Double:
        return QString::number(value.toDouble());
    default:
        return value.toString();
    }
}

// A template piece: literal text, or a name to look up (with its format).
struct Segment
{
    QString literal;
    QString name;
    QString format;
    // Set only for names inside the band that the data set knows, and resolved once in compile so
    // per-row expansion needs no name search; -1 sends the name to the variable lookup.
    int field = -1; // index in the data set, inside the band
    bool isName = false;
};

// Splits text into alternating literal and name pieces; "Tot: {{N_RIGHE}}." gives the literal
// "Tot: ", the name N_RIGHE and the literal ".". A negative fieldIndex result is treated as no
// column.
QList<Segment> compile(QStringView text, const ReportData *rowFields)
{
    QList<Segment> out;
    qsizetype pos = 0;
    auto it = placeholderPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > pos)
            out.append({text.mid(pos, m.capturedStart() - pos).toString(), {}, {}, -1, false});
        Segment s;
        s.isName = true;
        s.name = m.captured(1);
        s.format = m.captured(2).trimmed();
        if (rowFields)
            s.field = rowFields->fieldIndex(s.name);
        out.append(s);
        pos = m.capturedEnd();
    }
    if (pos < text.size())
        out.append({text.mid(pos).toString(), {}, {}, -1, false});
    return out;
}

} // namespace

Report::Report(const QString &name) : m_name(name) {}

QString Report::templateFileName() const
{
    return m_name + QStringLiteral(".html");
}

QString Report::templatePath(const QString &appPath) const
{
    return QDir(appPath).filePath(templateFileName());
}

// Names match regardless of case, so setting "anno" after "ANNO" replaces the value and keeps the
// first spelling; a new name is appended.
void Report::setVariable(const QString &name, const QVariant &value)
{
    for (auto &v : m_variables) {
        if (v.first.compare(name, Qt::CaseInsensitive) == 0) {
            v.second = value;
            return;
        }
    }
    m_variables.append({name, value});
}

// Returns an invalid QVariant for an unknown name, and formatValue prints that as empty text.
QVariant Report::variable(const QString &name) const
{
    for (const auto &v : m_variables) {
        if (v.first.compare(name, Qt::CaseInsensitive) == 0)
            return v.second;
    }
    return {};
}

QDate Report::printDate() const
{
    // Without an explicit print date every call reads the current date.
    return m_printDate.isValid() ? m_printDate : QDate::currentDate();
}

bool Report::loadTemplate(const QString &path, QString *error)
{
    // State is reset before any check, so a failed load leaves no template loaded, while m_source
    // keeps the attempted path.
    m_loaded = false;
    m_templateText.clear();
    m_source = path;
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("Il modello di stampa \"%1\" non è stato trovato.").arg(shown));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Il modello di stampa \"%1\" non può essere letto: %2").arg(shown, f.errorString()));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return fail(QStringLiteral("Il modello di stampa \"%1\" non può essere letto: %2").arg(shown, f.errorString()));
    // A file of blanks alone counts as empty.
    if (bytes.trimmed().isEmpty())
        return fail(QStringLiteral("Il modello di stampa \"%1\" è vuoto.").arg(shown));
    // Templates are UTF-8; one saved by a Windows editor in its own code page still reads.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // Any invalid UTF-8 sequence makes the whole file decode as Windows-1252; the two encodings
    // are never mixed within one file.
    if (utf8.hasError())
        text = Windows1252::decode(bytes);
    m_templateText = text;
    m_loaded = true;
    return true;
}

// Text set here has no source file, and it counts as loaded even when empty.
void Report::setTemplateText(const QString &text)
{
    m_templateText = text;
    m_source.clear();
    m_loaded = true;
}

QString Report::html() const
{
    const QString &t = m_templateText;
    const auto start = bandStartPattern().match(t);
    // Without a start marker the whole text is the head and there is no band; a start without an
    // end lets the band run to the end of the text, with nothing after it.
    QStringView before = t, band, after;
    if (start.hasMatch()) {
        const auto end = bandEndPattern().match(t, start.capturedEnd());
        before = QStringView(t).left(start.capturedStart());
        if (end.hasMatch()) {
            band = QStringView(t).mid(start.capturedEnd(), end.capturedStart() - start.capturedEnd());
            after = QStringView(t).mid(end.capturedEnd());
        } else {
            band = QStringView(t).mid(start.capturedEnd());
        }
    }

    const QString today = formatValue(printDate(), QString());
    // Resolution order: in the band, a data column and then RIGA (1-based, so row 0 prints "1");
    // then variables, which override DATA_STAMPA and N_RIGHE; then those two built-ins; an unknown
    // name prints as nothing.
    auto lookup = [&](const Segment &s, int row) -> QString {
        if (row >= 0) {
            if (s.field >= 0)
                return formatValue(m_data.value(row, s.field), s.format);
            if (s.name.compare(QLatin1String("RIGA"), Qt::CaseInsensitive) == 0)
                return QString::number(row + 1);
        }
        for (const auto &v : m_variables) {
            if (v.first.compare(s.name, Qt::CaseInsensitive) == 0)
                return formatValue(v.second, s.format);
        }
        if (s.name.compare(QLatin1String("DATA_STAMPA"), Qt::CaseInsensitive) == 0)
            return s.format.isEmpty() ? today : printDate().toString(s.format);
        if (s.name.compare(QLatin1String("N_RIGHE"), Qt::CaseInsensitive) == 0)
            return QString::number(m_data.rowCount());
        return QString();
    };
    // Only looked-up values are HTML-escaped, so a data value cannot add markup while the
    // template's own markup passes through unchanged.
    auto expand = [&](QString &out, const QList<Segment> &segments, int row) {
        for (const Segment &s : segments) {
            if (s.isName)
                out += lookup(s, row).toHtmlEscaped();
            else
                out += s.literal;
        }
    };

    const QList<Segment> head = compile(before, nullptr);
    // Only the band is compiled against the data set, so a column name written in the head or tail
    // resolves as a variable or to nothing.
    const QList<Segment> rows = compile(band, &m_data);
    const QList<Segment> tail = compile(after, nullptr);
    QString out;
    // A size hint only: the template length plus one band length per row.
    out.reserve(t.size() + qsizetype(band.size()) * m_data.rowCount());
    expand(out, head, -1);
    for (int r = 0; r < m_data.rowCount(); ++r)
        expand(out, rows, r);
    expand(out, tail, -1);
    return out;
}

// The title is expanded with this report's variables and print date but without its data rows,
// then turned to plain text with runs of white space collapsed; a missing or blank title gives the
// report name.
QString Report::title() const
{
    static const QRegularExpression re(QStringLiteral(R"(<title>(.*?)</title>)"),
                                       QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(m_templateText);
    if (m.hasMatch()) {
        Report titleOnly(m_name);
        titleOnly.m_variables = m_variables;
        titleOnly.m_printDate = m_printDate;
        titleOnly.setTemplateText(m.captured(1));
        const QString t = QTextDocumentFragment::fromHtml(titleOnly.html()).toPlainText().simplified();
        if (!t.isEmpty())
            return t;
    }
    return m_name;
}

QPageLayout Report::pageLayout() const
{
    // Landscape only when the meta tag's attributes appear in exactly this order with double
    // quotes.
    static const QRegularExpression landscape(
        QStringLiteral(R"(<meta\s+name\s*=\s*"orientamento"\s+content\s*=\s*"orizzontale")"),
        QRegularExpression::CaseInsensitiveOption);
    const auto orientation = landscape.match(m_templateText).hasMatch() ? QPageLayout::Landscape : QPageLayout::Portrait;
    // A4 with margins in millimetres: 15 on the left and right, 12 on the top and bottom.
    return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
}

int Report::render(QPagedPaintDevice *device) const
{
    QTextDocument doc;
    // Setting the device before the HTML makes the layout measure fonts at the device's
    // resolution, so pagination matches the printout.
    doc.documentLayout()->setPaintDevice(device);
    doc.setHtml(html());

    const int dpi = device->logicalDpiY();
    const QRectF paint = device->pageLayout().paintRectPixels(dpi);
    QFont footFont = doc.defaultFont();
    footFont.setPointSizeF(8);
    const QFontMetricsF fm(footFont, device);
    // 2.2 lines of the 8-point footer font leave room for the rule above the footer text.
    const qreal footHeight = fm.height() * 2.2;
    const QSizeF body(paint.width(), paint.height() - footHeight);
    doc.setPageSize(body);
    const int pages = doc.pageCount();

    QPainter p;
    // Throws DataError when the painter cannot start on the device; nothing has been drawn yet at
    // that point.
    if (!p.begin(device))
        throw DataError(QStringLiteral("Impossibile preparare la stampa di \"%1\".").arg(m_name));
    const QString printed = QStringLiteral("Stampato il %1").arg(printDate().toString(QStringLiteral("dd/MM/yyyy")));
    // Page i shows the document slice from i*body height downward, shifted to the top and clipped;
    // with a 3000-pixel body, page 2 shows 3000 to 6000. Returns the page count.
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            device->newPage();
        p.save();
        const QRectF clip(0, i * body.height(), body.width(), body.height());
        p.translate(0, -clip.top());
        p.setClipRect(clip);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = clip;
        ctx.palette.setColor(QPalette::Text, Qt::black);
        doc.documentLayout()->draw(&p, ctx);
        p.restore();

        // The footer sits under the body slice, with a hairline rule at 0.4 of a line, the print
        // date on the left and "Pagina i di n" on the right.
        const QRectF foot(0, body.height(), body.width(), footHeight);
        p.setFont(footFont);
        p.setPen(QPen(Qt::black, 0));
        p.drawLine(QPointF(foot.left(), foot.top() + fm.height() * 0.4),
                   QPointF(foot.right(), foot.top() + fm.height() * 0.4));
        p.drawText(foot, Qt::AlignLeft | Qt::AlignBottom, printed);
        p.drawText(foot, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Pagina %1 di %2").arg(i + 1).arg(pages));
    }
    p.end();
    return pages;
}

void Report::exportPdf(const QString &path) const
{
    const QString shown = QDir::toNativeSeparators(path);
    {
        // Opening the path for writing first turns an unwritable path into a DataError carrying
        // the system's message; the open also truncates an existing file.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly))
            throw DataError(QStringLiteral("Impossibile scrivere il file \"%1\": %2").arg(shown, probe.errorString()));
    }
    QPdfWriter writer(path);
    writer.setPageLayout(pageLayout());
    writer.setResolution(300);
    writer.setTitle(title());
    writer.setCreator(QStringLiteral("Tarvido"));
    render(&writer);
}

// Looks for the template in appPath under the report's name; on failure the loader's message is
// shown and false is returned, and the preview does not open.
bool ShowReport(Report &report, const QString &appPath)
{
    QString error;
    if (!report.loadTemplate(report.templatePath(appPath), &error)) {
        ui().showMessage(error);
        return false;
    }
    ui().previewReport(report);
    return true;
}
