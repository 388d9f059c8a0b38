/*
 * Backs up the data folder's .dat and .idx files into an archive. execute() takes the one name
 * argument, answers yes to console questions and holds the data folder. It then configures
 * BackupRestore with the archive name, extension and folders, and returns 0 only when RunBackup
 * succeeds.
 */
#include "cli/SalvaCommand.h"

#include "cli/ConsoleLogView.h"
#include "cli/ConsoleUi.h"
#include "maintenance/BackupRestore.h"

#include <QDir>
#include <QFileInfo>

int SalvaCommand::execute(const QStringList &args, CliContext &context)
{
    if (args.size() != 1)
        return usageError(context);
    if (auto *console = dynamic_cast<ConsoleUi *>(&ui()))
        console->setAnswer(true);
    const auto folder = takeDataFolder(context);
    if (!folder)
        return 1;
    BackupRestore backup;
    backup.setStartPage(BackupRestore::BackupPage);
    backup.setArchiveBaseName(QStringLiteral("TARVIDO"));
    backup.setArchiveExtension(QStringLiteral("ZIP"));
    backup.setBackupFolder(context.root + QStringLiteral("Salvataggi/"));
    backup.setDataFolder(context.root + QStringLiteral("dati/"));
    backup.setFiletypes({QStringLiteral("*.dat"), QStringLiteral("*.idx")});
    backup.setProgramFolder(context.root);
    // The Salvataggi folder is created if absent before the backup runs.
    QDir().mkpath(backup.BackupFolder());
    // A relative name is taken from the current folder of the command line.
    const QString name = args.first().trimmed().isEmpty() || BackupRestore::IsFloppyPath(args.first())
                             ? args.first()
                             : QDir::toNativeSeparators(QFileInfo(args.first()).absoluteFilePath());
    // The backup's progress is written to stdout through the console log view.
    ConsoleLogView view(context.out);
    return backup.RunBackup(name, view) ? 0 : 1;
}
