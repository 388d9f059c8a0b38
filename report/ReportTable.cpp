/*
 * Turns a report's rows band into export columns. The constructor cuts the band's HTML into cells
 * and splits each cell at the characters that mark the band's names, giving literal pieces and
 * name pieces; it also picks each column's heading and kind. row() then rebuilds one data row's
 * values from those pieces. A cell that is a single name with no printed text keeps the field's
 * own value when that value is a date or a number, and any other cell is joined into one line of
 * text. The Report is held by reference and read on each row() call, so it must outlive the table.
 */
#include "report/ReportTable.h"

#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace {

// Each name of the band is marked in the HTML by one character, FirstSlot plus the name's index.
// With 3 names the markers run from FirstSlot to FirstSlot + 2, and isSlot refuses any other
// character.
constexpr char16_t FirstSlot = 0xE000;

bool isSlot(QChar c, int count)
{
    return c.unicode() >= FirstSlot && c.unicode() < FirstSlot + count;
}

// The cells of a table row: what lies between each <td>/<th> and the end of that cell.
QStringList cellsOf(const QString &row)
{
    static const QRegularExpression start(QStringLiteral("<t[dh]\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    // A cell ends at its closing tag, at the next cell's opening tag or at the row's end, so
    // unclosed cells are still cut apart: "<tr><td>a<td>b</tr>" gives "a" and "b". Without any of
    // these the cell runs to the end of the string.
    static const QRegularExpression end(QStringLiteral("</t[dh]\\s*>|<t[dh]\\b|</tr\\s*>"), QRegularExpression::CaseInsensitiveOption);
    QStringList cells;
    qsizetype from = 0;
    for (;;) {
        const auto open = start.match(row, from);
        if (!open.hasMatch())
            break;
        const auto close = end.match(row, open.capturedEnd());
        const qsizetype stop = close.hasMatch() ? close.capturedStart() : row.size();
        cells << row.mid(open.capturedEnd(), stop - open.capturedEnd());
        from = stop;
    }
    return cells;
}

// The text a piece of HTML prints, blanks collapsed as HTML does.
QString printedText(const QString &html)
{
    return QTextDocumentFragment::fromHtml(html).toPlainText().simplified();
}

// The text of a literal between names, its blanks kept at its ends: "{{CAP}} {{COMUNE}}".
QString literalText(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = html;
    // Tags become blanks first, so a tag at either end counts as a blank there. The end blanks are
    // noted before printedText, whose simplified() drops them.
    text.replace(tag, QStringLiteral(" "));
    const bool leading = !text.isEmpty() && text.front().isSpace();
    const bool trailing = !text.isEmpty() && text.back().isSpace();
    text = printedText(text);
    // A literal of blanks only, such as the one between two names, still yields one blank so the
    // names do not run together: "  " becomes " ", while " - " stays " - ".
    if (text.isEmpty())
        return leading || trailing ? QStringLiteral(" ") : QString();
    return (leading ? QStringLiteral(" ") : QString()) + text + (trailing ? QStringLiteral(" ") : QString());
}

ExportFile::Kind kindOf(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDate: return ExportFile::Kind::Date;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return ExportFile::Kind::Number;
    default: return ExportFile::Kind::Text;
    }
}

} // namespace

