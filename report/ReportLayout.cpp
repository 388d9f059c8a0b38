/*
 * Lays a report out on a paged device. When the template's band is one plain table row, build()
 * lays out small sample documents with Qt's rich-text engine to learn where the heading ends,
 * where each cell's text sits and how tall a one-line and a two-line row are. It also checks that
 * its own measure() gives those same heights. paginate() then measures every data row from its
 * texts alone, and paintPage() paints the heading from a sample document, then each row cell by
 * cell, then the epilogue and the foot. Any other template is laid out whole in m_whole and cut
 * into page-high slices. Call paginate() before pageCount() or paintPage().
 */
#include "report/ReportLayout.h"

#include "base/DataError.h"
#include "report/ReportFonts.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace {

// This must match the marker base that Report::parts() uses for the band's names.
constexpr char16_t FirstMarker = 0xE000;
// Advances of characters below U+3000 are cached per font; characters above it are measured every
// time.
constexpr int CachedChars = 0x3000;
// Rows between two reports of progress while paginating.
constexpr int ProgressEvery = 512;

std::unique_ptr<QTextDocument> layOut(const QString &html, QPaintDevice *device, qreal width)
{
    auto doc = std::make_unique<QTextDocument>();
    // Text that the template's style does not reach prints in the program's own face too, never in the
    // system's user-interface font, which differs from one machine to the next.
    doc->setDefaultFont(ReportFonts::defaultFont(9));
    doc->setUseDesignMetrics(true);
    // Setting the paint device makes every measurement come out in the device's pixels, which are
    // the units the page rectangle uses.
    doc->documentLayout()->setPaintDevice(device);
    doc->setHtml(html);
    doc->setTextWidth(width);
    return doc;
}

// The tables directly in the document's body, in order.
QList<QTextTable *> bodyTables(const QTextDocument &doc)
{
    QList<QTextTable *> out;
    for (QTextFrame *f : doc.rootFrame()->childFrames()) {
        if (auto *t = qobject_cast<QTextTable *>(f))
            out.append(t);
    }
    return out;
}

// The blocks of a cell; false when it holds a table or a frame of its own.
bool cellBlocks(const QTextTableCell &cell, QList<QTextBlock> *blocks)
{
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        if (it.currentFrame())
            return false;
        blocks->append(it.currentBlock());
    }
    return !blocks->isEmpty();
}

qreal padding(const QTextTableCellFormat &cell, const QTextTableFormat &table, QTextFormat::Property side)
{
    // A cell's own padding for that side wins; otherwise the table's cell padding applies to every
    // side.
    return cell.hasProperty(side) ? cell.doubleProperty(side) : table.cellPadding();
}

QString sampleBand(const QString &band, int placeholders, const QString &value)
{
    QString out;
    out.reserve(band.size() + placeholders * value.size());
    for (QChar c : band) {
        if (c.unicode() >= FirstMarker && c.unicode() < FirstMarker + placeholders)
            out += value;
        else
            out += c;
    }
    return out;
}

QColor textColour(const QTextCharFormat &f)
{
    // Without a foreground brush the text is drawn in black, the same colour the paint context
    // gives the palette.
    return f.foreground().style() == Qt::NoBrush ? QColor(Qt::black) : f.foreground().color();
}

} // namespace

qreal ReportLayout::Font::advance(QChar c)
{
    const char16_t u = c.unicode();
    if (u < CachedChars) {
        qreal &a = advances[u];
        // A value of -1 means not yet measured; the first lookup stores the advance.
        if (a < 0)
            a = metrics.horizontalAdvance(c);
        return a;
    }
    return metrics.horizontalAdvance(c);
}

