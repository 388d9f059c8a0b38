#include "data/gui/RecordGrid.h"

#include "base/Ui.h"
#include "data/PagedQueryModel.h"
#include "data/TableCursor.h"

#include <QHeaderView>
#include <QTableView>

namespace RecordGrid {

QTableView *create(const QString &objectName, PagedQueryModel *model, QAbstractItemView::SelectionMode mode, QWidget *parent)
{
    auto *grid = new QTableView(parent);
    // Tab leaves the list for the next control instead of walking its cells.
    grid->setTabKeyNavigation(false);
    grid->setObjectName(objectName);
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(mode);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setAlternatingRowColors(true);
    grid->setWordWrap(false);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
    return grid;
}

void setColumnWidths(QTableView *grid, const QList<int> &letters)
{
    const int w = grid->fontMetrics().horizontalAdvance(QLatin1Char('W'));
    for (int i = 0; i < letters.size(); ++i)
        grid->setColumnWidth(i, w * letters.at(i));
}

void moveCursor(TableCursor *cursor, qint64 key)
{
    if (key && cursor->isOpen() && !cursor->isEditing() && cursor->key() != key)
        guarded([&] { cursor->moveToKey(key); });
}

void standOn(QTableView *grid, int row)
{
    grid->setCurrentIndex(grid->model()->index(row, 0));
    // Asked again: making the row current may already have moved a cursor that the model follows.
    grid->scrollTo(grid->model()->index(row, 0));
}

} // namespace RecordGrid
