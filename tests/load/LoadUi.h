/*
 * A Ui implementation for unattended load runs: every question gets a fixed yes, file choosers
 * return an empty name, and window and URL calls do nothing.
 */
#pragma once

#include "base/Ui.h"

#include <QStringList>

// Answers Yes to every question (the clerk goes on) and keeps what was shown during the operation.
class LoadUi final : public Ui
{
public:
    // Message, box and error texts, in the order they arrived. Captions and icons are dropped, so
    // a run can only be checked by its texts.
    QStringList shown;
    void showMessage(const QString &text) override { shown << text; }
    void messageBox(const QString &, const QString &text, Icon) override { shown << text; }
    bool askYesNo(const QString &, const QString &, Icon, bool) override { return true; }
    bool askOkCancel(const QString &, const QString &, Icon) override { return true; }
    void showError(const QString &text) override { shown << text; }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    void setBusy(bool) override {}
    void processEvents() override {}
    bool openUrl(const QUrl &) override { return true; }
    void previewReport(const Report &) override {}
};
