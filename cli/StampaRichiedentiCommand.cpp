/*
 * Prints the applicant register to PDF. readArguments() wants only a non-empty --pdf path, and the
 * base class opens the applicant table. executeWithData() loads the "richiedenti" template, fills
 * it from the register query ordered by code and exports it.
 */
#include "cli/StampaRichiedentiCommand.h"

#include "communications/Printouts.h"
#include "data/Tdm.h"
#include "data/queries/ApplicantQueries.h"
#include "report/Report.h"

bool StampaRichiedentiCommand::readArguments(const QStringList &args, CliContext &)
{
    CliArgs a(args);
    m_pdf.clear();
    // Any positional argument or any other option makes the call a usage error.
    return a.takeOption(QStringLiteral("--pdf"), &m_pdf) && !m_pdf.isEmpty() && !a.hasUnknownOptions() && a.positional().isEmpty();
}

QList<DatabaseCommand::Table> StampaRichiedentiCommand::neededTables() const
{
    return {&Tdm::ttRICHIEDENTI};
}

QString StampaRichiedentiCommand::tablesFailure() const
{
    return QStringLiteral("Impossibile aprire la tabella dei richiedenti.");
}

int StampaRichiedentiCommand::executeWithData(Tdm &data, CliContext &context)
{
    Report report(QStringLiteral("richiedenti"));
    QString error;
    // A template that does not load ends the command, with its error on stderr and exit 1.
    if (!report.loadTemplate(report.templatePath(data.AppPath), &error)) {
        context.err << error << Qt::endl;
        return 1;
    }
    // The whole register in the order of its grid.
    Printouts::fillRichiedenti(report, data.Database1, ApplicantQueries::registerByCode(), QString());
    report.exportPdf(m_pdf);
    return 0;
}
