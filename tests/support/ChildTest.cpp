/*
 * Helpers for tests that rerun this same test program as a child process on one gtest filter:
 * startChildTest passes a folder through a named environment variable, runs Qt offscreen and
 * points the temporary folders at a given folder, and readChildUntil collects the child's output
 * until a marker appears.
 */
#include "tests/support/ChildTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcessEnvironment>

void startChildTest(QProcess &child, const QString &gtestFilter, const char *folderVariable, const QString &folder,
                    const QString &tempFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(folderVariable, folder);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Without a separate temporary folder the given folder is used, and it is set under TMPDIR,
    // TMP and TEMP, the names read on Unix and on Windows.
    const QString temp = QDir::toNativeSeparators(tempFolder.isEmpty() ? folder : tempFolder);
    for (const char *name : {"TMPDIR", "TMP", "TEMP"})
        env.insert(name, temp);
    child.setProcessEnvironment(env);
    // Running disabled tests lets the filter select a DISABLED_ test meant to run only in the
    // child.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_also_run_disabled_tests", "--gtest_filter=" + gtestFilter});
}

QByteArray readChildUntil(QProcess &child, const QByteArray &marker)
{
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Reading stops at the marker, after 30 s, or when the child has stopped; the output gathered
    // so far is returned even without the marker, so callers must check for it.
    while (!out.contains(marker) && t.elapsed() < 30000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(500);
        out += child.readAllStandardOutput();
    }
    return out;
}
