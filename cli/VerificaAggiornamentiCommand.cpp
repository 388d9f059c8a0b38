/*
 * Checks for a program update and can download it. execute() reads --scarica and builds an Updater
 * from the configured info file, the program version and the signature key. It runs the Updater to
 * completion in a local event loop and turns the outcome into messages and an exit code.
 */
#include "cli/VerificaAggiornamentiCommand.h"

#include "base/ProgramState.h"
#include "maintenance/UpdateSignature.h"
#include "maintenance/Updater.h"

#include <QDir>
#include <QEventLoop>

int VerificaAggiornamentiCommand::execute(const QStringList &args, CliContext &context)
{
    CliArgs a(args);
    QString folder;
    if (!a.takeOption(QStringLiteral("--scarica"), &folder) || !a.positional().isEmpty())
        return usageError(context);
    // Whether --scarica was given is read from the raw arguments; given with an empty folder, it
    // is a usage error.
    const bool download = args.contains(QStringLiteral("--scarica"));
    if (download && folder.isEmpty())
        return usageError(context);

    const QUrl url = Updater::configuredInfoFileUrl(context.root);
    // No configured URL means updates are not set up for this program folder; that is exit 1.
    if (url.isEmpty()) {
        context.err << Updater::notConfiguredMessage() << Qt::endl;
        return 1;
    }
    Updater updater;
    updater.setInfoFileUrl(url);
    updater.setVersionNumber(QString::fromLatin1(ProgramVersion));
    updater.setPublicKey(UpdateSignature::keyFor(context.root));
    // No question about upgrading is asked, and files are downloaded only with --scarica.
    updater.setAskUpgrade(false);
    updater.setDownloadEnabled(download);
    if (download)
        updater.setDownloadFolder(QDir(folder).absolutePath());
    // The loop blocks until the updater emits finished, so the outcome read below is final.
    QEventLoop loop;
    QObject::connect(&updater, &Updater::finished, &loop, &QEventLoop::quit);
    updater.start();
    loop.exec();

    // Each failure prints its message, then the updater's detail in parentheses when there is one,
    // and gives exit 1.
    const auto failed = [&](const QString &message) {
        context.err << message << Qt::endl;
        if (!updater.detail().isEmpty())
            context.err << '(' << updater.detail() << ')' << Qt::endl;
        return 1;
    };
    switch (updater.outcome()) {
    case Updater::Outcome::NoUpdate:
        context.out << "Al momento nessun aggiornamento è disponibile per questo prodotto." << Qt::endl;
        return 0;
    case Updater::Outcome::NoInfoFile:
        return failed(
            QStringLiteral("Nessuna informazione di aggiornamento è stata trovata sul server. Si consiglia di riprovare più tardi"));
    case Updater::Outcome::HostUnreachable:
        return failed(QStringLiteral("Impossibile connettersi al server degli aggiornamenti. Si consiglia di riprovare più tardi"));
    case Updater::Outcome::Aborted: return failed(QStringLiteral("Operazione di aggiornamento interrotta"));
    case Updater::Outcome::UpdateAvailable:
    // Both outcomes show the version and any message; carriage returns in the message become
    // spaces, so it prints on one line.
    case Updater::Outcome::Downloaded: {
        const UpdateInfo info = *updater.info();
        context.out << "Aggiornamento disponibile: versione " << info.version() << Qt::endl;
        if (!info.message().trimmed().isEmpty())
            context.out << "Messaggio: " << QString(info.message()).replace(QLatin1Char('\r'), QLatin1Char(' ')) << Qt::endl;
        // A download lists the local paths; an update that is available but not downloaded lists
        // the remote file URLs instead.
        if (updater.outcome() == Updater::Outcome::Downloaded) {
            for (const QString &path : updater.downloadedFiles())
                context.out << QDir::toNativeSeparators(path) << Qt::endl;
        } else {
            for (const UpdateInfo::File &f : info.files())
                context.out << "File: " << f.url.toString() << Qt::endl;
        }
        return 0;
    }
    // None, Declined and any outcome not listed fall through to the generic interruption message.
    case Updater::Outcome::None:
    case Updater::Outcome::Declined: break;
    }
    return failed(QStringLiteral("Operazione di aggiornamento interrotta"));
}
