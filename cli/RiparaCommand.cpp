/*
 * Repairs table files of the data folder. execute() refuses options, a folder where repair does
 * not apply and a missing data folder. It finishes any interrupted restore and limits named files
 * to the data folder, or lists every table when none is named. It then takes the folder and runs
 * RepairTables.
 */
#include "cli/RiparaCommand.h"

#include "base/DataError.h"
#include "cli/ConsoleLogView.h"
#include "data/TableFiles.h"
#include "maintenance/RepairTables.h"

#include <QDir>
#include <QFileInfo>

int RiparaCommand::execute(const QStringList &args, CliContext &context)
{
    for (const QString &a : args) {
        if (a.startsWith(QStringLiteral("--")))
            return usageError(context);
    }
    // repairNotApplicable returns the reason as text; an empty text means the repair may go on.
    if (const QString notHere = TableFiles::repairNotApplicable(context.root); !notHere.isEmpty()) {
        context.err << notHere << Qt::endl;
        return 1;
    }
    const QString data = context.root + QStringLiteral("dati/");
    if (!QFileInfo(data).isDir()) {
        context.err << "La cartella " << QDir::toNativeSeparators(data) << " non esiste." << Qt::endl;
        return 1;
    }
    try {
        // A restore left half done is completed before any repair, and a DataError from it ends
        // the command with exit 1.
        TableFiles::finishInterruptedRestore(data);
    } catch (const DataError &e) {
        context.err << e.message() << Qt::endl;
        return 1;
    }
    QStringList items;
    for (const QString &a : args) {
        // Only files of the data folder: a relative path that stays inside it.
        const QString relative = QDir(data).relativeFilePath(QDir(data).absoluteFilePath(a));
        if (QDir::isAbsolutePath(relative) || relative == QLatin1String("..") || relative.startsWith(QStringLiteral("../"))) {
            context.err << "Il file " << a << " non è nella cartella " << QDir::toNativeSeparators(data) << Qt::endl;
            return 1;
        }
        items << QDir::toNativeSeparators(relative);
    }
    if (args.isEmpty())
        items = RepairTables::listTables(data);
    const auto folder = takeDataFolder(context);
    if (!folder)
        return 1;
    ConsoleLogView view(context.out);
    // A table repaired with rows missing is no success either.
    int incomplete = 0;
    const int failed = RepairTables::repair(data, items, view, &incomplete);
    // Exit 0 only when no table failed and none came back incomplete.
    return failed == 0 && incomplete == 0 ? 0 : 1;
}