ReportTable::ReportTable(const Report &report) : m_report(report), m_parts(report.parts())
{
    // slotCount is read after this, so isSlot matches the names taken from bandSlots().
    if (m_parts.band.isEmpty())
        m_parts.placeholders = report.bandSlots();
    const int slotCount = int(m_parts.placeholders.size());
    QStringList band = m_parts.band.isEmpty() ? QStringList() : cellsOf(m_parts.band);
    // With no band, or a band holding no td or th, each cell is just one marker, so the loop below
    // makes every such cell an onlySlot cell.
    if (band.isEmpty()) {
        // No table row to follow: every name of the band is a column.
        for (int i = 0; i < slotCount; ++i) {
            band << QString(QChar(FirstSlot + i));
            m_columns.append({m_parts.placeholders.at(i).name, ExportFile::Kind::Text});
        }
    } else {
        // The headings: the cells of the last row the table opens with.
        static const QRegularExpression rowStart(QStringLiteral("<tr\\b"), QRegularExpression::CaseInsensitiveOption);
        const qsizetype lastRow = m_parts.tableOpen.lastIndexOf(rowStart);
        const QStringList headings = lastRow >= 0 ? cellsOf(m_parts.tableOpen.mid(lastRow)) : QStringList();
        for (int c = 0; c < band.size(); ++c) {
            // Head cells are matched to band cells by position. A band of 3 cells under a head row
            // of 2 gets "Colonna 3" for its third column, and an empty heading also falls back to
            // its 1-based number.
            QString heading = c < headings.size() ? printedText(headings.at(c)) : QString();
            if (heading.isEmpty())
                heading = QStringLiteral("Colonna %1").arg(c + 1);
            m_columns.append({heading, ExportFile::Kind::Text});
        }
    }

    for (int c = 0; c < band.size(); ++c) {
        const QString &html = band.at(c);
        Cell cell;
        QString literal;
        int names = 0;
        bool hasText = false;
        // Flushes the pending literal as a piece. A literal that prints only blanks adds a blank
        // piece but does not count as text, so a name between blanks is still a lone name.
        auto endLiteral = [&] {
            const QString text = literalText(literal);
            if (!text.trimmed().isEmpty())
                hasText = true;
            if (!text.isEmpty())
                cell.pieces.append({text, -1});
            literal.clear();
        };
        for (QChar ch : html) {
            if (isSlot(ch, slotCount)) {
                endLiteral();
                cell.pieces.append({QString(), int(ch.unicode() - FirstSlot)});
                ++names;
            } else {
                literal += ch;
            }
        }
        endLiteral();
        // Only a cell of exactly one name and no printed literal keeps a typed value. With two
        // names, or a label such as "n. " before the name, the cell is text.
        if (names == 1 && !hasText) {
            for (const Piece &p : std::as_const(cell.pieces)) {
                if (p.slot >= 0)
                    cell.onlySlot = p.slot;
            }
            // The field's kind, from its first value that is there.
            const ReportSlot &s = m_parts.placeholders.at(cell.onlySlot);
            if (s.field >= 0) {
                const ReportData &data = m_report.data();
                // When every value is missing or null the scan reads all rows and the column stays
                // Text.
                for (int r = 0; r < data.rowCount(); ++r) {
                    const QVariant v = data.value(r, s.field);
                    if (v.isValid() && !v.isNull()) {
                        m_columns[c].kind = kindOf(v);
                        break;
                    }
                }
            } else if (s.name.compare(QLatin1String("RIGA"), Qt::CaseInsensitive) == 0) {
                m_columns[c].kind = ExportFile::Kind::Number;
            }
        }
        m_cells.append(cell);
    }
}

QVariantList ReportTable::row(int row) const
{
    QVariantList values;
    values.reserve(m_cells.size());
    for (const Cell &cell : m_cells) {
        if (cell.onlySlot >= 0) {
            const ReportSlot &s = m_parts.placeholders.at(cell.onlySlot);
            // The kind is checked again on each row, so a row whose value is missing or of another
            // type falls back to slotText even in a Date or Number column. A fieldless RIGA gives
            // the 1-based row number: row 0 gives 1.
            if (s.field >= 0 && kindOf(m_report.data().value(row, s.field)) != ExportFile::Kind::Text)
                values << m_report.data().value(row, s.field);
            else if (s.field < 0 && s.name.compare(QLatin1String("RIGA"), Qt::CaseInsensitive) == 0)
                values << row + 1;
            else
                values << m_report.slotText(s, row);
            continue;
        }
        QString text;
        for (const Piece &p : cell.pieces)
            text += p.slot >= 0 ? m_report.slotText(m_parts.placeholders.at(p.slot), row) : p.text;
        // Blanks are collapsed and trimmed as the printout shows them; the blank pieces kept by
        // literalText keep two names apart.
        values << text.simplified();
    }
    return values;
}
