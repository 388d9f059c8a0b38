/*
 * Restores the data folder from the archive named by the one argument. It answers yes to console
 * questions, takes the data folder and sets BackupRestore up on its restore page. It returns 0
 * only when RunRestore succeeds.
 */
#include "cli/RipristinaCommand.h"

#include "cli/ConsoleLogView.h"
#include "cli/ConsoleUi.h"
#include "maintenance/BackupRestore.h"

#include <QDir>
#include <QFileInfo>

int RipristinaCommand::execute(const QStringList &args, CliContext &context)
{
    if (args.size() != 1)
        return usageError(context);
    // With the console front end, questions are answered yes, so the run does not wait for input.
    if (auto *console = dynamic_cast<ConsoleUi *>(&ui()))
        console->setAnswer(true);
    const auto folder = takeDataFolder(context);
    if (!folder)
        return 1;
    BackupRestore restore;
    restore.setStartPage(BackupRestore::RestorePage);
    restore.setArchiveExtension(QStringLiteral("zip"));
    restore.setDataFolder(context.root + QStringLiteral("dati/"));
    restore.setProgramFolder(context.root);
    if (!BackupRestore::confirmRestore())
        return 1;
    // An empty name is passed on unchanged; any other is made absolute from the current folder.
    const QString name = args.first().isEmpty() ? args.first() : QDir::toNativeSeparators(QFileInfo(args.first()).absoluteFilePath());
    ConsoleLogView view(context.out);
    return restore.RunRestore(name, view) ? 0 : 1;
}
