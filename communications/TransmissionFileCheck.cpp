#include "communications/TransmissionFileCheck.h"

#include "data/queries/ReferenceQueries.h"

#include <QFile>

std::unique_ptr<TransmissionReference> LoadTransmissionReference(Database &db)
{
    QList<ReferenceComune> comuni;
    for (const ReferenceQueries::Comune &c : ReferenceQueries::comuniByName(db))
        comuni.append({c.codice, c.nome, c.prov});
    return std::make_unique<TransmissionReference>(comuni, ReferenceQueries::provvedimentoCodes(db));
}

TransmissionFileCheckResult CheckTransmissionFile(const QString &path, const TransmissionReference &reference,
                                                  const TransmissionCheck::ProblemSink &problems,
                                                  const TransmissionCheck::RecordSink &records)
{
    TransmissionFileCheckResult r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return r;
    TransmissionCheck check(reference, problems, records);
    if (!check.checkDevice(file))
        return r;
    r.readable = true;
    r.records = check.records();
    r.details = check.details();
    r.errors = check.errors();
    r.warnings = check.warnings();
    r.header = check.header().toByteArray();
    return r;
}

QString TransmissionCheckSummary(const TransmissionFileCheckResult &r)
{
    return QStringLiteral("%1 record, %2 %3, %4 %5")
        .arg(r.records)
        .arg(r.errors)
        .arg(r.errors == 1 ? QStringLiteral("errore") : QStringLiteral("errori"))
        .arg(r.warnings)
        .arg(r.warnings == 1 ? QStringLiteral("avviso") : QStringLiteral("avvisi"));
}
