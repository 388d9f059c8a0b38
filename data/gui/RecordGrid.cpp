/*
 * Builds and wires the read-only grids that list a paged query model. Rows get one fixed height,
 * and column widths are counted in letters. An event filter turns Enter into the grid's open
 * action. Across a model reset, the current row's key is saved before the reset, and the grid
 * returns to the row holding that key afterwards.
 */
#include "data/gui/RecordGrid.h"

#include "base/Ui.h"
#include "data/PagedQueryModel.h"
#include "data/TableCursor.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>

#include <memory>

namespace {

class EnterOpens : public QObject
{
public:
    EnterOpens(QObject *parent, std::function<void()> open) : QObject(parent), m_open(std::move(open)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Keypad Enter carries KeypadModifier, so it is masked off and both keys count; Shift,
            // Ctrl or Alt with Enter passes through.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                m_open();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_open;
};

} // namespace

namespace RecordGrid {

void openOnEnter(QAbstractItemView *grid, std::function<void()> open)
{
    // The filter's parent is the grid, so it is deleted along with the grid.
    grid->installEventFilter(new EnterOpens(grid, std::move(open)));
}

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
    // Every row is the font height plus 8 pixels: a 16-pixel font gives 24-pixel rows.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
    return grid;
}

void setColumnWidths(QTableView *grid, const QList<int> &letters)
{
    // With W 10 pixels wide, {5, 20} sets column 0 to 50 and column 1 to 200; later columns keep
    // their widths.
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

void keepRowOnReload(QTableView *grid, PagedQueryModel *model)
{
    // Shared by both lambdas: written before the reset, read after it; 0 when no row was current.
    auto key = std::make_shared<qint64>(0);
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, grid, [grid, model, key] {
        const QModelIndex current = grid->currentIndex();
        *key = current.isValid() ? model->keyAt(current.row()) : 0;
    });
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, [grid, model, key] {
        const int row = model->rowOfKey(*key);
        // The grid may since have been given another model while these connections remain.
        if (row >= 0 && grid->model() == model)
            standOn(grid, row);
    });
}

} // namespace RecordGrid
