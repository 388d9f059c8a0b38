/*
 * Command-line counterpart to creating a transmission file: it finds the communication by year and
 * number, builds its file with the first request selected, and prints the file name.
 * DatabaseCommand runs it with the data folder locked, since it writes.
 */
#include "cli/CreaFileCommand.h"

#include "cli/ConsoleUi.h"
#include "communications/Communication.h"
#include "communications/TransmissionFile.h"
#include "data/Tdm.h"
#include "data/queries/CommunicationQueries.h"

bool CreaFileCommand::readArguments(const QStringList &args, CliContext &)
{
    CliArgs a(args);
    m_continua = a.takeFlag(QStringLiteral("--continua"));
    // --continua is taken before the check, so only other "--" arguments make a usage error, and
    // the key must be exactly two integers.
    if (a.hasUnknownOptions() || !readCommunicationKey(a.positional(), &m_anno, &m_progressivo))
        return false;
    // The consistency question is answered Yes only when asked to go on.
    if (auto *console = dynamic_cast<ConsoleUi *>(&ui()))
        console->setAnswer(m_continua);
    return true;
}

QList<DatabaseCommand::Table> CreaFileCommand::neededTables() const
{
    return {&Tdm::ttDENUNCE, &Tdm::ttRICHIESTE};
}

QString CreaFileCommand::tablesFailure() const
{
    return QStringLiteral("Impossibile aprire le tabelle delle comunicazioni.");
}

int CreaFileCommand::executeWithData(Tdm &data, CliContext &context)
{
    const std::optional<Communication> communication = findCommunication(data, m_anno, m_progressivo, context);
    if (!communication)
        return 1;
    // The selected request is the communication's first.
    const qint64 selected = CommunicationQueries::firstRequest(data.Database1, communication->id);
    if (!CreateTransmissionFile(data, *communication, selected, ui()))
        return 1;
    // Read back from the database, since the copy found earlier holds the state from before the
    // file was made.
    context.out << Communication::read(data.Database1, communication->id).nomeFile << Qt::endl;
    return 0;
}
