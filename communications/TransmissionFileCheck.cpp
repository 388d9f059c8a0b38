/*
 * Checks a transmission file on disk against the program's reference lists.
 * LoadTransmissionReference builds the municipalities, provision codes and the body's codice
 * fiscale from the database and settings. CheckTransmissionFile opens the path through
 * OpenTransmissionFile and streams it in pieces into a TransmissionCheck, optionally hashing the
 * same bytes, then copies the check's counts into the result. The remaining functions turn paths,
 * problems and results into the text the lists and messages print.
 */
#include "communications/TransmissionFileCheck.h"

#include "base/ProgramState.h"
#include "base/TextRules.h"
#include "data/queries/ReferenceQueries.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

std::unique_ptr<TransmissionReference> LoadTransmissionReference(Database &db)
{
    QList<ReferenceComune> comuni;
    for (const ReferenceQueries::Comune &c : ReferenceQueries::comuniByName(db))
        comuni.append({c.codice, c.nome, c.prov});
    auto reference = std::make_unique<TransmissionReference>(comuni, ReferenceQueries::provvedimentoCodes(db));
    reference->setEnteCodiceFiscale(DatiEnte.CodiceFiscale);
    return reference;
}

QString TransmissionPathLabel(const QString &path)
{
    return escapeControlCharacters(QDir::toNativeSeparators(path));
}

bool OpenTransmissionFile(QFile &file, QString *failure)
{
    const QString path = file.fileName();
    // Told before opening: opening a pipe would wait for a writer, and a device may never end.
    const QFileInfo info(path);
    // An empty path skips this look and falls to the generic read failure below; only an existing
    // entry that is not a regular file (a folder, a device, a pipe) gets the "non è un file"
    // message.
    if (!path.isEmpty() && info.exists() && !info.isFile()) {
        *failure = QStringLiteral("\"%1\" non è un file.").arg(TransmissionPathLabel(path));
        return false;
    }
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        *failure = QStringLiteral("Impossibile leggere il file \"%1\".").arg(TransmissionPathLabel(path));
        return false;
    }
    // Replaced by something else between the look and the opening.
    if (file.isSequential()) {
        // Closed again so a failure never leaves the caller holding an open handle.
        file.close();
        *failure = QStringLiteral("\"%1\" non è un file.").arg(TransmissionPathLabel(path));
        return false;
    }
    return true;
}

TransmissionFileCheckResult CheckTransmissionFile(const QString &path, const TransmissionReference &reference,
                                                  const TransmissionCheck::ProblemSink &problems,
                                                  const TransmissionCheck::RecordSink &records, QCryptographicHash *digest)
{
    TransmissionFileCheckResult r;
    QFile file(path);
    if (!OpenTransmissionFile(file, &r.failure))
        return r;
    TransmissionCheck check(reference, problems, records);
    // One reused 1 MiB buffer keeps memory bounded whatever the file size; Qt::Uninitialized skips
    // zeroing bytes that read() overwrites.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        // A read error mid-way returns with readable still false, and none of the check's counts
        // are copied.
        if (n < 0) {
            r.failure = QStringLiteral("Impossibile leggere il file \"%1\".").arg(TransmissionPathLabel(path));
            return r;
        }
        if (n == 0)
            break;
        r.size += n;
        const QByteArrayView piece(buffer.constData(), n);
        if (digest)
            digest->addData(piece);
        // The digest and the check receive the same bytes in the same order, so the hash covers
        // exactly what was checked.
        check.feed(piece);
    }
    // The counts are taken only after finish(), once every piece has been fed.
    check.finish();
    r.readable = true;
    r.records = check.records();
    r.details = check.details();
    r.errors = check.errors();
    r.warnings = check.warnings();
    r.header = check.header().toByteArray();
    return r;
}

QString TransmissionProblemLine(const QString &path, const TransmissionProblem &p)
{
    // For path "a.txt", record 3, columns 10 to 25 this gives "a.txt:3:10-25: errore: …"; escaping
    // runs over the whole line, so control characters in the path or the text cannot break it.
    return escapeControlCharacters(
        QStringLiteral("%1:%2:%3-%4: %5: %6").arg(path).arg(p.record).arg(p.firstColumn).arg(p.lastColumn).arg(p.severityText(), p.text()));
}

QString TransmissionCheckSummary(const TransmissionFileCheckResult &r)
{
    // The singular is used only for exactly one: 0 errors read "0 errori", 1 warning "1 avviso".
    return QStringLiteral("%1 record, %2 %3, %4 %5")
        .arg(r.records)
        .arg(r.errors)
        .arg(r.errors == 1 ? QStringLiteral("errore") : QStringLiteral("errori"))
        .arg(r.warnings)
        .arg(r.warnings == 1 ? QStringLiteral("avviso") : QStringLiteral("avvisi"));
}
