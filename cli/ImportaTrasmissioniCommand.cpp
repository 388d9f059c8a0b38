#include "cli/ImportaTrasmissioniCommand.h"

#include "communications/TransmissionFileCheck.h"
#include "communications/TransmissionImport.h"
#include "data/Tdm.h"

int ImportaTrasmissioniCommand::execute(const QStringList &args, CliContext &context)
{
    CliArgs a(args);
    TransmissionImport::Options options;
    options.prova = a.takeFlag(QStringLiteral("--prova"));
    if (!a.takeOption(QStringLiteral("--stato"), &options.stato))
        return usageError(context);
    if (options.stato != QLatin1String("C") && options.stato != QLatin1String("T"))
        return usageError(context);
    if (a.hasUnknownOptions() || a.positional().isEmpty())
        return usageError(context);

    QStringList missing;
    const QStringList files = TransmissionImport::filesOf(a.positional(), &missing);
    for (const QString &m : missing)
        context.err << QStringLiteral("Percorso non trovato: \"%1\".").arg(m) << Qt::endl;
    if (!missing.isEmpty())
        return 1;

    Tdm data(context.root, false);
    for (TableCursor *t : data.tables()) {
        if (!t->isOpen()) {
            context.err << "Impossibile aprire le tabelle dell'archivio." << Qt::endl;
            return 1;
        }
    }
    const std::unique_ptr<TransmissionReference> reference = LoadTransmissionReference(data.Database1);
    TransmissionImport import(data.Database1, *reference);
    const TransmissionImport::Outcome outcome =
        import.run(files, options, [&](const QString &path, const TransmissionProblem &p) {
            context.err << path << ':' << p.record << ':' << p.firstColumn << '-' << p.lastColumn << ": "
                        << p.severityText() << ": " << p.text() << '\n';
        });
    for (const QString &s : outcome.skipped)
        context.err << QStringLiteral("Già in archivio con le stesse richieste, saltato: %1").arg(s) << '\n';
    for (const QString &c : outcome.conflicts)
        context.err << c << '\n';
    if (outcome.refused()) {
        for (const QString &r : outcome.refusals)
            context.err << r << '\n';
        context.err << "Importazione annullata: nulla è stato scritto." << Qt::endl;
        return 1;
    }
    context.err.flush();
    for (const QString &line : outcome.summary())
        context.out << line << '\n';
    context.out.flush();
    return 0;
}
