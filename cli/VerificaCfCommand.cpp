/*
 * Runs the codice fiscale check over the register and prints each problem found as a
 * semicolon-separated line. It exits 1 when any problem was found.
 */
#include "cli/VerificaCfCommand.h"

#include "applicants/ConsistencyCheck.h"
#include "base/DayNumbers.h"
#include "data/Tdm.h"

bool VerificaCfCommand::readArguments(const QStringList &args, CliContext &)
{
    return args.isEmpty();
}

QList<DatabaseCommand::Table> VerificaCfCommand::neededTables() const
{
    return {&Tdm::ttRICHIEDENTI, &Tdm::ttCOMUNI};
}

QString VerificaCfCommand::tablesFailure() const
{
    return QStringLiteral("Impossibile aprire le tabelle dei richiedenti e dei comuni.");
}

int VerificaCfCommand::executeWithData(Tdm &data, CliContext &context)
{
    const int found = findCfProblems(data.Database1);
    const QLatin1Char sep(';');
    // mtProblemi() is read after findCfProblems has filled it; a birth date that is not given
    // prints as an empty field, so that line ends in ";".
    for (const CfProblem &p : mtProblemi()) {
        context.out << p.cognome << sep << p.nome << sep << p.cf << sep << p.sesso << sep
                    << (isGivenDate(p.dnascita) ? p.dnascita.toString(QStringLiteral("dd/MM/yyyy")) : QString()) << '\n';
    }
    context.out.flush();
    // The exit code follows the count returned by the check, not the number of lines printed.
    return found > 0 ? 1 : 0;
}
