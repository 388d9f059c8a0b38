/*
 * Fills HTML report templates and hands them to the page layout. compile() cuts a text into
 * literal pieces and {{NAME|format}} names, and expand() writes those pieces out, asking
 * slotText() for each name's value. html() fills the whole template: the part before the rows band
 * once, the band once per data row, and the rest once. parts() instead cuts the template around a
 * band that is one table row and leaves the band's names as private-use marker characters, which
 * ReportLayout measures. render() and exportPdf() both go through ReportLayout. A template must be
 * set through loadTemplate() or setTemplateText() first, because an empty template fills to an
 * empty text.
 */
#include "report/Report.h"

#include "base/DataError.h"
#include "base/DayNumbers.h"
#include "base/TextRules.h"
#include "base/Ui.h"
#include "report/ReportLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

const QRegularExpression &placeholderPattern()
{
    // Group 1 is the name, a letter or underscore followed by letters, digits or underscores;
    // group 2 is everything after a bar up to the first '}'. So "{{ DATA_INIZIO | dd.MM.yy }}"
    // gives the name DATA_INIZIO and the format " dd.MM.yy ", which compile() trims. A format
    // cannot hold a '}'.
    static const QRegularExpression re(QStringLiteral(R"(\{\{\s*([A-Za-z_][A-Za-z0-9_]*)\s*(?:\|([^}]*))?\}\})"));
    return re;
}

