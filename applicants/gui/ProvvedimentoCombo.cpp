/*
 * Provides a fixed, non-editable list of provisions that shows each description as text and keeps
 * its code as item data, and reports the current code through codeChosen. fill and setCode raise
 * m_loading around their own index changes, so only changes made by the user are signalled. Keys
 * typed in quick succession build up in m_typed, timed by m_typing against the platform's keyboard
 * input interval. rowForTyped looks the text up first as a whole code, then as the start of a code
 * or of a description.
 */
#include "applicants/gui/ProvvedimentoCombo.h"

#include "applicants/RequestEntry.h"

#include <QApplication>
#include <QKeyEvent>

ProvvedimentoCombo::ProvvedimentoCombo(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(30);
    // Mouse, arrow keys and typed letters all change the current item.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
        // Index changes made by fill and setCode are not reported; every other change, Del
        // included, emits the code now shown.
        if (!m_loading)
            emit codeChosen(code());
    });
}

void ProvvedimentoCombo::fill()
{
    // The code is kept before clear() empties the items, so a refill shows the same provision
    // again when its code is still listed; otherwise findData gives -1 and nothing is chosen.
    const QString kept = code();
    m_loading = true;
    clear();
    for (const RequestEntry::Provision &p : RequestEntry::provisions())
        addItem(p.descrizione, p.codice);
    m_loading = false;
    setCode(kept);
}

void ProvvedimentoCombo::setCode(const QString &code)
{
    m_loading = true;
    setCurrentIndex(code.isEmpty() ? -1 : findData(code));
    m_loading = false;
}

QString ProvvedimentoCombo::code() const
{
    return currentIndex() < 0 ? QString() : currentData().toString();
}

void ProvvedimentoCombo::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        // With m_loading false this emits codeChosen with an empty code, which the dialog writes
        // as a null field.
        setCurrentIndex(-1);
        m_typed.clear();
        return;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Typing finds a provision by its code ("03") or the start of its description; a blank is part
        // of what is typed, never the key that opens the list (F4 and Alt+Down do).
        if (!m_typing.isValid() || m_typing.elapsed() > QApplication::keyboardInputInterval())
            m_typed.clear();
        m_typing.start();
        m_typed += text;
        const int row = rowForTyped(m_typed);
        if (row >= 0)
            setCurrentIndex(row);
        return;
    }
    // Any other key ends the typed run and gets the combo box's usual handling, F4 and Alt+Down
    // included.
    m_typed.clear();
    QComboBox::keyPressEvent(event);
}

int ProvvedimentoCombo::rowForTyped(const QString &typed) const
{
    const QString wanted = typed.trimmed();
    if (wanted.isEmpty())
        return -1;
    // An exact code wins over a prefix: with codes "030" before "03", typing "03" still picks
    // "03".
    for (int i = 0; i < count(); ++i) {
        if (itemData(i).toString() == wanted)
            return i;
    }
    for (int i = 0; i < count(); ++i) {
        // Codes are compared after trimming and with case; descriptions are compared without case
        // on the untrimmed keys, so a typed blank stays part of the prefix.
        if (itemData(i).toString().startsWith(wanted) || itemText(i).startsWith(typed, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}
