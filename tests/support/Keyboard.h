#pragma once

#include <QApplication>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

// Driving windows by keyboard alone.
namespace Keyboard {

// Records every mouse press or double click anywhere in the program while it lives.
class MouseGuard : public QObject
{
public:
    MouseGuard() { qApp->installEventFilter(this); }
    ~MouseGuard() override { qApp->removeEventFilter(this); }
    QStringList presses; // object names of the widgets that got one

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            presses << watched->objectName();
        return QObject::eventFilter(watched, event);
    }
};

// The widget that has the keyboard focus now.
inline QWidget *focused()
{
    return QApplication::focusWidget();
}

// Where a key goes: to an open popup list first (as the window system delivers it), else to whatever
// has the focus, else to the active window.
inline QWidget *keyTarget()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return focused() ? focused() : QApplication::activeWindow();
}

// Presses a key as the keyboard does (see keyTarget()).
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = keyTarget();
    ASSERT_TRUE(target) << "nessuna finestra attiva";
    QTest::keyClick(target, key, modifiers);
}

// Types text into `target`, accented letters too (as a keyboard with those keys sends them).
inline void typeInto(QWidget *target, const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(target, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::KeyAction::Press, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::KeyAction::Release, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// Types text into whatever has the focus.
inline void type(const QString &text)
{
    QWidget *target = focused();
    ASSERT_TRUE(target) << "nessun campo con il fuoco";
    typeInto(target, text);
}

// Presses Tab until `target` has the focus; fails when Tab never reaches it.
inline bool tabTo(QWidget *target, int most = 80)
{
    // A window that just got back from a modal one takes the keys once it is active again.
    if (!target->window()->isActiveWindow()) {
        target->window()->activateWindow();
        if (!QTest::qWaitForWindowActive(target->window()))
            return false;
    }
    for (int i = 0; i < most && focused() != target; ++i) {
        QWidget *w = focused() ? focused() : QApplication::activeWindow();
        if (!w)
            return false;
        QTest::keyClick(w, Qt::Key_Tab);
    }
    return focused() == target;
}

// Runs `step` on the modal window of class T as soon as it is up and active (gives up after a few
// seconds, failing the test).
template <typename T>
void onModal(std::function<void(T *)> step, const char *what = "finestra")
{
    auto *timer = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step, tries, what] {
        auto *d = qobject_cast<T *>(QApplication::activeModalWidget());
        if ((d && d->isVisible()) || ++*tries > 6000) { // half a minute
            timer->stop();
            timer->deleteLater();
            if (!d) {
                ADD_FAILURE() << "non si è aperta: " << what;
                return;
            }
            d->activateWindow();
            if (!QTest::qWaitForWindowActive(d))
                ADD_FAILURE() << "non attiva: " << what;
            // The keyboard goes where the window put its focus.
            if (!QTest::qWaitFor([d] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == d; }, 2000))
                ADD_FAILURE() << "nessun campo con il fuoco: " << what;
            step(d);
        }
    });
    timer->start(5);
}

} // namespace Keyboard
