/*
 * Common flow of commands that work on the program's data: check the arguments, the folder, the
 * lock and the tables, then hand an open Tdm to the subclass. It also has helpers that read a
 * year-and-number key and find that communication.
 */
#include "cli/DatabaseCommand.h"

#include "communications/Communication.h"
#include "data/Tdm.h"
#include "data/sqlite/DataFolderLock.h"

#include <QDir>
#include <QFileInfo>

int DatabaseCommand::execute(const QStringList &args, CliContext &context)
{
    if (!readArguments(args, context))
        return usageError(context);
    if (needsExistingFolder() && !QFileInfo(context.root).isDir()) {
        context.err << "La cartella " << QDir::toNativeSeparators(context.root) << " non esiste." << Qt::endl;
        return 1;
    }
    // Declared before data, so the lock is released only after the Tdm is destroyed.
    std::unique_ptr<DataFolderLock> folder;
    if (writes()) {
        folder = takeDataFolder(context);
        if (!folder)
            return 1;
    }
    Tdm data(context.root, false);
    // Each listed member of Tdm must be open, and the first closed one ends the command with exit
    // 1.
    for (const Table table : neededTables()) {
        if (!(data.*table)->isOpen()) {
            context.err << tablesFailure() << Qt::endl;
            return 1;
        }
    }
    return executeWithData(data, context);
}

bool DatabaseCommand::readCommunicationKey(const QStringList &positional, int *anno, int *progressivo)
{
    // "2018 7" gives 2018 and 7, while "2018 x" returns false even though anno is already written.
    if (positional.size() != 2)
        return false;
    bool okAnno = false, okNumero = false;
    *anno = positional.at(0).toInt(&okAnno);
    *progressivo = positional.at(1).toInt(&okNumero);
    return okAnno && okNumero;
}

std::optional<Communication> DatabaseCommand::findCommunication(Tdm &data, int anno, int progressivo, CliContext &context)
{
    // A cursor of its own: the data module's stay where they are.
    TableCursor denunce(data.Database1, Schema::denunce());
    denunce.open();
    if (!denunce.locate({QStringLiteral("ANNO"), QStringLiteral("PROGRESSIVO")}, {anno, progressivo})) {
        context.err << QStringLiteral("Comunicazione %1 dell'anno %2 non trovata.").arg(progressivo).arg(anno) << Qt::endl;
        return std::nullopt;
    }
    return Communication::at(denunce);
}
