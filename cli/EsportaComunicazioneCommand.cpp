/*
 * Exports one communication's requests and applicants to a file. readArguments() takes the year,
 * the number and the target path, and the base class opens the three communication tables.
 * executeWithData() then looks the communication up, hands it to CommunicationExport and prints
 * the count it returns.
 */
#include "cli/EsportaComunicazioneCommand.h"

#include "communications/Communication.h"
#include "communications/CommunicationExport.h"
#include "data/Tdm.h"

bool EsportaComunicazioneCommand::readArguments(const QStringList &args, CliContext &)
{
    CliArgs a(args);
    if (a.hasUnknownOptions() || a.positional().size() != 3)
        return false;
    m_file = a.positional().at(2);
    // The path is checked before the key, so an empty FILE is a usage error. Only the first two
    // positionals go to readCommunicationKey: for example "5 7 out.csv" gives anno 5 and
    // progressivo 7.
    return !m_file.isEmpty() && readCommunicationKey(a.positional().mid(0, 2), &m_anno, &m_progressivo);
}

QList<DatabaseCommand::Table> EsportaComunicazioneCommand::neededTables() const
{
    return {&Tdm::ttDENUNCE, &Tdm::ttRICHIESTE, &Tdm::ttRICHIEDENTI};
}

QString EsportaComunicazioneCommand::tablesFailure() const
{
    return QStringLiteral("Impossibile aprire le tabelle delle comunicazioni.");
}

int EsportaComunicazioneCommand::executeWithData(Tdm &data, CliContext &context)
{
    const std::optional<Communication> communication = findCommunication(data, m_anno, m_progressivo, context);
    if (!communication)
        return 1;
    const qint64 written = CommunicationExport::write(data.Database1, *communication, m_file, nullptr);
    context.out << QStringLiteral("Richieste esportate: %1").arg(written) << Qt::endl;
    return 0;
}
