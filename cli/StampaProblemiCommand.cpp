/*
 * Prints the consistency problems to PDF. After the "problemi" template loads, findCfProblems runs
 * over the register, and problemiReportData supplies the report's rows for the export to the --pdf
 * path.
 */
#include "cli/StampaProblemiCommand.h"

#include "applicants/ConsistencyCheck.h"
#include "data/Tdm.h"
#include "report/Report.h"

bool StampaProblemiCommand::readArguments(const QStringList &args, CliContext &)
{
    CliArgs a(args);
    m_pdf.clear();
    return a.takeOption(QStringLiteral("--pdf"), &m_pdf) && !m_pdf.isEmpty() && a.positional().isEmpty();
}

QList<DatabaseCommand::Table> StampaProblemiCommand::neededTables() const
{
    return {&Tdm::ttRICHIEDENTI, &Tdm::ttCOMUNI};
}

QString StampaProblemiCommand::tablesFailure() const
{
    return QStringLiteral("Impossibile aprire le tabelle dei richiedenti e dei comuni.");
}

int StampaProblemiCommand::executeWithData(Tdm &data, CliContext &context)
{
    Report report(QStringLiteral("problemi"));
    QString error;
    if (!report.loadTemplate(report.templatePath(data.AppPath), &error)) {
        context.err << error << Qt::endl;
        return 1;
    }
    // The check runs before problemiReportData is read, so the report shows what this run found.
    findCfProblems(data.Database1);
    report.setData(problemiReportData());
    report.exportPdf(m_pdf);
    return 0;
}
