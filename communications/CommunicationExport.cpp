/*
 * Exports a communication's requests to a file. It counts the requests first, then streams each
 * transmission row into ExportFile::write through a record sink, and it turns the outcome into a
 * count, -1 for a stop, or an exception.
 */
#include "communications/CommunicationExport.h"

#include "base/ExportFile.h"
#include "communications/Communication.h"
#include "data/StorageErrors.h"
#include "data/queries/CommunicationQueries.h"

#include <stdexcept>

namespace CommunicationExport {

QStringList header()
{
    return {QStringLiteral("Codice"), QStringLiteral("Numero"), QStringLiteral("Cognome"), QStringLiteral("Nome"),
            QStringLiteral("Azienda/Ditta")};
}

qint64 write(Database &db, const Communication &communication, const QString &path, const std::function<bool(qint64, qint64)> &progress)
{
    // The total is known before writing starts, so every progress call can report done against
    // total, for example 500 of 2000.
    const qint64 total = CommunicationQueries::requestCount(db, communication.id);
    qint64 done = 0;
    QString error;
    const ExportFile::Outcome outcome = ExportFile::write(
        path, ExportFile::textColumns(header()),
        [&](const ExportFile::RecordSink &sink) {
            CommunicationQueries::forEachTransmissionRow(db, communication.id, [&](const CommunicationQueries::TransmissionRow &r) {
                // A row whose applicant was not found still gets exported with its code and
                // number; the three name columns stay empty instead of the row being dropped.
                if (!r.found)
                    return sink({QString::fromUtf8(r.codice), QString::fromUtf8(r.numero), QString(), QString(), QString()});
                return sink({QString::fromUtf8(r.codice), QString::fromUtf8(r.numero), QString::fromUtf8(r.cognome),
                             QString::fromUtf8(r.nome), QString::fromUtf8(r.denominazione)});
            });
        },
        progress ? std::function<bool(qint64)>([&](qint64 n) { return progress(n, total); }) : nullptr, &done, &error);
    if (outcome == ExportFile::Outcome::Failed)
        throw std::runtime_error((error.isEmpty() ? StorageErrors::cannotWriteFile(path) : error).toStdString());
    return outcome == ExportFile::Outcome::Stopped ? -1 : done;
}

} // namespace CommunicationExport
