#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QAbstractButton;
class QWidget;

// The keys of a dialog's commands, for clerks who work without the mouse.
namespace DialogKeys {

// A save command: in the Tab chain, pressed by Enter when focused and by Ctrl+S or F10 anywhere in
// its window; its hint names those keys.
void saveCommand(QAbstractButton *button);
// A leave command: in the Tab chain, pressed by Enter when focused; its hint names Esc, which the
// window itself handles (asking first where something typed would be lost).
void leaveCommand(QAbstractButton *button);
// Any other button: in the Tab chain and pressed by Enter (or Return) when focused.
void pressOnEnter(QAbstractButton *button);

// Esc on a window with unsaved changes: asks whether to leave them, "No" being the default answer.
// True when the clerk chose to leave.
bool confirmLeavingUnsaved();

// F1 in any window of the program calls `open` with the names of the focused widget and of each
// widget it lies in, out to its window (object name, then class name, for each): the window's section of
// the guide is looked up from them. Installed once for the whole application.
void installHelpKey(std::function<void(const QStringList &names)> open);
// The names installHelpKey passes for `widget`.
QStringList helpNames(const QWidget *widget);

// Appends the keys to a hint, on a line of their own: "Salva le modifiche.\n(Ctrl+S, F10)".
QString hintWithKeys(const QString &hint, const QString &keys);

} // namespace DialogKeys