ReportLayout::ReportLayout(const Report &report, QPagedPaintDevice *device) : m_report(report), m_device(device)
{
    // Pixel rectangles come from the device's logical dpi. The foot takes 2.2 foot-font lines from
    // the paint height, and the rest is the body. m_scale turns the template's 96-dpi border and
    // padding values into device pixels. An unusable foot font throws a DataError before any
    // layout is built.
    const int dpi = device->logicalDpiY();
    const QPageLayout page = device->pageLayout();
    m_paint = page.paintRectPixels(dpi);
    m_paper = page.fullRectPixels(dpi).size();
    m_footFont = ReportFonts::defaultFont(8);
    refuseUnusable(m_footFont);
    const QFontMetricsF fm(m_footFont, device);
    m_footHeight = fm.height() * 2.2;
    m_bodyHeight = m_paint.height() - m_footHeight;
    m_scale = qreal(dpi) / 96.0;
    m_paged = build(report);
}

ReportLayout::~ReportLayout() = default;

void ReportLayout::refuseUnusable(const QFont &font)
{
    const QString problem = ReportFonts::unusableFontMessage(font);
    if (!problem.isEmpty())
        throw DataError(problem);
}

// Fonts are resolved for the device and stripped of hinting, then looked up by equality. A new
// font is checked, which may throw, and stored with an empty advance cache. Pieces refer to fonts
// by this index, which stays stable because fonts are only appended.
int ReportLayout::fontIndex(const QFont &font)
{
    QFont f(font, m_device);
    f.setHintingPreference(QFont::PreferNoHinting);
    for (int i = 0; i < m_fonts.size(); ++i) {
        if (m_fonts.at(i).font == f)
            return i;
    }
    refuseUnusable(f);
    m_fonts.append({f, QFontMetricsF(f, m_device), std::vector<qreal>(CachedChars, -1)});
    return int(m_fonts.size()) - 1;
}

