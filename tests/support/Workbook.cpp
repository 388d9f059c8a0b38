/*
 * Reads an .xlsx written by the program back into a Workbook for tests. It takes the first sheet,
 * the styles and the shared strings out of the zip, then walks each with a streaming XML reader.
 * Styles give, for each cell style index, whether its font is bold and what its number format is.
 * Shared strings give the text that string cells point to by index. The sheet walk then fills
 * cells by reference and records column widths, the frozen pane and whether any formula appears.
 * Problems end up as text in book.error rather than as exceptions.
 */
#include "tests/support/Workbook.h"

#include <QXmlStreamReader>

#include <zip.h>

namespace {

// Reads a zip entry whole, in 64 KiB chunks. A missing entry gives an empty array: readWorkbook
// treats that as an error for the sheet or the styles, while missing shared strings just leave no
// strings.
QByteArray entry(zip_t *zip, const char *name)
{
    zip_file_t *f = zip_fopen(zip, name, 0);
    if (!f)
        return {};
    QByteArray bytes;
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_fread(f, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, qsizetype(n));
    zip_fclose(f);
    return bytes;
}

QString builtInFormat(int id)
{
    // Built-in number formats have no numFmt element. Id 0 gives empty, 14 and 49 give their
    // standard codes, and any other id comes back as "#id" so a test can still compare it.
    switch (id) {
    case 0: return QString();
    case 14: return QStringLiteral("mm-dd-yy");
    case 49: return QStringLiteral("@");
    default: return QStringLiteral("#%1").arg(id);
    }
}

} // namespace

QString Workbook::row(int number, int columns) const
{
    QStringList texts;
    // References are built from single letters starting at 'A', which covers up to 26 columns.
    // row(3, 2) reads A3 and B3, and an absent cell adds an empty part.
    for (int c = 0; c < columns; ++c)
        texts << cells.value(QString(QChar('A' + c)) + QString::number(number)).value;
    return texts.join('|');
}

Workbook readWorkbook(const QString &path)
{
    Workbook book;
    int err = 0;
    // err receives the libzip code, but only the failure itself is reported.
    zip_t *zip = zip_open(path.toLocal8Bit().constData(), ZIP_RDONLY, &err);
    if (!zip) {
        book.error = QStringLiteral("not a zip archive");
        return book;
    }
    const QByteArray sheet = entry(zip, "xl/worksheets/sheet1.xml");
    const QByteArray styles = entry(zip, "xl/styles.xml");
    const QByteArray shared = entry(zip, "xl/sharedStrings.xml");
    // The archive is closed once the three parts are in memory; everything after works on the byte
    // arrays.
    zip_close(zip);
    if (sheet.isEmpty() || styles.isEmpty()) {
        book.error = QStringLiteral("no sheet or no styles");
        return book;
    }

    // Styles: the number formats, the fonts' boldness, and each cell style's font and format.
    QMap<int, QString> formats;
    // Fonts and cell styles are referred to by position, so each list grows in document order: the
    // n-th font or xf element has index n.
    QList<bool> fontBold;
    struct Xf
    {
        int font = 0, format = 0;
    };
    QList<Xf> xfs;
    {
        QXmlStreamReader x(styles);
        bool inFonts = false, inCellXfs = false;
        while (!x.atEnd()) {
            x.readNext();
            const QStringView name = x.name();
            if (x.isStartElement()) {
                // Custom formats defined in styles.xml are kept by id and take precedence over
                // builtInFormat below.
                if (name == u"numFmt")
                    formats.insert(x.attributes().value("numFmtId").toInt(), x.attributes().value("formatCode").toString());
                else if (name == u"fonts")
                    inFonts = true;
                else if (name == u"cellXfs")
                    inCellXfs = true;
                else if (inFonts && name == u"font")
                    fontBold << false;
                else if (inFonts && name == u"b")
                    fontBold.last() = true;
                else if (inCellXfs && name == u"xf")
                    xfs << Xf{x.attributes().value("fontId").toInt(), x.attributes().value("numFmtId").toInt()};
            } else if (x.isEndElement()) {
                if (name == u"fonts")
                    inFonts = false;
                else if (name == u"cellXfs")
                    inCellXfs = false;
            }
        }
    }
    // Each <si> opens one string and every <t> inside it is appended, so rich text split into runs
    // comes back whole.
    QStringList strings;
    {
        QXmlStreamReader x(shared);
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == u"si")
                strings << QString();
            else if (x.isStartElement() && x.name() == u"t")
                strings.last() += x.readElementText();
        }
    }

    QXmlStreamReader x(sheet);
    QString ref;
    Workbook::Cell cell;
    while (!x.atEnd()) {
        x.readNext();
        const QStringView name = x.name();
        if (x.isStartElement()) {
            // Only a frozen pane is recorded, by its top-left cell: freezing the first row gives
            // "A2".
            if (name == u"pane" && x.attributes().value("state") == u"frozen") {
                book.frozenPane = x.attributes().value("topLeftCell").toString();
            } else if (name == u"col") {
                // Widths are kept in the order of the <col> elements, not by column letter.
                book.widths << x.attributes().value("width").toDouble();
            } else if (name == u"c") {
                ref = x.attributes().value("r").toString();
                cell = Workbook::Cell();
                // t is the cell type; "s" means the value is an index into the shared strings,
                // resolved when the cell ends.
                cell.kind = x.attributes().value("t").toString();
                const int s = x.attributes().value("s").toInt();
                // A style index past the parsed xfs leaves the cell unformatted; a cell without s
                // reads as 0, the first style.
                if (s < xfs.size()) {
                    const Xf xf = xfs.at(s);
                    cell.bold = xf.font < fontBold.size() && fontBold.at(xf.font);
                    cell.format = formats.contains(xf.format) ? formats.value(xf.format) : builtInFormat(xf.format);
                }
            } else if (name == u"f") {
                cell.formula = true;
                book.anyFormula = true;
            } else if (name == u"t" || name == u"v") {
                // Text of both inline <t> and <v> is appended to value; the formula text in <f> is
                // not read, so a formula cell keeps its cached <v>.
                cell.value += x.readElementText();
            }
        } else if (x.isEndElement() && name == u"c") {
            if (cell.kind == u"s")
                cell.value = strings.value(cell.value.toInt());
            book.cells.insert(ref, cell);
        }
    }
    // A malformed sheet still returns the cells read so far, with the reader's message in error.
    if (x.hasError())
        book.error = x.errorString();
    return book;
}
