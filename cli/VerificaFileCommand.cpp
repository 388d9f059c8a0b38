/*
 * Checks each named transmission file against the comuni and provvedimenti reference data. Every
 * problem goes to stdout, followed by a summary for each file; an unreadable file's failure goes
 * to stderr instead.
 */
#include "cli/VerificaFileCommand.h"

#include "base/TextRules.h"
#include "communications/TransmissionFileCheck.h"
#include "data/Tdm.h"

bool VerificaFileCommand::readArguments(const QStringList &args, CliContext &)
{
    CliArgs a(args);
    if (a.hasUnknownOptions() || a.positional().isEmpty())
        return false;
    m_files = a.positional();
    return true;
}

QList<DatabaseCommand::Table> VerificaFileCommand::neededTables() const
{
    return {&Tdm::ttCOMUNI, &Tdm::ttPROVVEDIMENTI};
}

QString VerificaFileCommand::tablesFailure() const
{
    return QStringLiteral("Impossibile aprire le tabelle dei comuni e dei provvedimenti.");
}

int VerificaFileCommand::executeWithData(Tdm &data, CliContext &context)
{
    const std::unique_ptr<TransmissionReference> reference = LoadTransmissionReference(data.Database1);

    bool anyError = false, unreadable = false;
    for (const QString &path : m_files) {
        const TransmissionFileCheckResult r = CheckTransmissionFile(path, *reference, [&](const TransmissionProblem &p) {
            context.out << TransmissionProblemLine(path, p) << '\n';
        });
        // stdout is flushed before the failure goes to stderr, so the problem lines already
        // written come out first; that file gets no summary.
        if (!r.readable) {
            context.out.flush();
            context.err << r.failure << Qt::endl;
            unreadable = true;
            continue;
        }
        context.out << escapeControlCharacters(path) << ": " << TransmissionCheckSummary(r) << '\n';
        anyError = anyError || r.errors > 0;
    }
    context.out.flush();
    // Exit 2 if any file could not be read, else 1 if any file had errors, else 0; only r.errors
    // counts toward exit 1.
    return unreadable ? 2 : anyError ? 1 : 0;
}
