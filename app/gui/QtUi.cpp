/*
 * Implements Ui for the GUI program with message boxes and file dialogs. Each window is parented
 * to owner(), so it opens above the active modal dialog or window. Every message box goes through
 * runBox, which swaps a busy cursor for the arrow and raises the box above any stay-on-top window.
 * All texts pass through displayText, so carriage-return line breaks display.
 */
#include "app/gui/QtUi.h"

#include "report/gui/ReportPreview.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Ui::Icon::None, and any value not listed, becomes a box without an icon.
QMessageBox::Icon toIcon(Ui::Icon icon)
{
    switch (icon) {
    case Ui::Icon::Information: return QMessageBox::Information;
    case Ui::Icon::Warning: return QMessageBox::Warning;
    case Ui::Icon::Error: return QMessageBox::Critical;
    case Ui::Icon::Question: return QMessageBox::Question;
    case Ui::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

QWidget *owner()
{
    // A modal dialog is preferred, so a box opened from it stacks above it rather than behind it.
    // The result is null when the application has no active window.
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}

// A box shown with the normal cursor, whatever long operation asked for it.
int runBox(QMessageBox &box)
{
    // setOverrideCursor pushes onto a stack. The matching restore pops only the arrow and brings
    // back the busy cursor set by the caller.
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    // Above a window that stays on top (the splash box while the tables open), or it could not be read.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // One visible stay-on-top top-level window is enough to give the box the same flag.
        if (w != &box && w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    const int r = box.exec();
    if (busy)
        QApplication::restoreOverrideCursor();
    return r;
}

} // namespace

QString QtUi::displayText(const QString &text)
{
    QString t = text;
    // "\r\n" is replaced first. Otherwise "a\r\nb" would become "a\n\nb", with an empty line
    // between.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

void QtUi::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), displayText(text), QMessageBox::Ok, owner());
    box.setObjectName(QStringLiteral("ShowMsg"));
    runBox(box);
}

void QtUi::messageBox(const QString &caption, const QString &text, Icon icon)
{
    QMessageBox box(toIcon(icon), caption, displayText(text), QMessageBox::Ok, owner());
    runBox(box);
}

int QtUi::askChoice(const QString &caption, const QString &text, Icon icon, const QStringList &buttons)
{
    QMessageBox box(toIcon(icon), caption, displayText(text), QMessageBox::NoButton, owner());
    QList<QAbstractButton *> made;
    for (const QString &b : buttons)
        made << box.addButton(b, made.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
    // An empty list shows nothing and answers -1.
    if (made.isEmpty())
        return -1;
    // Esc closes the box as the last button would; the focus starts on the first.
    box.setEscapeButton(made.last());
    box.setDefaultButton(qobject_cast<QPushButton *>(made.first()));
    made.first()->setFocus(Qt::TabFocusReason);
    runBox(box);
    // The index of the clicked button in the list. For example, with buttons {"Apri", "Annulla"},
    // Esc answers 1. A close that matches no button gives -1.
    return int(made.indexOf(box.clickedButton()));
}

bool QtUi::askYesNo(const QString &caption, const QString &text, Icon icon, bool defaultNo)
{
    QMessageBox box(toIcon(icon), caption, displayText(text), QMessageBox::Yes | QMessageBox::No, owner());
    // Alt+S and Alt+N answer from the keyboard; the focus starts on the default answer.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sì"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&No"));
    box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
    box.defaultButton()->setFocus(Qt::TabFocusReason);
    // Any answer other than Yes, including Esc, counts as false.
    return runBox(box) == QMessageBox::Yes;
}

bool QtUi::askOkCancel(const QString &caption, const QString &text, Icon icon)
{
    QMessageBox box(toIcon(icon), caption, displayText(text), QMessageBox::Ok | QMessageBox::Cancel, owner());
    box.setButtonText(QMessageBox::Cancel, QStringLiteral("Annulla"));
    return runBox(box) == QMessageBox::Ok;
}

void QtUi::showError(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), displayText(text), QMessageBox::Ok, owner());
    runBox(box);
}

QString QtUi::openFileName(const QString &caption, const QString &folder, const QString &filter)
{
    return QFileDialog::getOpenFileName(owner(), caption, folder, filter);
}

QString QtUi::saveFileName(const QString &caption, const QString &folder, const QString &filter)
{
    // No question about an existing file is asked, so the caller must decide what to do with one.
    return QFileDialog::getSaveFileName(owner(), caption, folder, filter, nullptr, QFileDialog::DontConfirmOverwrite);
}

QString QtUi::chooseFolder(const QString &caption, const QString &folder)
{
    return QFileDialog::getExistingDirectory(owner(), caption, folder);
}

void QtUi::setBusy(bool busy)
{
    // Calls must pair up: each true pushes one wait cursor, and each false pops one.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtUi::processEvents()
{
    QApplication::processEvents();
}

bool QtUi::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void QtUi::previewReport(const Report &report)
{
    ReportPreview preview(report, owner());
    // The same cursor swap as runBox, so the preview can be used while an operation shows the wait
    // cursor.
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    preview.exec();
    if (busy)
        QApplication::restoreOverrideCursor();
}
