#pragma once

#include <QList>
#include <QMap>
#include <QString>

// A workbook written by the exports, read back from its XML (through libzip): the first sheet's cells
// with their kind and style, the frozen pane and the columns' widths.
struct Workbook
{
    struct Cell
    {
        QString kind;  // the cell's t attribute: "inlineStr", "s" (shared string), "" for a number
        QString value; // the text, or the number as written
        bool bold = false;
        QString format; // the number format's code ("@" for text, "dd/mm/yyyy", "" for General)
        bool formula = false;
    };

    QString error;             // empty when it was read
    QMap<QString, Cell> cells; // by reference: "A1"
    QString frozenPane;        // the pane's topLeftCell when it is frozen
    QList<double> widths;      // of the columns, in order
    bool anyFormula = false;   // an <f> anywhere in the sheet

    // The texts of a row, as a spreadsheet shows them unformatted: "A2".."E2" joined by '|'.
    QString row(int number, int columns) const;
};

Workbook readWorkbook(const QString &path);
