#pragma once

#include <QObject>
#include <QPointer>

#include <QWidget>

// Watches every window of the program as it opens: a dialog, a message or a secondary window opens
// centred over the window it belongs to (or over the active window, or the screen), and the
// stay-on-top splash box gets out of the way of anything that opens while it stands.
class WindowPlacement : public QObject
{
    Q_OBJECT
public:
    explicit WindowPlacement(QObject *parent = nullptr);
    // Installs one on the application; returns it.
    static WindowPlacement *install();

    void setSplash(QWidget *splash) { m_splash = splash; }

    // The rectangle `window` opens over; null when nothing is to be done for it.
    static QRect ownerArea(const QWidget *window);
    // Moves `window` so that it stands centred over `area`, inside the screen.
    static void centre(QWidget *window, const QRect &area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_splash;
};
