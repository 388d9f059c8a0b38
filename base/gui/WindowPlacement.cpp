/*
 * An application-wide event filter catches each Show of a top-level dialog, window or sheet. It
 * hides the splash if it stands, then centres the window over its owner's frame, or the active
 * window, a visible main window or the screen, keeping it inside the screen. The window handles
 * the Show itself first so its size is settled. A zero-delay timer centres it again if its size
 * changes just after showing.
 */
#include "base/gui/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

bool placed(const QWidget *w)
{
    // Child widgets, popups, tooltips and any other window type are never moved.
    if (!w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Dialog && type != Qt::Window && type != Qt::Sheet)
        return false;
    // The main window and windows the program positions itself are left alone.
    return !qobject_cast<const QMainWindow *>(w) || w->parentWidget();
}

// Tried in order: the parent's visible window, then the active window, then the first visible main
// window; null sends the caller to the screen.
const QWidget *visibleOwner(const QWidget *window)
{
    if (const QWidget *p = window->parentWidget(); p && p->window()->isVisible())
        return p->window();
    if (const QWidget *active = QApplication::activeWindow(); active && active != window && active->isVisible())
        return active;
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (top != window && qobject_cast<const QMainWindow *>(top) && top->isVisible())
            return top;
    }
    return nullptr;
}

} // namespace

WindowPlacement::WindowPlacement(QObject *parent) : QObject(parent) {}

WindowPlacement *WindowPlacement::install()
{
    auto *p = new WindowPlacement(qApp);
    qApp->installEventFilter(p);
    return p;
}

QRect WindowPlacement::ownerArea(const QWidget *window)
{
    if (const QWidget *owner = visibleOwner(window))
        return owner->frameGeometry();
    // With no screen at all the area is null, and centre() then leaves the window where it is.
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void WindowPlacement::centre(QWidget *window, const QRect &area)
{
    if (area.isNull())
        return;
    // Takes the larger of frame and client size, for a window whose frame is not yet known.
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    QPoint topLeft(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2);
    if (const QScreen *screen = QGuiApplication::screenAt(area.center()) ? QGuiApplication::screenAt(area.center())
                                                                         : QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        // Clamps into the screen: an 800-wide window placed at x 1500 on a 1920-wide area gets
        // min(1500, 1919 - 800 + 1) = 1120.
        topLeft.setX(std::max(avail.left(), std::min(topLeft.x(), avail.right() - size.width() + 1)));
        topLeft.setY(std::max(avail.top(), std::min(topLeft.y(), avail.bottom() - size.height() + 1)));
    }
    window->move(topLeft);
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    // Show reaches a window before the window system maps it: moved now, it appears in place.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w != m_splash && placed(w)) {
            if (m_splash && m_splash->isVisible())
                m_splash->hide();
            // The window's own handler first: a message box settles its size there.
            static_cast<QObject *>(w)->event(event);
            if (!w->isMaximized() && !w->isFullScreen()) {
                centre(w, ownerArea(w));
                // A window that settles its size only once shown (the toolkit's file chooser) is centred
                // again then.
                const QSize shown = w->size();
                // `w` as context drops the timer if the window is destroyed first.
                QTimer::singleShot(0, w, [w, shown] {
                    if (w->isVisible() && w->size() != shown)
                        centre(w, ownerArea(w));
                });
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
