#include "communications/CommunicationExport.h"

#include "base/CsvWriter.h"
#include "base/DurableFile.h"
#include "communications/Communication.h"
#include "data/StorageErrors.h"
#include "data/queries/CommunicationQueries.h"

#include <QDir>

namespace CommunicationExport {

QStringList header()
{
    return {QStringLiteral("Codice"), QStringLiteral("Numero"), QStringLiteral("Cognome"), QStringLiteral("Nome"),
            QStringLiteral("Azienda/Ditta")};
}

qint64 write(Database &db, const Communication &communication, const QString &path, const std::function<bool(qint64, qint64)> &progress)
{
    auto failed = [&] {
        return std::runtime_error(QStringLiteral("Impossibile scrivere il file \"%1\": %2.")
                                      .arg(QDir::toNativeSeparators(path), StorageErrors::fileReason(path))
                                      .toStdString());
    };
    DurableFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failed();
    const qint64 total = CommunicationQueries::requestCount(db, communication.id);
    CsvWriter out(file);
    out.write(header());
    qint64 done = 0;
    bool stopped = false;
    QStringList row;
    CommunicationQueries::forEachTransmissionRow(db, communication.id, [&](const CommunicationQueries::TransmissionRow &r) {
        row = {QString::fromUtf8(r.codice), QString::fromUtf8(r.numero), QString::fromUtf8(r.cognome), QString::fromUtf8(r.nome),
               QString::fromUtf8(r.denominazione)};
        if (!r.found)
            row = {row[0], row[1], QString(), QString(), QString()};
        if (!out.write(row))
            return false;
        ++done;
        if (done % 2000 == 0 && progress && !progress(done, total)) {
            stopped = true;
            return false;
        }
        return true;
    });
    if (stopped) {
        file.cancelWriting();
        return -1;
    }
    if (!out.flush() || !file.commit())
        throw failed();
    if (progress)
        progress(done, total);
    return done;
}

} // namespace CommunicationExport
