#include "communications/TransmissionRows.h"

#include "data/queries/CommunicationQueries.h"

namespace {

// "YYYY-MM-DD" as stored; anything else is a missing date.
QDate isoDate(QByteArrayView d)
{
    return d.size() == 10 ? QDate::fromString(QString::fromLatin1(d), Qt::ISODate) : QDate();
}

QString text(QByteArrayView utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

void ForEachTransmissionDetail(Database &db, qint64 denuncia, int progressivo,
                               const std::function<bool(const TransmissionDetailRow &)> &visit)
{
    TransmissionRequest request;
    TransmissionApplicant applicant;
    TransmissionDetailRow out;
    int written = 0;
    CommunicationQueries::forEachTransmissionRow(db, denuncia, [&](const CommunicationQueries::TransmissionRow &row) {
        request = {text(row.codice), text(row.numero), isoDate(row.dataInizio), isoDate(row.dataFine)};
        if (row.found) {
            applicant.tipo = text(row.tipo);
            applicant.cf = text(row.cf);
            applicant.cognome = text(row.cognome);
            applicant.nome = text(row.nome);
            applicant.sesso = text(row.sesso);
            applicant.dnascita = isoDate(row.dnascita);
            applicant.denominazione = text(row.denominazione);
            applicant.comune.reset();
            if (row.comune)
                applicant.comune = TransmissionComune{text(row.comuneNome), text(row.comuneProv)};
        }
        ++out.number;
        out.applicant = row.found ? &applicant : nullptr;
        out.request = &request;
        out.problem.clear();
        out.record = DetailRecord(out.applicant, request, progressivo, written, &out.problem);
        if (!out.record.isEmpty())
            ++written;
        return visit(out);
    });
}
