/*
 * Imports a CSV into one of the two reference tables, chosen by m_table. execute() refuses to run
 * when that table's file is missing from the data folder, then takes the data folder for itself.
 * ReferenceTables::importCsv then reads the one argument, and the command prints the file name
 * with the row count.
 */
#include "cli/ImportaCommand.h"

#include "data/ReferenceTables.h"
#include "data/Schema.h"

#include <QDir>
#include <QFileInfo>

QString ImportaCommand::name() const
{
    return m_table == Comuni ? QStringLiteral("importa-comuni") : QStringLiteral("importa-provvedimenti");
}

int ImportaCommand::execute(const QStringList &args, CliContext &context)
{
    if (args.size() != 1)
        return usageError(context);
    const TableDef &def = m_table == Comuni ? Schema::comuni() : Schema::provvedimenti();
    const QString file = context.root + QStringLiteral("dati/") + def.fileName;
    if (!QFileInfo(file).isFile()) {
        context.err << "Il file " << QDir::toNativeSeparators(file) << " non esiste." << Qt::endl;
        return 1;
    }
    const auto folder = takeDataFolder(context);
    if (!folder)
        return 1;
    const int rows = ReferenceTables::importCsv(file, def, args.first());
    context.out << def.fileName << ' ' << rows << Qt::endl;
    return 0;
}
