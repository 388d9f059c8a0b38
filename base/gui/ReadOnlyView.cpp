/*
 * Turns a dialog into a view of its row: edits read-only, combos and buttons disabled, the save
 * command hidden and a red message inserted into its layout.
 */
#include "base/gui/ReadOnlyView.h"

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QToolBar>

namespace ReadOnlyView {

void apply(QWidget *dialog, const QString &message, QAbstractButton *save, QAbstractButton *leave, int at)
{
    for (QLineEdit *e : dialog->findChildren<QLineEdit *>())
        e->setReadOnly(true);
    for (QComboBox *c : dialog->findChildren<QComboBox *>())
        c->setEnabled(false);
    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>()) {
        // Buttons whose parent is a tab bar stay enabled, so the dialog's pages can still be
        // changed.
        if (b != leave && !qobject_cast<QTabBar *>(b->parentWidget()))
            b->setEnabled(false);
    }
    // A toolbar shows its widgets by their actions.
    QAction *inBar = nullptr;
    if (auto *bar = qobject_cast<QToolBar *>(save->parentWidget())) {
        for (QAction *a : bar->actions()) {
            if (bar->widgetForAction(a) == save)
                inBar = a;
        }
    }
    // When `save` sits outside a toolbar, or no action there holds it, the widget itself is
    // hidden.
    if (inBar)
        inBar->setVisible(false);
    else
        save->setVisible(false);
    auto *label = new QLabel(message, dialog);
    label->setObjectName(QStringLiteral("lblInModifica"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; padding: 4px; }"));
    // Without a box layout, the label is made as a child but placed nowhere.
    if (auto *box = qobject_cast<QBoxLayout *>(dialog->layout()))
        box->insertWidget(at, label);
    // Focus goes to `leave`, so keys start from the way out.
    leave->setFocus(Qt::OtherFocusReason);
}

} // namespace ReadOnlyView
