#include "applicants/gui/ApplicantFindBox.h"

#include "base/gui/EditRules.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>

ApplicantFindBox::ApplicantFindBox(QAbstractItemView *list, QWidget *parent) : QLineEdit(parent), m_list(list)
{
    setObjectName(QStringLiteral("eTrova"));
    // As long as the longest name of the register: a denomination.
    applyTextRules(this, 50, true);
    setClearButtonEnabled(true);
    setPlaceholderText(QStringLiteral("Cognome, denominazione, codice fiscale o partita IVA"));
    setToolTip(QStringLiteral("Scrivere l'inizio del cognome o della denominazione, oppure del codice fiscale o della "
                              "partita IVA: l'elenco mostra solo i richiedenti trovati.\nInvio apre quello evidenziato."));
    connect(this, &QLineEdit::textChanged, this, &ApplicantFindBox::filterChanged);
    m_list->installEventFilter(this);
}

void ApplicantFindBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // Moves in the list; the box keeps the focus, to type on.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
        QApplication::sendEvent(m_list, &copy);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: emit activated(); return;
    case Qt::Key_Escape:
        // Esc first empties the box (the whole list again), then closes the window as usual.
        if (!text().isEmpty()) {
            clear();
            return;
        }
        break;
    default: break;
    }
    QLineEdit::keyPressEvent(event);
}

bool ApplicantFindBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        const bool typing = !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace()
                            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typing) {
            // A letter typed in the list starts a search instead of jumping to the first row with it.
            setFocus(Qt::OtherFocusReason);
            end(false);
            insert(text);
            return true;
        }
    }
    return QLineEdit::eventFilter(watched, event);
}
