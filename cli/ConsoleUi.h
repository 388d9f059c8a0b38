/*
 * Ui for the command line: messages and questions are printed to the error stream, file choosers
 * return empty names, opening a link fails, and busy state and event processing do nothing.
 * Questions take the preset answer from setAnswer.
 */
#pragma once

#include "base/Ui.h"

#include <QTextStream>

// Messages go to stderr; questions take the answer the command line gave (No unless told otherwise).
class ConsoleUi final : public Ui
{
public:
    explicit ConsoleUi(QTextStream &err) : m_err(err) {}
    void setAnswer(bool yes) { m_answer = yes; }

    void showMessage(const QString &text) override;
    void messageBox(const QString &caption, const QString &text, Icon icon) override;
    bool askYesNo(const QString &caption, const QString &text, Icon icon, bool defaultNo) override;
    bool askOkCancel(const QString &caption, const QString &text, Icon icon) override;
    void showError(const QString &text) override;
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    void setBusy(bool) override {}
    void processEvents() override {}
    bool openUrl(const QUrl &) override { return false; }
    void previewReport(const Report &report) override;

private:
    void print(const QString &text);
    // Held by reference, so the stream must outlive this object, as runCli's err does.
    QTextStream &m_err;
    bool m_answer = false;
};
