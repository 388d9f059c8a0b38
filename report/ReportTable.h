#pragma once

#include "base/ExportFile.h"
#include "report/Report.h"

#include <QList>
#include <QVariantList>

// A report's rows as its printout shows them, for "Esporta": one column per cell of the rows band, in
// the band's order, headed by the text of that column in the table's last head row; each value is
// what the cell prints. A cell that holds nothing but one field keeps the field's kind (a date stays a
// date, a whole number a number); any other cell is its printed text. A template whose band is not a
// table row gives one column per name of the band, headed by the name.
class ReportTable
{
public:
    explicit ReportTable(const Report &report);

    const QList<ExportFile::Column> &columns() const { return m_columns; }
    int rowCount() const { return m_report.data().rowCount(); }
    QVariantList row(int row) const;

private:
    // A piece of a cell: a literal text, or the band's name of that index.
    struct Piece
    {
        QString text;
        int slot = -1;
    };
    struct Cell
    {
        QList<Piece> pieces;
        int onlySlot = -1; // the one name the cell holds and nothing else, -1 otherwise
    };

    const Report &m_report;
    ReportParts m_parts;
    QList<Cell> m_cells;
    QList<ExportFile::Column> m_columns;
};
