#pragma once

#include <QAbstractItemView>
#include <QList>
#include <functional>

class PagedQueryModel;
class QTableView;
class TableCursor;

// The grids of the windows that list one table in pages and keep its cursor on the focused row.
namespace RecordGrid {

// A read-only grid over the model: whole rows selected in the given mode, no word wrap, Tab leaving
// the list for the next control, rows of one fixed height (a view over a million rows must not
// measure them).
QTableView *create(const QString &objectName, PagedQueryModel *model, QAbstractItemView::SelectionMode mode, QWidget *parent);
// The widths of the first columns, in widths of the letter W.
void setColumnWidths(QTableView *grid, const QList<int> &letters);

// Moves the cursor onto the key of a row the grid stands on; nothing for no key (0), or when the
// cursor is closed, editing or already there. A failure is shown.
void moveCursor(TableCursor *cursor, qint64 key);
// Enter (or Return) on the grid runs `open`, as a double click does, instead of reaching the window's
// default button.
void openOnEnter(QAbstractItemView *grid, std::function<void()> open);
// Makes the row the grid's current one, scrolled into view.
void standOn(QTableView *grid, int row);
// When the model reads its rows again (another clerk's change), the grid stays on the row of the same
// key while the list still has it.
void keepRowOnReload(QTableView *grid, PagedQueryModel *model);

} // namespace RecordGrid
