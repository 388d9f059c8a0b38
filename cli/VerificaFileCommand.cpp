#include "cli/VerificaFileCommand.h"

#include "communications/TransmissionFileCheck.h"
#include "data/Tdm.h"

int VerificaFileCommand::execute(const QStringList &args, CliContext &context)
{
    CliArgs a(args);
    if (a.hasUnknownOptions() || a.positional().isEmpty())
        return usageError(context);
    Tdm data(context.root, false);
    if (!data.ttCOMUNI->isOpen() || !data.ttPROVVEDIMENTI->isOpen()) {
        context.err << "Impossibile aprire le tabelle dei comuni e dei provvedimenti." << Qt::endl;
        return 1;
    }
    const std::unique_ptr<TransmissionReference> reference = LoadTransmissionReference(data.Database1);

    bool anyError = false, unreadable = false;
    for (const QString &path : a.positional()) {
        const TransmissionFileCheckResult r = CheckTransmissionFile(path, *reference, [&](const TransmissionProblem &p) {
            context.out << path << ':' << p.record << ':' << p.firstColumn << '-' << p.lastColumn << ": "
                        << p.severityText() << ": " << p.text() << '\n';
        });
        if (!r.readable) {
            context.err << QStringLiteral("Impossibile leggere il file \"%1\".").arg(path) << Qt::endl;
            unreadable = true;
            continue;
        }
        context.out << path << ": " << TransmissionCheckSummary(r) << '\n';
        anyError = anyError || r.errors > 0;
    }
    context.out.flush();
    return unreadable ? 2 : anyError ? 1 : 0;
}
