#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Rebuilds a damaged table file from every row that can still be read: first along the table's tree
// through the engine, then page by page (PageReader), so that rows the tree no longer leads to are found
// too. A row is kept only when it fits the table's columns, once per key. The damaged original is kept
// beside it under a name that does not end in .DAT or .IDX, for instance
// RICHIEDENTI.DAT.danneggiato-20261211-0930. A sound table only has its indexes rebuilt and its file
// compacted in place, and no copy is kept. The table is known by the file's name.
class TableRepair
{
public:
    using Progress = std::function<void(int percent)>;

    struct Result
    {
        bool ok = false;
        qint64 rowsRecovered = 0; // rows of the table after the repair
        qint64 rowsMissing = 0;   // rows of the damaged original not recovered, estimated; -1: some may be, how many is unknown
        QString keptOriginal;     // path of the damaged original, empty when nothing was moved
        QString error;            // why the repair failed

        bool complete() const { return ok && rowsMissing == 0; }
    };

    static Result repair(const QString &tableFilePath, const Progress &progress = {});

    // "Tabella X: Riparata.", the line of a repair that ended normally.
    static QString repairedLine(const QString &tableName);
    // The lines that follow it: the rows recovered and, when some could not be, what to do.
    static QStringList outcomeLines(const Result &result);
};
