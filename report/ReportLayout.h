#pragma once

#include "report/Report.h"

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QRectF>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextOption>
#include <QTextTableCellFormat>
#include <QTextTableFormat>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QTextDocument;

// Lays a report out page by page, for one paint device (its page layout and its font metrics).
//
// Qt's rich-text engine lays out the parts that do not repeat: the heading of the first page (the text
// above the band's table and the table's head rows), the heading of the following pages (the table's
// head rows) and what follows the table. Each row of the band is measured and painted by this class
// from the band row's cells as Qt laid them out once (positions, widths, fonts, colours, padding,
// borders, backgrounds), so that time grows with the rows and only the rows of the page being painted
// are ever formatted. A row's height follows from the number of lines of each cell, found with
// QTextLayout, the line breaker of Qt's own tables; rows of one line each (almost all of them) are told
// apart by summing the widths of their characters, without laying them out.
//
// When the template's band is not one table row, or the measured band does not match Qt's own layout,
// the report is laid out as one document and cut into pages (slower, for small or unusual templates).
class ReportLayout
{
public:
    ReportLayout(const Report &report, QPagedPaintDevice *device);
    ~ReportLayout();
    ReportLayout(const ReportLayout &) = delete;
    ReportLayout &operator=(const ReportLayout &) = delete;

    // False when the report is laid out as one document.
    bool isPaged() const { return m_paged; }
    // Breaks the rows into pages in one pass. False when the progress stopped it.
    bool paginate(const ReportProgress &progress = {});
    int pageCount() const { return int(m_pages.size()); }
    // The first row of a page and the row after its last.
    int firstRow(int page) const { return m_pages.at(page).first; }
    int endRow(int page) const;
    // Paints one page, its foot line included; the painter's origin is the top left of the paint rect.
    void paintPage(QPainter &painter, int page) const;
    // The paint rect in the device's pixels, and the paper's size.
    QRectF paintRect() const { return m_paint; }
    QSizeF paperSize() const { return m_paper; }

private:
    struct Piece
    {
        QString literal;
        int slot = -1;
        int font = 0;
        QTextCharFormat format;
    };
    struct Block
    {
        QList<Piece> pieces;
        QTextOption option;
        qreal top = 0;        // from the row's top, in the sample
        qreal lineHeight = 0; // of its one line in the sample
        qreal ascent = 0;
        qreal sampleHeight = 0;
        bool oneFormat = true;
    };
    struct Cell
    {
        qreal x = 0, width = 0;    // the text's column
        qreal left = 0, right = 0; // the cell's edges
        QTextTableCellFormat format;
        QList<Block> blocks;
        qreal sampleContent = 0;
    };
    struct Font
    {
        QFont font;
        QFontMetricsF metrics;
        std::vector<qreal> advances; // of the first characters, -1 until measured
        qreal advance(QChar c);
    };
    struct Page
    {
        int first = 0;
        bool heading = true; // false for a page that only carries what follows the table
        bool epilogue = false;
    };
    // The texts of one row, block by block.
    struct RowText
    {
        QList<QList<QString>> blocks; // [cell][block]
        QList<QList<qreal>> heights;
        qreal height = 0;
    };

    bool build(const Report &report);
    int fontIndex(const QFont &font);
    // Raises a DataError when the font would print boxes instead of letters.
    static void refuseUnusable(const QFont &font);
    QString blockText(const Block &block, const QList<QString> &values, QList<QTextLayout::FormatRange> *ranges) const;
    qreal blockHeight(const Block &block, const QString &text, const QList<QTextLayout::FormatRange> &ranges, qreal width) const;
    // The row's height; with `text`, also its texts and the height of each block.
    qreal measure(const QList<QString> &values, RowText *text) const;
    QList<QString> values(int row) const;
    // Paints a row from its top; returns its height.
    qreal paintRow(QPainter &p, int row, qreal top) const;
    void paintFoot(QPainter &p, int page) const;

    const Report &m_report;
    QPagedPaintDevice *m_device;
    bool m_paged = false;
    QRectF m_paint;
    QSizeF m_paper;
    qreal m_bodyHeight = 0;
    qreal m_footHeight = 0;
    qreal m_rowsBottom = 0; // rows end above it
    QFont m_footFont;
    std::unique_ptr<QTextDocument> m_first; // heading of the first page and what follows the table
    std::unique_ptr<QTextDocument> m_next;  // heading of the following pages
    std::unique_ptr<QTextDocument> m_whole; // the report as one document, when not paged
    qreal m_firstTop = 0, m_nextTop = 0;    // where the rows start
    qreal m_sampleRowHeight = 0, m_sampleContent = 0;
    qreal m_afterTop = 0;    // in m_first: the bottom of its one row
    qreal m_afterHeight = 0; // what follows the table, 0 when it shows nothing
    QTextTableFormat m_table;
    qreal m_scale = 1; // CSS pixels to device pixels
    QList<ReportSlot> m_slots;
    QList<Cell> m_cells;
    mutable QList<Font> m_fonts;
    QList<Page> m_pages;
};
