#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Rebuilds a damaged table file from every row that can still be read, page by page (PageReader), so that
// rows the tree no longer leads to are found too: the sound leaves of the table's tree go into the new
// file whole (TableTreeWriter) when both files share their page layout, the other rows one by one. A row
// is kept only when it fits the table's columns, once per key. The damaged original is kept
// beside it under a name that does not end in .DAT or .IDX, for instance
// RICHIEDENTI.DAT.danneggiato-20261211-0930. A sound table only has its indexes rebuilt and its file
// compacted in place, and no copy is kept. The table is known by the file's name.
class TableRepair
{
public:
    using Progress = std::function<void(int percent)>;
    static constexpr int LoggedRows = 20; // rows to check named in the log; the file lists them all

    struct Result
    {
        bool ok = false;
        qint64 rowsRecovered = 0; // rows of the table after the repair
        qint64 rowsMissing = 0;   // rows of the damaged original not recovered, estimated; -1: some may be, how many is unknown
        qint64 rowsToCheck = 0;   // rows of damaged pages kept in the table, to be checked by the clerk
        qint64 rowsSetAside = 0;  // rows of damaged pages left out (their number taken or out of place)
        QString checkList;        // the file beside the kept original that lists both, empty when none
        QStringList checkLines;   // the first of them, one line each, for the log
        QString keptOriginal;     // path of the damaged original, empty when nothing was moved
        QString error;            // why the repair failed

        bool complete() const { return ok && rowsMissing == 0 && rowsToCheck == 0 && rowsSetAside == 0; }
    };

    static Result repair(const QString &tableFilePath, const Progress &progress = {});

    // For tests: called at each step of putting the rebuilt file in place ("ricostruita", "originale
    // conservato", "giornale spostato", "sostituita"); an exception it throws stops the repair there as a
    // kill would, leaving the files as they are.
    using StepHook = std::function<void(const QString &step)>;
    static void setStepHook(StepHook hook);

    // "Tabella X: Riparata.", the line of a repair that ended normally.
    static QString repairedLine(const QString &tableName);
    // The lines that follow it: the rows recovered and, when some could not be, what to do.
    static QStringList outcomeLines(const Result &result);
};
