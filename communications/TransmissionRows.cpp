#include "communications/TransmissionRows.h"

#include "base/Windows1252.h"
#include "data/queries/CommunicationQueries.h"

namespace {

// "YYYY-MM-DD" as stored; anything else is a missing date.
QDate isoDate(QByteArrayView d)
{
    if (d.size() != 10 || d[4] != '-' || d[7] != '-')
        return QDate();
    int v[3] = {0, 0, 0};
    const int from[3] = {0, 5, 8}, len[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (int i = from[f]; i < from[f] + len[f]; ++i) {
            if (d[i] < '0' || d[i] > '9')
                return QDate();
            v[f] = v[f] * 10 + (d[i] - '0');
        }
    }
    return QDate(v[0], v[1], v[2]);
}

// Reuses the string's buffer for plain ASCII, the usual case.
void assignUtf8(QString &out, QByteArrayView utf8)
{
    for (char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out = QString::fromUtf8(utf8);
            return;
        }
    }
    out.resize(utf8.size());
    QChar *p = out.data();
    for (char c : utf8)
        *p++ = QLatin1Char(c);
}

} // namespace

bool ForEachTransmissionDetail(Database &db, qint64 denuncia, int progressivo,
                               const std::function<bool(const TransmissionDetailRow &)> &visit)
{
    // One streamed join: the request, its applicant and the applicant's municipality.
    TransmissionRequest request;
    TransmissionApplicant applicant;
    TransmissionDetailRow out;
    out.request = &request;
    int written = 0;
    bool completed = true;
    CommunicationQueries::forEachTransmissionRow(db, denuncia, [&](const CommunicationQueries::TransmissionRow &row) {
        assignUtf8(request.codice, row.codice);
        assignUtf8(request.numero, row.numero);
        request.dataInizio = isoDate(row.dataInizio);
        request.dataFine = isoDate(row.dataFine);
        if (row.found) {
            assignUtf8(applicant.tipo, row.tipo);
            assignUtf8(applicant.cf, row.cf);
            assignUtf8(applicant.cognome, row.cognome);
            assignUtf8(applicant.nome, row.nome);
            assignUtf8(applicant.sesso, row.sesso);
            applicant.dnascita = isoDate(row.dnascita);
            assignUtf8(applicant.denominazione, row.denominazione);
            if (!row.comune) {
                applicant.comune.reset();
            } else {
                if (!applicant.comune)
                    applicant.comune.emplace();
                assignUtf8(applicant.comune->nome, row.comuneNome);
                assignUtf8(applicant.comune->prov, row.comuneProv);
            }
        }
        ++out.number;
        out.applicant = row.found ? &applicant : nullptr;
        out.problem.clear();
        out.record = DetailRecord(out.applicant, request, progressivo, written, &out.problem);
        if (!out.record.isEmpty())
            ++written;
        if (!visit(out)) {
            completed = false;
            return false;
        }
        return true;
    });
    return completed;
}

QString requestLabel(const TransmissionDetailRow &row)
{
    const TransmissionApplicant &a = *row.applicant;
    const QString name = a.tipo == QLatin1String("A") ? a.denominazione.trimmed()
                                                      : (a.cognome.trimmed() + QLatin1Char(' ') + a.nome.trimmed()).trimmed();
    const QString numero = row.request->numero.trimmed();
    return QStringLiteral("Richiesta %1di %2")
        .arg(numero.isEmpty() ? QStringLiteral("senza numero ") : QStringLiteral("n. %1 ").arg(numero), name);
}

QString recordCharacterProblem(const TransmissionDetailRow &row)
{
    namespace L = TransmissionLayout;
    if (row.record.isEmpty() || !row.applicant)
        return QString();
    const L::DetailFields &r = row.applicant->tipo == QLatin1String("A") ? L::Company : L::Person;
    for (const L::Field *f :
         {&r.codiceFiscale, &r.cognome, &r.nome, &r.sesso, &r.denominazione, &r.comune, &r.provincia, &r.codice, &r.numero}) {
        if (f->width == 0)
            continue;
        const QString problem = Windows1252::lineCharacterProblem(QStringView(row.record).sliced(f->start - 1, f->width));
        if (!problem.isEmpty())
            return QStringLiteral("%1, %2: %3").arg(requestLabel(row), QString::fromLatin1(f->name).toLower(), problem);
    }
    const QString problem = Windows1252::lineCharacterProblem(row.record);
    return problem.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(requestLabel(row), problem);
}
