#include "cli/InfoCommand.h"

#include "base/Settings.h"
#include "data/Clerks.h"
#include "data/TableFiles.h"
#include "data/Tdm.h"

#include <QDir>
#include <QFileInfo>

bool InfoCommand::readArguments(const QStringList &args, CliContext &)
{
    return args.isEmpty();
}

int InfoCommand::executeWithData(Tdm &data, CliContext &context)
{
    if (!data.Database1.isOpen()) {
        // On a server the reason was told already, naming it.
        if (Settings::archive(data.AppPath).server)
            return 1;
        context.err << "Impossibile aprire la cartella dei dati " << QDir::toNativeSeparators(data.dataFolder()) << '.' << Qt::endl;
        return 1;
    }
    int rc = 0;
    for (TableCursor *t : data.tables()) {
        if (t->isOpen()) {
            // stdout keeps its "FILE ROWS" lines for the scripts that read them; the schema version is
            // told to the person on stderr.
            context.out << t->fileName() << ' ' << TableFiles::rowCount(data.Database1, t->definition()) << Qt::endl;
            context.err << t->fileName() << ": versione " << data.Database1.schemaVersion(t->definition()) << " della struttura"
                        << Qt::endl;
            continue;
        }
        const QString file = data.dataFolder() + t->fileName();
        const QString reason = data.closedReason(t);
        context.err << "Impossibile aprire la tabella " << t->fileName() << ": "
                    << (!reason.isEmpty()         ? reason + (reason.endsWith(QLatin1Char('.')) ? "" : ".")
                        : QFileInfo::exists(file) ? QStringLiteral("il file non contiene la tabella o non è leggibile.")
                                                  : QStringLiteral("il file non esiste."))
                    << Qt::endl;
        rc = 1;
    }
    if (data.Database1.onServer()) {
        // Who else works on the register now (each program's connection names its user and PC).
        const QList<Clerks::Session> others = Clerks::others(data.Database1.connection());
        context.err << (others.isEmpty() ? QStringLiteral("Nessun altro utente è collegato all'archivio.")
                                         : Clerks::summary(others) + QLatin1Char('.'))
                    << Qt::endl;
    }
    return rc;
}