// A false result selects the whole-document layout in paginate(). Any shape that cannot be
// measured reliably gives false: a spanned row, a nested frame, a missing table, or columns that
// move with their content.
bool ReportLayout::build(const Report &report)
{
    const ReportParts parts = report.parts();
    if (!parts.bandIsTableRow)
        return false;
    m_slots = parts.placeholders;
    const int slotCount = int(m_slots.size());
    const qreal width = m_paint.width();

    // The band row with its placeholders marked: which text goes where, in which format.
    const auto marked = layOut(parts.head + parts.tableOpen + parts.band + parts.tableClose, m_device, width);
    const QList<QTextTable *> markedTables = bodyTables(*marked);
    if (markedTables.isEmpty())
        return false;
    const QTextTable *mt = markedTables.first();
    // The band is the last row of the marked document's table, because only the head rows come
    // before it.
    const int bandRow = mt->rows() - 1;
    QList<int> columns;
    for (int col = 0; col < mt->columns(); ++col) {
        const QTextTableCell cell = mt->cellAt(bandRow, col);
        // A cell spanned from a column on its left reports that column, so it is counted only
        // once, at its own column.
        if (cell.row() != bandRow || cell.column() != col)
            continue; // spanned from another cell
        if (cell.rowSpan() != 1)
            return false;
        QList<QTextBlock> blocks;
        if (!cellBlocks(cell, &blocks))
            return false;
        Cell c;
        c.format = cell.format().toTableCellFormat();
        for (const QTextBlock &b : blocks) {
            Block block;
            block.option = marked->defaultTextOption();
            block.option.setAlignment(b.blockFormat().alignment());
            Piece literal;
            // A new literal piece starts whenever the font or the character format changes, and
            // also around each marker, so every piece has one font and one format.
            auto flush = [&] {
                if (!literal.literal.isEmpty())
                    block.pieces.append(literal);
                literal.literal.clear();
            };
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment frag = it.fragment();
                const QTextCharFormat format = frag.charFormat();
                const int font = fontIndex(format.font().resolve(marked->defaultFont()));
                if (literal.font != font || literal.format != format)
                    flush();
                literal.font = font;
                literal.format = format;
                for (QChar ch : frag.text()) {
                    if (ch.unicode() >= FirstMarker && ch.unicode() < FirstMarker + slotCount) {
                        flush();
                        // A slot piece keeps the font and format of the fragment it sits in; its
                        // text comes from the row's values.
                        block.pieces.append({QString(), ch.unicode() - FirstMarker, font, format});
                    } else {
                        literal.literal += ch;
                    }
                }
            }
            flush();
            // An empty block still gets a piece, so pieces.first() is always valid in
            // blockHeight() and paintRow().
            if (block.pieces.isEmpty())
                block.pieces.append({QString(), -1, fontIndex(b.charFormat().font().resolve(marked->defaultFont())), b.charFormat()});
            // oneFormat is cleared as soon as any piece differs from the first in font or format.
            // measure() then needs format ranges for that block.
            for (const Piece &p : block.pieces)
                block.oneFormat = block.oneFormat && p.font == block.pieces.first().font && p.format == block.pieces.first().format;
            c.blocks.append(block);
        }
        columns.append(col);
        m_cells.append(c);
    }
    if (m_cells.isEmpty())
        return false;

    // The heading of the following pages, and four sample rows: their places and heights.
    const QString one = sampleBand(parts.band, slotCount, QStringLiteral("X"));
    const QString two = sampleBand(parts.band, slotCount, QStringLiteral("X<br>X"));
    // The four sample rows are one, one, two and one lines high. rowA is the first of them. rowA +
    // 1 − rowA gives a one-line row's height, and rowA + 3 − rowA + 2 gives a two-line row's
    // height.
    m_next = layOut(parts.head + parts.tableOpen + one + one + two + one + parts.tableClose, m_device, width);
    const QList<QTextTable *> nextTables = bodyTables(*m_next);
    if (nextTables.isEmpty() || nextTables.first()->rows() < 4)
        return false;
    const QTextTable *gt = nextTables.first();
    m_table = gt->format();
    const QAbstractTextDocumentLayout *gl = m_next->documentLayout();
    const int rowA = gt->rows() - 4;
    auto anchor = [&](const QTextTable *t, const QAbstractTextDocumentLayout *l, int row) {
        // A row's position is taken from the top of the first block in the first kept column.
        return l->blockBoundingRect(t->cellAt(row, columns.first()).firstCursorPosition().block()).y();
    };
    const QTextTableCellFormat firstCell = m_cells.first().format;
    // The first cell's top padding and top border are subtracted, so m_nextTop and m_firstTop mark
    // the top of the row and not the top of its text.
    const qreal lead = (padding(firstCell, m_table, QTextFormat::TableCellTopPadding) + firstCell.topBorder()) * m_scale;
    m_nextTop = anchor(gt, gl, rowA) - lead;
    m_sampleRowHeight = anchor(gt, gl, rowA + 1) - anchor(gt, gl, rowA);
    for (int i = 0; i < m_cells.size(); ++i) {
        Cell &c = m_cells[i];
        QList<QTextBlock> blocks;
        if (!cellBlocks(gt->cellAt(rowA, columns.at(i)), &blocks) || blocks.size() != c.blocks.size())
            return false;
        for (int j = 0; j < blocks.size(); ++j) {
            const QRectF r = gl->blockBoundingRect(blocks.at(j));
            const QTextLayout *tl = blocks.at(j).layout();
            if (!tl || tl->lineCount() == 0)
                return false;
            Block &b = c.blocks[j];
            // Block tops are stored relative to the row's top, so paintRow() can place them under
            // any row top.
            b.top = r.y() - m_nextTop;
            b.lineHeight = tl->lineAt(0).height();
            b.ascent = tl->lineAt(0).ascent();
            b.sampleHeight = 0;
            for (int k = 0; k < tl->lineCount(); ++k)
                b.sampleHeight += tl->lineAt(k).height();
            if (j == 0) {
                c.x = r.x();
                // The first line's width is the usable text width of the cell when the block
                // rectangle is wider.
                c.width = std::min(r.width(), tl->lineAt(0).width());
            }
        }
        c.left = c.x - padding(c.format, m_table, QTextFormat::TableCellLeftPadding) * m_scale;
        c.right = c.x + c.width + padding(c.format, m_table, QTextFormat::TableCellRightPadding) * m_scale;
        const Block &last = c.blocks.last();
        // This is the span from the cell's first block top to its last block bottom in the sample
        // row. m_sampleContent keeps the largest such span over all cells.
        c.sampleContent = last.top + last.sampleHeight - c.blocks.first().top;
        m_sampleContent = std::max(m_sampleContent, c.sampleContent);
    }
    // Columns sized by their contents would change with the rows: such a table is laid out whole.
    const auto wide = layOut(parts.head + parts.tableOpen + sampleBand(parts.band, slotCount, QString(60, QChar('M'))) + parts.tableClose,
                             m_device, width);
    const QList<QTextTable *> wideTables = bodyTables(*wide);
    if (wideTables.isEmpty())
        return false;
    for (int i = 0; i < m_cells.size(); ++i) {
        const QTextTable *wt = wideTables.first();
        const QRectF r = wide->documentLayout()->blockBoundingRect(wt->cellAt(wt->rows() - 1, columns.at(i)).firstCursorPosition().block());
        if (std::abs(r.x() - m_cells.at(i).x) > 0.5 || std::abs(r.width() - m_cells.at(i).width) > 0.5)
            return false;
    }
    // The measure must give Qt's own heights, a row of two-line cells included.
    QList<QString> sample(slotCount, QStringLiteral("X"));
    // Both checks allow half a pixel. A larger gap means measure() would not agree with Qt's own
    // row heights, so paging falls back to the whole-document layout.
    if (std::abs(measure(sample, nullptr) - m_sampleRowHeight) > 0.5)
        return false;
    // In a plain-text layout a line separator plays the part of the sample's <br>.
    QList<QString> twoLines(slotCount, QStringLiteral("X") + QChar(QChar::LineSeparator) + QStringLiteral("X"));
    if (std::abs(measure(twoLines, nullptr) - (anchor(gt, gl, rowA + 3) - anchor(gt, gl, rowA + 2))) > 0.5)
        return false;

    // The first page's heading, and what follows the table, around one sample row.
    const int before = int(bodyTables(*layOut(parts.head + parts.prologue, m_device, width)).size());
    m_first = layOut(parts.head + parts.prologue + parts.tableOpen + one + parts.tableClose + parts.epilogue, m_device, width);
    const QList<QTextTable *> firstTables = bodyTables(*m_first);
    if (firstTables.size() <= before)
        return false;
    const QTextTable *ft = firstTables.at(before);
    m_firstTop = anchor(ft, m_first->documentLayout(), ft->rows() - 1) - lead;
    // The epilogue starts one sample row below the first page's table top, because m_first holds
    // exactly one row.
    m_afterTop = m_firstTop + m_sampleRowHeight;
    static const QRegularExpression drawn(QStringLiteral("<(img|hr|table)\\b"), QRegularExpression::CaseInsensitiveOption);
    // An epilogue with no visible text and no image, rule or table takes no room, so it never
    // pushes a page of its own.
    const bool showsSomething = !QTextDocumentFragment::fromHtml(parts.epilogue).toPlainText().trimmed().isEmpty()
                                || parts.epilogue.contains(drawn);
    m_afterHeight = showsSomething ? std::max<qreal>(0, m_first->size().height() - m_afterTop) : 0;
    // Pages keep the document's margin at their foot too, as Qt's own pages do.
    m_rowsBottom = m_bodyHeight - m_first->rootFrame()->frameFormat().bottomMargin();
    return true;
}

