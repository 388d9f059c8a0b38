#include "base/gui/LinkKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>

namespace {

// The label offers no way to focus a given link: the filter counts the label's own Tab steps from where
// focus coming in by Tab lands, before the first link.
class LinkWalker : public QObject
{
public:
    LinkWalker(QLabel *label, const QStringList &texts) : QObject(label), m_label(label), m_texts(texts) {}

    int current() const { return m_current; }

    void focusLink(int index)
    {
        if (index < 0 || index >= m_texts.size())
            return;
        m_moving = true;
        m_label->clearFocus();
        m_label->setFocus(Qt::TabFocusReason);
        for (int i = 0; i <= index; ++i)
            step(true);
        m_moving = false;
        m_current = index;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_label)
            return false;
        if (event->type() == QEvent::FocusIn) {
            // Coming in, the label stands before its first link, and a year is typed afresh.
            if (!m_moving) {
                m_current = -1;
                m_typed.clear();
            }
            return false;
        }
        if (event->type() == QEvent::FocusOut && !m_moving) {
            m_current = -1;
            return false;
        }
        if (event->type() != QEvent::KeyPress || m_moving)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const int last = int(m_texts.size()) - 1;
        if (key->modifiers() & ~Qt::KeypadModifier & ~Qt::ShiftModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Tab: m_current = m_current < last ? m_current + 1 : -1; return false;
        case Qt::Key_Backtab: m_current = m_current > 0 ? m_current - 1 : -1; return false;
        case Qt::Key_Right:
        case Qt::Key_Down: focusLink(m_current < 0 ? 0 : std::min(m_current + 1, last)); return true;
        case Qt::Key_Left:
        case Qt::Key_Up: focusLink(m_current < 0 ? last : std::max(m_current - 1, 0)); return true;
        case Qt::Key_Home: focusLink(0); return true;
        case Qt::Key_End: focusLink(last); return true;
        default: break;
        }
        const QString typed = key->text();
        if (typed.size() == 1 && typed.at(0).isDigit()) {
            if (!m_typing.isValid() || m_typing.elapsed() > 1500)
                m_typed.clear();
            m_typing.start();
            m_typed += typed;
            const int found = find(m_typed);
            if (found >= 0)
                focusLink(found);
            return true;
        }
        return false;
    }

private:
    void step(bool forward)
    {
        QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
        QCoreApplication::sendEvent(m_label, &tab);
    }

    int find(const QString &digits) const
    {
        for (int i = 0; i < m_texts.size(); ++i) {
            if (m_texts.at(i).startsWith(digits))
                return i;
        }
        for (int i = 0; i < m_texts.size(); ++i) {
            if (!m_texts.at(i).isEmpty() && m_texts.at(i).endsWith(digits))
                return i;
        }
        return -1;
    }

    QLabel *m_label;
    QStringList m_texts;
    int m_current = -1;
    bool m_moving = false;
    QString m_typed;
    QElapsedTimer m_typing;
};

} // namespace

namespace LinkKeys {

void install(QLabel *label, const QStringList &texts)
{
    auto *walker = new LinkWalker(label, texts);
    walker->setObjectName(QStringLiteral("linkKeys"));
    label->installEventFilter(walker);
    // The label framed while it has the focus, also when no link of it is: Enter there is never a
    // surprise. The frame is always there, unseen, so that the text does not move.
    const QString name = label->objectName().isEmpty() ? QString() : QStringLiteral("#") + label->objectName();
    label->setStyleSheet(QStringLiteral("QLabel%1 { border: 2px solid transparent; border-radius: 3px; }"
                                        "QLabel%1:focus { border: 2px dotted palette(highlight); }")
                             .arg(name));
}

int focusedLink(const QLabel *label)
{
    const auto *walker = label->findChild<LinkWalker *>(QStringLiteral("linkKeys"), Qt::FindDirectChildrenOnly);
    return walker ? walker->current() : -1;
}

} // namespace LinkKeys
