/*
 * A scripted Ui for tests. Each call is appended to `shown` as an entry of its kind, handed to
 * onShow, and answered from a queue the test filled beforehand. Instances stack: each constructor
 * installs itself and remembers the previous one, and each destructor puts that one back, so
 * nested ScriptedUi objects must be destroyed in reverse order of creation.
 */
#include "tests/support/ScriptedUi.h"

#include <QCoreApplication>

namespace {
// The ScriptedUi installed at this moment, remembered by the next one to be created.
Ui *current = nullptr;
}

ScriptedUi::ScriptedUi()
{
    m_previous = current;
    current = this;
    setUi(this);
}

ScriptedUi::~ScriptedUi()
{
    current = m_previous;
    setUi(m_previous);
}

QStringList ScriptedUi::texts() const
{
    QStringList out;
    for (const Shown &s : shown)
        out << s.text;
    return out;
}

QStringList ScriptedUi::texts(const QString &kind) const
{
    QStringList out;
    for (const Shown &s : shown) {
        if (s.kind == kind)
            out << s.text;
    }
    return out;
}

// Shared by yes/no and ok/cancel questions. With no answer queued, the question text goes to
// `unexpected` and the answer is false, so an unplanned question shows up in the test instead of
// blocking it.
bool ScriptedUi::answer(const QString &text)
{
    if (answers.isEmpty()) {
        unexpected << text;
        return false;
    }
    return answers.dequeue();
}

void ScriptedUi::showMessage(const QString &text)
{
    shown.append({QStringLiteral("message"), QString(), text});
    notify();
}

void ScriptedUi::messageBox(const QString &caption, const QString &text, Icon icon)
{
    shown.append({QStringLiteral("box"), caption, text, icon});
    notify();
}

bool ScriptedUi::askYesNo(const QString &caption, const QString &text, Icon icon, bool defaultNo)
{
    shown.append({QStringLiteral("question"), caption, text, icon, defaultNo});
    notify();
    return answer(text);
}

bool ScriptedUi::askOkCancel(const QString &caption, const QString &text, Icon icon)
{
    shown.append({QStringLiteral("confirm"), caption, text, icon});
    notify();
    return answer(text);
}

int ScriptedUi::askChoice(const QString &caption, const QString &text, Icon icon, const QStringList &buttons)
{
    // The buttons follow the text, joined by '|': text "Save?" with buttons {"Yes","No"} is
    // recorded as "Save?|Yes|No".
    shown.append({QStringLiteral("choice"), caption, text + QLatin1Char('|') + buttons.join(QLatin1Char('|')), icon});
    notify();
    // -1 is not a valid button index, so an unplanned choice stands apart from any answer.
    if (choices.isEmpty()) {
        unexpected << text;
        return -1;
    }
    return choices.dequeue();
}

void ScriptedUi::showError(const QString &text)
{
    shown.append({QStringLiteral("error"), QString(), text});
    notify();
}

QString ScriptedUi::openFileName(const QString &caption, const QString &folder, const QString &filter)
{
    // Folder and filter are recorded together in the text, joined by '|'.
    shown.append({QStringLiteral("open"), caption, folder + QLatin1Char('|') + filter});
    notify();
    // Open, save and folder choosers all draw from the one fileNames queue, so names are queued in
    // the order the dialogs come up; an empty queue gives an empty name.
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QString ScriptedUi::saveFileName(const QString &caption, const QString &folder, const QString &filter)
{
    shown.append({QStringLiteral("save"), caption, folder + QLatin1Char('|') + filter});
    notify();
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QString ScriptedUi::chooseFolder(const QString &caption, const QString &folder)
{
    shown.append({QStringLiteral("folder"), caption, folder});
    notify();
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

void ScriptedUi::setBusy(bool busy)
{
    // Counts nesting: setBusy(true) twice and then setBusy(false) once leaves busyDepth 1 and
    // maxBusyDepth 2.
    busyDepth += busy ? 1 : -1;
    maxBusyDepth = qMax(maxBusyDepth, busyDepth);
}

void ScriptedUi::processEvents()
{
    QCoreApplication::processEvents();
}

bool ScriptedUi::openUrl(const QUrl &url)
{
    openedUrls << url;
    shown.append({QStringLiteral("url"), QString(), url.toString()});
    notify();
    // Lets a test make opening a link fail.
    return openUrlResult;
}

void ScriptedUi::previewReport(const Report &report)
{
    reports << report;
    shown.append({QStringLiteral("report"), report.name(), report.title()});
    notify();
}

void ScriptedUi::notify()
{
    // Runs after each append, so shown.last() is the entry just recorded, and onShow sees it
    // before any answer is returned.
    if (onShow)
        onShow(shown.last());
}