// Values fill the slot pieces and literals fill the rest. Format ranges are collected only when
// asked for, and only for non-empty parts, each carrying its piece's device font.
QString ReportLayout::blockText(const Block &block, const QList<QString> &values, QList<QTextLayout::FormatRange> *ranges) const
{
    QString text;
    for (const Piece &p : block.pieces) {
        const QString &part = p.slot >= 0 ? values.at(p.slot) : p.literal;
        if (ranges && !part.isEmpty()) {
            QTextCharFormat f = p.format;
            f.setFont(m_fonts.at(p.font).font, QTextCharFormat::FontPropertiesAll);
            ranges->append({int(text.size()), int(part.size()), f});
        }
        text += part;
    }
    return text;
}

// Fast path: for a single-format block without a line break, if the advances sum to under 98% of
// the width minus one pixel, the block is one line. For example, at a width of 500 the sum must
// stay below 489. Otherwise QTextLayout breaks the text at the cell width with the block's option
// and alignment.
qreal ReportLayout::blockHeight(const Block &block, const QString &text, const QList<QTextLayout::FormatRange> &ranges, qreal width) const
{
    Font &font = m_fonts[block.pieces.first().font];
    if (block.oneFormat && !text.contains(QChar::LineSeparator)) {
        qreal sum = 0;
        for (QChar c : text)
            sum += font.advance(c);
        // Kerning only narrows these texts by a little; near the edge the line breaker decides.
        if (sum < width * 0.98 - 1)
            return block.lineHeight;
    }
    QTextLayout layout(text, font.font, m_device);
    layout.setTextOption(block.option);
    if (!block.oneFormat)
        layout.setFormats(ranges);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// Each cell's content grows by the sum of its blocks' heights minus their sample heights. The
// row's height is the sample row's height minus m_sampleContent plus the tallest cell. Example: a
// sample row of 40 with m_sampleContent 30, and one cell whose only block grows from 15 to 45 with
// a sampleContent of 30, gives 60 for that cell and 70 for the row.
qreal ReportLayout::measure(const QList<QString> &values, RowText *text) const
{
    qreal tallest = 0;
    QList<QTextLayout::FormatRange> ranges;
    for (const Cell &c : std::as_const(m_cells)) {
        qreal growth = 0;
        QList<QString> texts;
        QList<qreal> heights;
        for (const Block &b : c.blocks) {
            ranges.clear();
            const QString t = blockText(b, values, b.oneFormat ? nullptr : &ranges);
            const qreal h = blockHeight(b, t, ranges, c.width);
            growth += h - b.sampleHeight;
            if (text) {
                texts.append(t);
                heights.append(h);
            }
        }
        tallest = std::max(tallest, c.sampleContent + growth);
        if (text) {
            text->blocks.append(texts);
            text->heights.append(heights);
        }
    }
    const qreal height = m_sampleRowHeight - m_sampleContent + tallest;
    if (text)
        text->height = height;
    return height;
}

QList<QString> ReportLayout::values(int row) const
{
    QList<QString> out;
    out.reserve(m_slots.size());
    for (const ReportSlot &s : m_slots)
        out.append(m_report.slotText(s, row).simplified());
    return out;
}

bool ReportLayout::paginate(const ReportProgress &progress)
{
    m_pages.clear();
    if (!m_paged) {
        if (progress && !progress(QStringLiteral("Impaginazione in corso..."), 0, 1))
            return false;
        if (!m_whole) {
            // The whole document is built once and kept, so a second paginate() only counts its
            // pages again.
            m_whole = layOut(m_report.html(), m_device, m_paint.width());
            m_whole->setPageSize(QSizeF(m_paint.width(), m_bodyHeight));
        }
        for (int i = 0; i < m_whole->pageCount(); ++i)
            m_pages.append(Page{0, true, false});
        return true;
    }
    const int rows = m_report.data().rowCount();
    Page page;
    qreal y = m_firstTop;
    int onPage = 0;
    for (int r = 0; r < rows; ++r) {
        // Progress is reported at rows 0, 512, 1024 and so on; stopping clears the pages.
        if (progress && r % ProgressEvery == 0
            && !progress(QStringLiteral("Impaginazione: riga %1 di %2").arg(countText(r + 1), countText(rows)), r, rows)) {
            m_pages.clear();
            return false;
        }
        const qreal h = measure(values(r), nullptr);
        // A row that does not fit in what is left of the page starts the next one; one taller than a
        // whole page stands alone on its page.
        if (y + h > m_rowsBottom && (onPage > 0 || m_pages.isEmpty())) {
            m_pages.append(page);
            page = Page{r, true, false};
            y = m_nextTop;
            onPage = 0;
        }
        y += h;
        ++onPage;
    }
    if (m_afterHeight > 0) {
        // m_afterHeight includes m_first's bottom margin, which m_rowsBottom already leaves free,
        // so that margin is subtracted once here. An epilogue that does not fit gets a page
        // without a heading or rows, starting at row `rows`.
        if (y + m_afterHeight - m_first->rootFrame()->frameFormat().bottomMargin() > m_rowsBottom) {
            m_pages.append(page);
            page = Page{rows, false, true};
        } else {
            page.epilogue = true;
        }
    }
    // The page under construction is always appended, so even an empty data set gives one page.
    m_pages.append(page);
    return true;
}

int ReportLayout::endRow(int page) const
{
    if (!m_paged)
        return 0;
    // A page's rows run up to the next page's first row; the last page's run up to the row count.
    return page + 1 < m_pages.size() ? m_pages.at(page + 1).first : m_report.data().rowCount();
}

void ReportLayout::paintPage(QPainter &p, int page) const
{
    const Page &pg = m_pages.at(page);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    if (!m_paged) {
        p.save();
        // Page i shows the slice of the whole document from i × body height down one body height,
        // moved to the top of the page.
        ctx.clip = QRectF(0, page * m_bodyHeight, m_paint.width(), m_bodyHeight);
        p.translate(0, -ctx.clip.top());
        p.setClipRect(ctx.clip);
        m_whole->documentLayout()->draw(&p, ctx);
        p.restore();
        paintFoot(p, page);
        return;
    }
    qreal y = 0;
    if (pg.heading) {
        // The heading is drawn from the sample document clipped just above where its sample row
        // begins, so only the heading shows.
        const QTextDocument *doc = page == 0 ? m_first.get() : m_next.get();
        y = page == 0 ? m_firstTop : m_nextTop;
        p.save();
        ctx.clip = QRectF(0, 0, m_paint.width(), y);
        p.setClipRect(ctx.clip);
        doc->documentLayout()->draw(&p, ctx);
        p.restore();
    }
    p.save();
    // A row taller than a page is cut at the foot line.
    p.setClipRect(QRectF(0, 0, m_paint.width(), m_bodyHeight));
    for (int r = pg.first, end = endRow(page); r < end; ++r)
        y += paintRow(p, r, y);
    p.restore();
    if (pg.epilogue) {
        p.save();
        // m_first is shifted so that its epilogue, which begins at m_afterTop, lands right under
        // the last painted row.
        p.translate(0, y - m_afterTop);
        ctx.clip = QRectF(0, m_afterTop, m_paint.width(), m_afterHeight);
        p.setClipRect(ctx.clip);
        m_first->documentLayout()->draw(&p, ctx);
        p.restore();
    }
    paintFoot(p, page);
}

qreal ReportLayout::paintRow(QPainter &p, int row, qreal top) const
{
    RowText text;
    const QList<QString> vals = values(row);
    // The row is measured again with its texts kept, so painting uses the same line breaks and
    // heights that pagination counted.
    const qreal height = measure(vals, &text);
    const bool separate = !m_table.borderCollapse() && m_table.border() > 0;
    for (int i = 0; i < m_cells.size(); ++i) {
        const Cell &c = m_cells.at(i);
        const QRectF cell(c.left, top, c.right - c.left, height);
        const QTextTableCellFormat &f = c.format;
        if (f.background().style() != Qt::NoBrush)
            p.fillRect(cell, f.background());
        auto edge = [&](qreal w, const QBrush &brush, const QRectF &r) {
            if (w > 0 && brush.style() != Qt::NoBrush)
                p.fillRect(r, brush);
        };
        const qreal tb = f.topBorder() * m_scale, bb = f.bottomBorder() * m_scale;
        const qreal lb = f.leftBorder() * m_scale, rb = f.rightBorder() * m_scale;
        edge(tb, f.topBorderBrush(), QRectF(cell.left(), cell.top(), cell.width(), tb));
        edge(bb, f.bottomBorderBrush(), QRectF(cell.left(), cell.bottom() - bb, cell.width(), bb));
        // Left and right borders are centred on the cell's edge, so neighbouring cells share one
        // line.
        edge(lb, f.leftBorderBrush(), QRectF(cell.left() - lb / 2, cell.top(), lb, cell.height()));
        edge(rb, f.rightBorderBrush(), QRectF(cell.right() - rb / 2, cell.top(), rb, cell.height()));
        if (separate) {
            p.setPen(QPen(m_table.borderBrush(), m_table.border() * m_scale));
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell);
        }

        qreal y = top;
        for (int j = 0; j < c.blocks.size(); ++j) {
            const Block &b = c.blocks.at(j);
            const QString &t = text.blocks.at(i).at(j);
            const qreal h = text.heights.at(i).at(j);
            const qreal blockTop = y + b.top;
            // Blocks below one that grew are pushed down by that growth.
            y += h - b.sampleHeight;
            if (t.isEmpty())
                continue;
            const Piece &first = b.pieces.first();
            Font &font = m_fonts[first.font];
            // Single-line text of one format is drawn directly at the first line's baseline; every
            // other case goes through QTextLayout with the same ranges as measure().
            if (b.oneFormat && h == b.lineHeight && !t.contains(QChar::LineSeparator)) {
                p.setFont(font.font);
                p.setPen(textColour(first.format));
                qreal x = c.x;
                const Qt::Alignment a = b.option.alignment() & Qt::AlignHorizontal_Mask;
                if (a & (Qt::AlignRight | Qt::AlignHCenter)) {
                    const qreal w = font.metrics.horizontalAdvance(t);
                    // Right alignment starts at the cell's width minus the text's advance;
                    // centring takes half of that gap.
                    x += (a & Qt::AlignRight) ? c.width - w : (c.width - w) / 2;
                }
                p.drawText(QPointF(x, blockTop + b.ascent), t);
                continue;
            }
            QList<QTextLayout::FormatRange> ranges;
            blockText(b, vals, &ranges);
            QTextLayout layout(t, font.font, m_device);
            layout.setTextOption(b.option);
            layout.setFormats(ranges);
            layout.beginLayout();
            qreal ly = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(c.width);
                line.setPosition(QPointF(0, ly));
                ly += line.height();
            }
            layout.endLayout();
            p.setPen(textColour(first.format));
            layout.draw(&p, QPointF(c.x, blockTop));
        }
    }
    return height;
}

void ReportLayout::paintFoot(QPainter &p, int page) const
{
    const QFontMetricsF fm(m_footFont, m_device);
    const QRectF foot(0, m_bodyHeight, m_paint.width(), m_footHeight);
    p.setFont(m_footFont);
    p.setPen(QPen(Qt::black, 0));
    // A hairline is drawn 0.4 foot-font lines below the body. The printing date sits bottom left
    // and "Pagina N di M" bottom right, with M the number of paginated pages.
    p.drawLine(QPointF(foot.left(), foot.top() + fm.height() * 0.4), QPointF(foot.right(), foot.top() + fm.height() * 0.4));
    p.drawText(foot, Qt::AlignLeft | Qt::AlignBottom,
               QStringLiteral("Stampato il %1").arg(m_report.printDate().toString(QStringLiteral("dd/MM/yyyy"))));
    p.drawText(foot, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Pagina %1 di %2").arg(page + 1).arg(m_pages.size()));
}
