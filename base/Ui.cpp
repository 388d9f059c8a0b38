/*
 * Holds the process-wide Ui pointer and a console fallback that ui() returns until setUi installs
 * one; setUi(nullptr) returns to the fallback. The fallback writes each text to standard error,
 * answers false to Yes/No and OK/Cancel, and returns empty from the file choosers. Code that runs
 * before a GUI exists therefore gets an answer without waiting for anyone.
 */
#include "base/Ui.h"

#include <QTextStream>

namespace {

// Used before anything else is installed: prints and answers No.
class FallbackUi final : public Ui
{
public:
    void showMessage(const QString &text) override { print(text); }
    void messageBox(const QString &caption, const QString &text, Icon) override { print(caption + QStringLiteral(": ") + text); }
    bool askYesNo(const QString &, const QString &text, Icon, bool) override
    {
        print(text);
        return false;
    }
    bool askOkCancel(const QString &, const QString &text, Icon) override
    {
        print(text);
        return false;
    }
    void showError(const QString &text) override { print(text); }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    void setBusy(bool) override {}
    void processEvents() override {}
    bool openUrl(const QUrl &) override { return false; }
    void previewReport(const Report &) override {}

private:
    static void print(const QString &text)
    {
        QTextStream err(stderr);
        // Carriage returns become line feeds, so a message that breaks its lines with \r prints as
        // separate lines instead of overwriting itself on a terminal.
        err << QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')) << Qt::endl;
    }
};

FallbackUi fallback;
// Not owned here: whoever calls setUi keeps the object alive for as long as it stays installed.
Ui *installed = nullptr;

} // namespace

Ui &ui()
{
    return installed ? *installed : fallback;
}

void setUi(Ui *instance)
{
    installed = instance;
}
