#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

class QProgressDialog;
class QWidget;

// The box of a long step: its title whole in the title bar, a line saying what is being done and how far
// ("Lettura dei richiedenti: 12.000 di 1.000.000"), a bar and "Annulla". Window-modal on `parent`; it
// shows itself once the step has lasted MinimumDuration, so a short step flashes nothing.
class ProgressBox
{
public:
    static constexpr int MinimumDuration = 400; // ms

    ProgressBox(const QString &title, QWidget *parent);
    ~ProgressBox();
    ProgressBox(const ProgressBox &) = delete;
    ProgressBox &operator=(const ProgressBox &) = delete;

    // Shows the step, lets the windows repaint and answers false once "Annulla" was pressed. A total of
    // 0 shows a bar that only says the program works.
    bool step(const QString &what, qint64 done, qint64 total);
    bool wasCanceled() const;
    // Takes the box away (also done when it goes).
    void close();
    QProgressDialog *dialog() const { return m_dialog.get(); }

private:
    std::unique_ptr<QProgressDialog> m_dialog;
};
