/*
 * Gives dialog buttons keyboard behaviour through event filters and shortcuts, and routes F1 to a
 * help callback. One shared EnterPresses filter turns Enter into a click on any button it is
 * installed on. saveCommand adds Ctrl+S and F10 shortcuts on the button's window; leaveCommand
 * only adds Enter and the hint. installHelpKey puts a single HelpKey filter on the application,
 * replacing any earlier one. That filter claims F1 ahead of shortcuts and passes the names
 * gathered by helpNames to the callback.
 */
#include "base/gui/DialogKeys.h"

#include "base/Ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

namespace {

// Enter on a focused button presses it, as Space does.
class EnterPresses : public QObject
{
public:
    using QObject::QObject;

    static EnterPresses *instance()
    {
        // Created on first use, with no parent, and never deleted. It is shared by every button
        // that pressOnEnter has been called on.
        static auto *filter = new EnterPresses;
        return filter;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
                // The static_cast holds only because this filter is installed solely by
                // pressOnEnter, which is given buttons.
                auto *button = static_cast<QAbstractButton *>(watched);
                if (button->isEnabled())
                    button->click();
                // Enter is consumed even on a disabled button, so it never goes on to the dialog.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// F1 wins over any shortcut of the same key, and over what the focused widget would do with it.
class HelpKey : public QObject
{
public:
    // Parented to the application object, which deletes it unless installHelpKey replaces it
    // first.
    explicit HelpKey(std::function<void(const QStringList &)> open) : QObject(qApp), m_open(std::move(open)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // ShortcutOverride comes before Qt matches shortcuts. Accepting it makes F1 arrive as a
        // KeyPress instead of firing a QShortcut bound to the same key.
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // The application filter also sees events for objects that are not widgets; those are let
        // through so that a widget takes the key.
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier || !watched->isWidgetType())
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        // Taken at the first widget it reaches (the focused one), so it never travels on to the parents.
        if (key->isAutoRepeat())
            return true;
        QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget *>(watched);
        m_open(DialogKeys::helpNames(from));
        return true;
    }

private:
    std::function<void(const QStringList &)> m_open;
};

} // namespace

namespace DialogKeys {

QStringList helpNames(const QWidget *widget)
{
    QStringList names;
    // Walks from the widget up to its window, inclusive. A line edit named "codice" in an unnamed
    // group box gives "codice", "QLineEdit", "QGroupBox", then the window's name, if it has one,
    // and its class name.
    for (const QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (!w->objectName().isEmpty())
            names << w->objectName();
        names << QString::fromLatin1(w->metaObject()->className());
    }
    return names;
}

void installHelpKey(std::function<void(const QStringList &names)> open)
{
    static HelpKey *installed = nullptr;
    // A second call removes and deletes the earlier filter, so only the newest callback is ever
    // called.
    if (installed) {
        qApp->removeEventFilter(installed);
        delete installed;
    }
    installed = new HelpKey(std::move(open));
    qApp->installEventFilter(installed);
}


QString hintWithKeys(const QString &hint, const QString &keys)
{
    // The hint's own text stays as it is, keys on a line after it.
    if (hint.trimmed().isEmpty())
        return QStringLiteral("(%1)").arg(keys);
    // No newline is added when the hint already ends with one; an empty hint gives only "(Ctrl+S,
    // F10)".
    return hint + (hint.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n")) + QStringLiteral("(%1)").arg(keys);
}

void pressOnEnter(QAbstractButton *button)
{
    // StrongFocus puts the button in the Tab chain and lets a click give it focus.
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(EnterPresses::instance());
}

void saveCommand(QAbstractButton *button)
{
    pressOnEnter(button);
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::Key_F10)}) {
        // Each call adds two more shortcuts to the window, both in the window's shortcut context.
        auto *shortcut = new QShortcut(keys, button->window());
        QObject::connect(shortcut, &QShortcut::activated, button, [button] {
            // A hidden or disabled button is not clicked, as when its page is not shown.
            if (button->isEnabled() && button->isVisible())
                button->click();
        });
    }
    button->setToolTip(hintWithKeys(button->toolTip(), QStringLiteral("Ctrl+S, F10")));
}

bool confirmLeavingUnsaved()
{
    return ui().askYesNo(QStringLiteral("Avviso"),
                         QStringLiteral("I dati inseriti non sono stati salvati. Si vuole uscire senza salvare ?"), Ui::Icon::Question,
                         true);
}

void leaveCommand(QAbstractButton *button)
{
    pressOnEnter(button);
    button->setToolTip(hintWithKeys(button->toolTip(), QStringLiteral("Esc")));
}

} // namespace DialogKeys
