/*
 * Prints one communication to PDF. readArguments() needs a non-empty --pdf path plus the year and
 * number, and the base class opens the communication tables. executeWithData() finds the
 * communication, loads the "denuncia" template, fills it and exports the PDF.
 */
#include "cli/StampaComunicazioneCommand.h"

#include "communications/Communication.h"
#include "communications/Printouts.h"
#include "data/Tdm.h"
#include "report/Report.h"

bool StampaComunicazioneCommand::readArguments(const QStringList &args, CliContext &)
{
    CliArgs a(args);
    // Cleared first, so a value from an earlier parse never satisfies the non-empty check.
    m_pdf.clear();
    return a.takeOption(QStringLiteral("--pdf"), &m_pdf) && !m_pdf.isEmpty() && !a.hasUnknownOptions()
           && readCommunicationKey(a.positional(), &m_anno, &m_progressivo);
}

QList<DatabaseCommand::Table> StampaComunicazioneCommand::neededTables() const
{
    return {&Tdm::ttDENUNCE, &Tdm::ttRICHIESTE};
}

QString StampaComunicazioneCommand::tablesFailure() const
{
    return QStringLiteral("Impossibile aprire le tabelle delle comunicazioni.");
}

int StampaComunicazioneCommand::executeWithData(Tdm &data, CliContext &context)
{
    const std::optional<Communication> communication = findCommunication(data, m_anno, m_progressivo, context);
    if (!communication)
        return 1;
    Report report(QStringLiteral("denuncia"));
    QString error;
    // A template that does not load ends the command, with its error on stderr and exit 1.
    if (!report.loadTemplate(report.templatePath(data.AppPath), &error)) {
        context.err << error << Qt::endl;
        return 1;
    }
    Printouts::fillCommunication(report, data.Database1, *communication);
    report.exportPdf(m_pdf);
    return 0;
}
