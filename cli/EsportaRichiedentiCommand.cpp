/*
 * Exports the whole applicant register to a file. readArguments() takes the single FILE
 * positional, and the base class opens only the applicant table. executeWithData() gives
 * RegisterExport the register query ordered by code together with the grid's headings, then prints
 * the number of rows written.
 */
#include "cli/EsportaRichiedentiCommand.h"

#include "applicants/RegisterExport.h"
#include "applicants/RegisterModel.h"
#include "data/Tdm.h"
#include "data/queries/ApplicantQueries.h"

bool EsportaRichiedentiCommand::readArguments(const QStringList &args, CliContext &)
{
    CliArgs a(args);
    if (a.hasUnknownOptions() || a.positional().size() != 1)
        return false;
    m_file = a.positional().first();
    return !m_file.isEmpty();
}

QList<DatabaseCommand::Table> EsportaRichiedentiCommand::neededTables() const
{
    return {&Tdm::ttRICHIEDENTI};
}

QString EsportaRichiedentiCommand::tablesFailure() const
{
    return QStringLiteral("Impossibile aprire la tabella dei richiedenti.");
}

int EsportaRichiedentiCommand::executeWithData(Tdm &data, CliContext &context)
{
    const qint64 written = RegisterExport::write(data.Database1, ApplicantQueries::registerByCode(), RegisterModel::headings(), m_file,
                                                 nullptr);
    context.out << QStringLiteral("Richiedenti esportati: %1").arg(written) << Qt::endl;
    return 0;
}
