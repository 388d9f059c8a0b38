#pragma once

#include <QList>
#include <QString>

class QAbstractButton;
class QWidget;

// A dialog that only shows its row, because another clerk is editing it: every field read-only, every
// command but `leave` disabled and hidden where it would save, and on top the message naming that clerk.
namespace ReadOnlyView {

// `save` is hidden, `leave` stays the way out; the message goes into the dialog's box layout at `at`.
void apply(QWidget *dialog, const QString &message, QAbstractButton *save, QAbstractButton *leave, int at);

} // namespace ReadOnlyView
