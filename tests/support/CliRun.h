#pragma once

#include "cli/Cli.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

// What one run of the administration tool, in this process, gave back.
struct CliRun
{
    int rc;
    QString out, err;
};

// The tool's arguments as typed; its own folder is `programFolder`, where no --root names another.
inline CliRun runTool(const QStringList &args, const QString &programFolder = QStringLiteral("/nonexistent"))
{
    QString out, err;
    QTextStream o(&out), e(&err);
    const int rc = runCli(args, programFolder, o, e);
    return {rc, out, err};
}

// The tool over the program folder `root`: "--root root" and the arguments.
inline CliRun runToolIn(const QString &root, const QStringList &args)
{
    return runTool(QStringList{QStringLiteral("--root"), root} + args, root);
}