const QRegularExpression &bandStartPattern()
{
    // Blanks inside the comment and the letters' case do not matter, so "<!-- righe -->" also
    // opens the band.
    static const QRegularExpression re(QStringLiteral(R"(<!--\s*RIGHE\s*-->)"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &bandEndPattern()
{
    static const QRegularExpression re(QStringLiteral(R"(<!--\s*/RIGHE\s*-->)"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The format is used only for dates and date-times; other types ignore it. A date that
// isGivenDate() rejects prints as an empty text, like an invalid or null value. Doubles use
// QString::number's default form, so 2.5 prints as "2.5" without a thousands separator.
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
    case QMetaType::QDateTime: return value.toDateTime().toString(format.isEmpty() ? QStringLiteral("dd/MM/yyyy hh:mm") : format);
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("Sì") : QStringLiteral("No");
    case QMetaType::Double: return QString::number(value.toDouble());
    default: return value.toString();
    }
}

// A template piece: literal text, or a name to look up (with its format).
struct Segment
{
    // Used only when isName is false; it is template HTML and is copied without escaping.
    QString literal;
    QString name;
    QString format;
    // Set only when compile() is given the band's data set; it stays -1 for unknown names and for
    // every name outside the band.
    int field = -1; // index in the data set, inside the band
    bool isName = false;
};

// Example: "Pag {{N_RIGHE}} fine" gives the literal "Pag ", the name N_RIGHE and the literal "
// fine". An empty text gives an empty list. With a null rowFields every name keeps field -1, so it
// can only resolve to a variable or a built-in.
QList<Segment> compile(QStringView text, const ReportData *rowFields)
{
    QList<Segment> out;
    qsizetype pos = 0;
    auto it = placeholderPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Two placeholders side by side produce no empty literal between them.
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

// The template around its rows band; the band runs to the end when its closing mark is missing.
struct BandSplit
{
    QStringView before, band, after;
    bool found = false;
};

// The views point into `t`, which must outlive the result; every caller passes m_templateText.
// Without a start mark, `before` is the whole template, `band` and `after` are empty, and found is
// false. Only the first start mark counts.
BandSplit splitAtBand(const QString &t)
{
    BandSplit s;
    s.before = t;
    const auto start = bandStartPattern().match(t);
    if (!start.hasMatch())
        return s;
    s.found = true;
    // The closing mark is searched for only after the opening one, so a stray closing mark earlier
    // in the template is ignored.
    const auto end = bandEndPattern().match(t, start.capturedEnd());
    s.before = QStringView(t).left(start.capturedStart());
    if (end.hasMatch()) {
        s.band = QStringView(t).mid(start.capturedEnd(), end.capturedStart() - start.capturedEnd());
        s.after = QStringView(t).mid(end.capturedEnd());
    } else {
        s.band = QStringView(t).mid(start.capturedEnd());
    }
    return s;
}

void expand(const Report &report, QString &out, const QList<Segment> &segments, int row)
{
    for (const Segment &s : segments)
        out += s.isName ? report.slotText({s.name, s.format, s.field}, row).toHtmlEscaped() : s.literal;
}

} // namespace

QString countText(int n)
{
    // Example: 2056 gives "2.056".
    return QLocale(QLocale::Italian, QLocale::Italy).toString(n);
}

Report::Report(const QString &name) : m_name(name) {}

QString Report::templateFileName() const
{
    return m_name + QStringLiteral(".html");
}

QString Report::templatePath(const QString &appPath) const
{
    return QDir(appPath).filePath(templateFileName());
}

void Report::setVariable(const QString &name, const QVariant &value)
{
    // The name is matched without regard to case. A match replaces the value but keeps the first
    // spelling and its place in the list, so setting "Comune" after "COMUNE" still leaves one
    // entry.
    for (auto &v : m_variables) {
        if (v.first.compare(name, Qt::CaseInsensitive) == 0) {
            v.second = value;
            return;
        }
    }
    m_variables.append({name, value});
}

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
    return m_printDate.isValid() ? m_printDate : QDate::currentDate();
}

bool Report::loadTemplate(const QString &path, QString *error)
{
    // The old template is dropped before any check, so after a failure hasTemplate() is false.
    m_loaded = false;
    m_templateText.clear();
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
    // A file of blanks and line breaks only counts as empty, just like a file of zero bytes.
    if (bytes.trimmed().isEmpty())
        return fail(QStringLiteral("Il modello di stampa \"%1\" è vuoto.").arg(shown));
    // Templates are UTF-8; one saved by a Windows editor in its own code page still reads.
    m_templateText = decodeUtf8OrWindows1252(bytes);
    m_loaded = true;
    return true;
}

void Report::setTemplateText(const QString &text)
{
    m_templateText = text;
    m_loaded = true;
}

// Names resolve in this order. Inside the band (row >= 0) a data field comes first, then RIGA as
// row + 1. Next come the variables, then DATA_STAMPA, then N_RIGHE; anything else gives an empty
// text. So a variable called DATA_STAMPA hides the built-in, and a field called RIGA hides the row
// number. Outside the band (row -1) neither fields nor RIGA apply.
QString Report::slotText(const ReportSlot &s, int row) const
{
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
        return s.format.isEmpty() ? formatValue(printDate(), QString()) : printDate().toString(s.format);
    if (s.name.compare(QLatin1String("N_RIGHE"), Qt::CaseInsensitive) == 0)
        return QString::number(m_data.rowCount());
    return QString();
}

QString Report::fill(QStringView text) const
{
    QString out;
    expand(*this, out, compile(text, nullptr), -1);
    return out;
}

// Every shape check that fails returns the default parts with bandIsTableRow false, and
// ReportLayout then lays out html() as one document. Failing shapes are: no band mark, no <table
// before the band, a table already closed before the band, or a band that is not exactly one row.
ReportParts Report::parts() const
{
    ReportParts p;
    const BandSplit split = splitAtBand(m_templateText);
    if (!split.found)
        return p;
    const QStringView before = split.before, band = split.band, after = split.after;

    // The band must be one <tr>…</tr> of a table opened before it.
    static const QRegularExpression tableStart(QStringLiteral("<table\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tableEnd(QStringLiteral("</table\\s*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rowStart(QStringLiteral("<tr\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bodyTag(QStringLiteral("<body\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression headEnd(QStringLiteral("</head\\s*>|</style\\s*>"), QRegularExpression::CaseInsensitiveOption);
    // The last <table before the band is taken as the band's own table. If a </table> follows it
    // inside `before`, that table is closed and the band is not within it.
    const qsizetype open = before.toString().lastIndexOf(tableStart);
    if (open < 0 || before.mid(open).toString().contains(tableEnd))
        return p;
    const QString bandText = band.trimmed().toString();
    // Exactly one "<tr" is allowed, so a band of two rows such as "<tr>…</tr><tr>…</tr>" falls
    // back to the whole-document layout.
    if (!bandText.startsWith(QLatin1String("<tr"), Qt::CaseInsensitive) || bandText.count(rowStart) != 1)
        return p;

    // The head runs to the end of the <body…> tag. Without a body tag it runs to the end of the
    // last </head> or </style>. With none of these it is empty and all text before the table
    // becomes the prologue.
    qsizetype headLength = 0;
    const QString lead = before.left(open).toString();
    const auto body = bodyTag.match(lead);
    if (body.hasMatch()) {
        headLength = body.capturedEnd();
    } else {
        auto it = headEnd.globalMatch(lead);
        while (it.hasNext())
            headLength = it.next().capturedEnd();
    }
    p.head = fill(before.left(headLength));
    p.prologue = fill(before.mid(headLength, open - headLength));
    p.tableOpen = fill(before.mid(open));
    const auto close = tableEnd.match(after.toString());
    // The table's close runs to the end of the first </table> after the band. Without one it takes
    // all of `after`, and the epilogue is empty.
    const qsizetype closeEnd = close.hasMatch() ? close.capturedEnd() : after.size();
    p.tableClose = fill(after.left(closeEnd));
    p.epilogue = fill(after.mid(closeEnd));
    // Names become U+E000 plus their index, in order. For example, a band with {{RIGA}} and
    // {{NOME}} holds U+E000 and U+E001, and placeholders[0] and [1] describe them.
    for (const Segment &s : compile(band, &m_data)) {
        if (s.isName) {
            p.band += QChar(0xE000 + int(p.placeholders.size()));
            p.placeholders.append({s.name, s.format, s.field});
        } else {
            p.band += s.literal;
        }
    }
    // Capping the count at 0x1000 keeps every marker within U+E000..U+EFFF.
    p.bandIsTableRow = p.placeholders.size() < 0x1000;
    return p;
}

QList<ReportSlot> Report::bandSlots() const
{
    QList<ReportSlot> slotList;
    // Without a band mark the band view is empty, so the list is empty.
    for (const Segment &s : compile(splitAtBand(m_templateText).band, &m_data)) {
        if (s.isName)
            slotList.append({s.name, s.format, s.field});
    }
    return slotList;
}

QString Report::html() const
{
    const BandSplit split = splitAtBand(m_templateText);
    const QList<Segment> rows = compile(split.band, &m_data);
    QString out;
    // The estimate is the template's size plus one band per row. It only sizes the buffer; the
    // filled values can make the text longer or shorter.
    out.reserve(m_templateText.size() + qsizetype(split.band.size()) * m_data.rowCount());
    // Without a band mark `before` is the whole template and `after` is empty, so the output is
    // the filled template with no rows.
    expand(*this, out, compile(split.before, nullptr), -1);
    for (int r = 0; r < m_data.rowCount(); ++r)
        expand(*this, out, rows, r);
    expand(*this, out, compile(split.after, nullptr), -1);
    return out;
}

// The first <title>'s content is filled through a temporary Report that copies the variables and
// the print date but not the data, so {{N_RIGHE}} there gives 0. The filled HTML is then turned
// into plain text with its blanks collapsed. An empty result falls back to the report's name.
QString Report::title() const
{
    static const QRegularExpression re(QStringLiteral(R"(<title>(.*?)</title>)"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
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
    // Landscape is chosen only by this exact attribute order (name first, then content) with
    // double quotes.
    static const QRegularExpression landscape(QStringLiteral(R"(<meta\s+name\s*=\s*"orientamento"\s+content\s*=\s*"orizzontale")"),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto orientation = landscape.match(m_templateText).hasMatch() ? QPageLayout::Landscape : QPageLayout::Portrait;
    // A4 with 15 mm margins left and right and 12 mm at the top and bottom.
    return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
}

int Report::render(QPagedPaintDevice *device, const ReportProgress &progress) const
{
    ReportLayout layout(*this, device);
    // Pagination runs before the painter starts, so a run stopped while paginating never opens the
    // device.
    if (!layout.paginate(progress))
        return 0;
    QPainter p;
    if (!p.begin(device))
        throw DataError(QStringLiteral("Impossibile preparare la stampa di \"%1\".").arg(m_name));
    const int pages = layout.pageCount();
    for (int i = 0; i < pages; ++i) {
        // Progress is asked before each page is painted; stopping ends the painter and returns 0,
        // just like stopping during pagination.
        if (progress && !progress(QStringLiteral("Pagina %1 di %2").arg(countText(i + 1), countText(pages)), i, pages)) {
            p.end();
            return 0;
        }
        // Every page except the first needs newPage(), because begin() already provides the first
        // one.
        if (i > 0)
            device->newPage();
        layout.paintPage(p, i);
    }
    p.end();
    return pages;
}

bool Report::exportPdf(const QString &path, const ReportProgress &progress) const
{
    const QString shown = QDir::toNativeSeparators(path);
    // Written beside the target and renamed when whole, so a stopped or failed run leaves no file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DataError(QStringLiteral("Impossibile scrivere il file \"%1\": %2").arg(shown, file.errorString()));
    int pages = 0;
    {
        QPdfWriter writer(&file);
        writer.setPageLayout(pageLayout());
        // ReportLayout scales the template's CSS pixels by the device's dpi over 96, so at 300 dpi
        // one CSS pixel is 3.125 device pixels.
        writer.setResolution(300);
        writer.setTitle(title());
        writer.setCreator(QStringLiteral("Tarvido"));
        pages = render(&writer, progress);
    }
    // Cancelling discards the text written so far, so the path keeps whatever file it held before.
    if (pages == 0) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        throw DataError(QStringLiteral("Impossibile scrivere il file \"%1\": %2").arg(shown, file.errorString()));
    return true;
}

// The template is read again from disk on every call, so an edited template shows up in the next
// preview.
bool showReport(Report &report, const QString &appPath)
{
    QString error;
    if (!report.loadTemplate(report.templatePath(appPath), &error)) {
        ui().showMessage(error);
        return false;
    }
    ui().previewReport(report);
    return true;
}
