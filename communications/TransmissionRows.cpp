/*
 * Turns the rows of one stored communication into detail records for the writer and its checks.
 * ForEachTransmissionDetail streams the query rows, builds each line into a reused buffer and
 * hands one reused TransmissionDetailRow to the visitor. The request and applicant texts and the
 * record as text are decoded from the current row only when a message asks for them. requestLabel
 * and recordCharacterProblem build their messages from those decoded texts.
 */
#include "communications/TransmissionRows.h"

#include "base/Windows1252.h"
#include "data/queries/CommunicationQueries.h"

namespace {

// "YYYY-MM-DD" as stored; anything else is a missing date.
QDate isoDate(QByteArrayView d)
{
    int y = 0, m = 0, day = 0;
    return parseIsoDate(d, &y, &m, &day) ? QDate(y, m, day) : QDate();
}

} // namespace

void TransmissionDetailRow::decode() const
{
    const CommunicationQueries::TransmissionRow &row = *m_row;
    m_request.codice = QString::fromUtf8(row.codice);
    m_request.numero = QString::fromUtf8(row.numero);
    m_request.dataInizio = isoDate(row.dataInizio);
    m_request.dataFine = isoDate(row.dataFine);
    // Without an applicant in the register, the applicant fields are left as they were, and
    // applicant() returns null for the row.
    if (row.found) {
        m_applicant.tipo = QString::fromUtf8(row.tipo);
        m_applicant.cf = QString::fromUtf8(row.cf);
        m_applicant.cognome = QString::fromUtf8(row.cognome);
        m_applicant.nome = QString::fromUtf8(row.nome);
        m_applicant.sesso = QString::fromUtf8(row.sesso);
        m_applicant.dnascita = isoDate(row.dnascita);
        m_applicant.denominazione = QString::fromUtf8(row.denominazione);
        // reset() is needed because the row object is reused: without it, a previous row's
        // municipality would stay on one that has none.
        if (row.comune)
            m_applicant.comune = TransmissionComune{QString::fromUtf8(row.comuneNome), QString::fromUtf8(row.comuneProv)};
        else
            m_applicant.comune.reset();
    }
    // The text record is built from the same progressivo and the same count of earlier records as
    // the written line.
    m_record = DetailRecord(row.found ? &m_applicant : nullptr, m_request, m_progressivo, m_written, nullptr);
    m_decoded = true;
}

const TransmissionApplicant *TransmissionDetailRow::applicant() const
{
    // Decoding happens at most once per row; ForEachTransmissionDetail clears m_decoded each time
    // it moves to a new row.
    if (!m_decoded)
        decode();
    return m_row->found ? &m_applicant : nullptr;
}

const TransmissionRequest &TransmissionDetailRow::request() const
{
    if (!m_decoded)
        decode();
    return m_request;
}

const QString &TransmissionDetailRow::record() const
{
    if (!m_decoded)
        decode();
    return m_record;
}

bool ForEachTransmissionDetail(Database &db, qint64 denuncia, int progressivo,
                               const std::function<bool(const TransmissionDetailRow &)> &visit, qint64 requests)
{
    // One stream: the request, its applicant and the applicant's municipality.
    TransmissionDetailRow out;
    out.m_progressivo = progressivo;
    QByteArray line;
    // Room for one record plus CR LF, so building a plain line does not grow the buffer.
    line.reserve(TransmissionLayout::RecordLength + 2);
    int written = 0;
    bool completed = true;
    CommunicationQueries::forEachTransmissionRow(
        db, denuncia,
        [&](const CommunicationQueries::TransmissionRow &row) {
            ++out.number;
            out.m_row = &row;
            // The count of records built before this row, so the first built record gets 0.
            out.m_written = written;
            out.m_decoded = false;
            out.problem.clear();
            const DetailLine built = StoredDetailLine(row, progressivo, written, line, &out.problem);
            out.line = line;
            // A NoApplicant row does not advance the count. For example, if rows 1 and 3 are built
            // and row 2 is not, row 3 gets written = 1.
            if (built != DetailLine::NoApplicant)
                ++written;
            if (!visit(out)) {
                completed = false;
                return false;
            }
            return true;
        },
        requests);
    return completed;
}

QString requestLabel(const TransmissionDetailRow &row)
{
    // applicant() is dereferenced unchecked, so the caller must pass a row whose applicant was
    // found.
    const TransmissionApplicant &a = *row.applicant();
    // Tipo "A" is named by its denominazione, others by cognome and nome; the outer trim drops the
    // space when one of the two is empty.
    const QString name = a.tipo == QLatin1String("A") ? a.denominazione.trimmed()
                                                      : (a.cognome.trimmed() + QLatin1Char(' ') + a.nome.trimmed()).trimmed();
    const QString numero = row.request().numero.trimmed();
    return QStringLiteral("Richiesta %1di %2")
        .arg(numero.isEmpty() ? QStringLiteral("senza numero ") : QStringLiteral("n. %1 ").arg(numero), name);
}

QString recordCharacterProblem(const TransmissionDetailRow &row)
{
    namespace L = TransmissionLayout;
    const QString &record = row.record();
    if (record.isEmpty() || !row.applicant())
        return QString();
    // Each field is sliced from the record at its 1-based start; fields of width 0 are skipped.
    const L::DetailFields &r = row.applicant()->tipo == QLatin1String("A") ? L::Company : L::Person;
    for (const L::Field *f :
         {&r.codiceFiscale, &r.cognome, &r.nome, &r.sesso, &r.denominazione, &r.comune, &r.provincia, &r.codice, &r.numero}) {
        if (f->width == 0)
            continue;
        const QString problem = Windows1252::lineCharacterProblem(QStringView(record).sliced(f->start - 1, f->width));
        if (!problem.isEmpty())
            return QStringLiteral("%1, %2: %3").arg(requestLabel(row), QString::fromLatin1(f->name).toLower(), problem);
    }
    // After the named fields, the whole record is checked, so a character outside them is still
    // reported, without a field name.
    const QString problem = Windows1252::lineCharacterProblem(record);
    return problem.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(requestLabel(row), problem);
}
