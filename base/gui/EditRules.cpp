/*
 * Keeps typed text within what a stored field can hold, and makes Enter move between fields.
 * Cp1252Validator can upper-case the input in place; it then accepts storable text and refuses
 * anything else, while fixup drops the characters that cannot be stored. applyTextRules attaches
 * such a validator to a line edit. EnterAsTab, installed on a dialog, turns Enter in its edits,
 * spin boxes and combo boxes into a Tab key press.
 */
#include "base/gui/EditRules.h"

#include "base/TextRules.h"
#include "base/Windows1252.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

QValidator::State Cp1252Validator::validate(QString &input, int &) const
{
    // The input is changed in place, so the edit shows capitals as they are typed.
    if (m_upper)
        input = upperCaseTyped(input);
    // Invalid, not Intermediate, so the edit refuses a character that cannot be stored the moment
    // it is typed.
    return isStorableText(input) ? Acceptable : Invalid;
}

QString upperCaseTyped(const QString &text)
{
    // Every letter whose capital Windows-1252 also holds (à→À, ÿ→Ÿ, œ→Œ); the others (ß, µ) stay.
    QString out = text;
    for (QChar &c : out) {
        const QChar up = c.toUpper();
        // ß keeps its single-character form from QChar::toUpper, and µ's capital is Greek, so both
        // stay as they are.
        if (up != c && Windows1252::canEncode(QString(up)))
            c = up;
    }
    return out;
}

void Cp1252Validator::fixup(QString &input) const
{
    QString kept;
    for (QChar c : input) {
        // Each unit is checked alone, so both halves of a surrogate pair are dropped.
        if (isStorableText(QString(c)))
            kept += c;
    }
    input = kept;
}

void applyTextRules(QLineEdit *edit, int maxLength, bool upperCase)
{
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    // The validator is parented to the edit and goes with it.
    edit->setValidator(new Cp1252Validator(upperCase, edit));
}

EnterAsTab *EnterAsTab::install(QWidget *dialog)
{
    auto *filter = new EnterAsTab(dialog);
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        // The edits of a window the dialog owns (a list to pick from) keep their own Enter.
        if (w->window() != dialog->window())
            continue;
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w))
            w->installEventFilter(filter);
    }
    return filter;
}

bool EnterAsTab::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            if (auto *w = qobject_cast<QWidget *>(watched)) {
                // A drop-down open for choosing takes Enter itself.
                if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->view() && combo->view()->isVisible())
                    return false;
                QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                // The widget handles the synthetic Tab as its own, moving focus to the next field,
                // and Enter goes no further.
                QCoreApplication::sendEvent(w, &tab);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
