/*
 * Imports transmission files into the archive. readArguments() collects --prova, the state letter
 * and the paths. executeWithData() expands the paths and stops if any is refused. It then runs
 * TransmissionImport against the reference tables, reporting problems, skips, conflicts and
 * refusals on stderr and the summary on stdout.
 */
#include "cli/ImportaTrasmissioniCommand.h"

#include "base/TextRules.h"
#include "communications/TransmissionFileCheck.h"
#include "communications/TransmissionImport.h"
#include "data/Tdm.h"

bool ImportaTrasmissioniCommand::readArguments(const QStringList &args, CliContext &)
{
    CliArgs a(args);
    m_options.prova = a.takeFlag(QStringLiteral("--prova"));
    if (!a.takeOption(QStringLiteral("--stato"), &m_options.stato))
        return false;
    // The state must be exactly "C" or "T"; any other value is a usage error.
    if (m_options.stato != QLatin1String("C") && m_options.stato != QLatin1String("T"))
        return false;
    if (a.hasUnknownOptions() || a.positional().isEmpty())
        return false;
    m_paths = a.positional();
    return true;
}

QList<DatabaseCommand::Table> ImportaTrasmissioniCommand::neededTables() const
{
    return {&Tdm::ttDENUNCE, &Tdm::ttRICHIESTE, &Tdm::ttRICHIEDENTI, &Tdm::ttCOMUNI, &Tdm::ttPROVVEDIMENTI};
}

QString ImportaTrasmissioniCommand::tablesFailure() const
{
    return QStringLiteral("Impossibile aprire le tabelle dell'archivio.");
}

int ImportaTrasmissioniCommand::executeWithData(Tdm &data, CliContext &context)
{
    QStringList refused;
    const QStringList files = TransmissionImport::filesOf(m_paths, &refused);
    for (const QString &m : refused)
        context.err << m << Qt::endl;
    // Every refused path is listed first; then nothing is imported if even one was refused.
    if (!refused.isEmpty())
        return 1;

    const std::unique_ptr<TransmissionReference> reference = LoadTransmissionReference(data.Database1);
    TransmissionImport import(data.Database1, *reference);
    const TransmissionImport::Outcome outcome = import.run(files, m_options, [&](const QString &path, const TransmissionProblem &p) {
        context.err << TransmissionProblemLine(path, p) << '\n';
    });
    for (const QString &s : outcome.skipped)
        context.err << s << '\n';
    for (const QString &c : outcome.conflicts)
        context.err << escapeControlCharacters(c) << '\n';
    // A refused outcome lists its reasons and ends with exit 1, with the message that nothing was
    // written.
    if (outcome.refused()) {
        for (const QString &r : outcome.refusals)
            context.err << escapeControlCharacters(r) << '\n';
        context.err << "Importazione annullata: nulla è stato scritto." << Qt::endl;
        return 1;
    }
    // stderr is flushed before the summary, so the problem lines come out ahead of it when both
    // streams share a terminal.
    context.err.flush();
    for (const QString &line : outcome.summary())
        context.out << line << '\n';
    context.out.flush();
    return 0;
}
