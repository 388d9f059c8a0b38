/*
 * Looks up applicants by tax code, finds a communication by year and number, and writes
 * communications and requests for the import of transmission files. ApplicantByCode prepares its
 * select once and rebinds it for each look-up. The two inserters each reuse one prepared INSERT
 * through TableInserter, which returns the key of the row just written.
 */
#include "data/queries/ImportQueries.h"

#include "data/Database.h"

namespace ImportQueries {

ApplicantByCode::ApplicantByCode(Database &db)
    : m_select(
        std::make_unique<Statement>(db.connection(),
                                    QStringLiteral("SELECT R.ID_RICHIEDENTE, R.TIPO_RICHIEDENTE, R.PERS_CF, R.PERS_COGNOME, R.PERS_NOME, "
                                                   "R.PERS_SESSO, R.PERS_DNASCITA, R.DENOMINAZIONE, C.ID, C.NOME, C.PROV "
                                                   "FROM RICHIEDENTI R "
                                                   "LEFT JOIN COMUNI C ON C.ID = CASE WHEN R.TIPO_RICHIEDENTE = 'A' THEN R.ID_COMUNE_SEDE "
                                                   "ELSE R.ID_COMUNE END "
                                                   "WHERE R.PERS_CF = ? ORDER BY R.ID_RICHIEDENTE LIMIT 1")))
{
}

ApplicantByCode::~ApplicantByCode() = default;

std::optional<RegisterApplicant> ApplicantByCode::find(const QString &cf)
{
    // The statement is reset before the bind and again after the read, so each call starts from a
    // fresh cursor and no row stays open between look-ups.
    m_select->reset();
    m_select->bind(1, cf);
    // Only the first row by key is read, so a code held by several applicants gives the one with
    // the lowest ID_RICHIEDENTE.
    if (!m_select->step())
        return std::nullopt;
    const Statement &s = *m_select;
    RegisterApplicant a;
    a.id = s.value(0).toLongLong();
    a.tipo = s.value(1).toString();
    a.cf = s.value(2).toString();
    a.cognome = s.value(3).toString();
    a.nome = s.value(4).toString();
    a.sesso = s.value(5).toString();
    a.dnascita = s.value(6).toString();
    a.denominazione = s.value(7).toString();
    // C.ID is NULL when the LEFT JOIN found no municipality: type "A" looks at the seat, any other
    // type at ID_COMUNE. The name and province then read as empty texts.
    a.comune = !s.isNull(8);
    a.comuneNome = s.value(9).toString();
    a.comuneProv = s.value(10).toString();
    m_select->reset();
    return a;
}

std::optional<qint64> communicationId(Database &db, int anno, int progressivo)
{
    const QVariant id = db.connection().scalar(
        QStringLiteral("SELECT ID_DENUNCIA FROM DENUNCE WHERE ANNO = ? AND PROGRESSIVO = ? ORDER BY ID_DENUNCIA LIMIT 1"),
        {anno, progressivo});
    // Either an invalid or a NULL value means no communication of that year and number; among
    // several, the ORDER BY makes the lowest key win.
    if (!id.isValid() || id.isNull())
        return std::nullopt;
    return id.toLongLong();
}

CommunicationInserter::CommunicationInserter(Database &db)
    : TableInserter(db, QStringLiteral("INSERT INTO DENUNCE (ANNO, PROGRESSIVO, DESCRIZIONE, DATA_CREAZIONE, STATO, "
                                       "NOME_FILE) VALUES (?,?,?,?,?,?)"))
{
}

qint64 CommunicationInserter::insert(int anno, int progressivo, const QString &descrizione, const QString &dataCreazione,
                                     const QString &stato, const QString &nomeFile)
{
    // An empty creation date is written as NULL, not as an empty text; the six values follow the
    // six placeholders in order.
    return insertValues({anno, progressivo, descrizione, dataCreazione.isEmpty() ? QVariant() : QVariant(dataCreazione), stato, nomeFile});
}

RequestInserter::RequestInserter(Database &db)
    : TableInserter(db, QStringLiteral("INSERT INTO RICHIESTE (ID_RICHIEDENTE, DATA_INIZIO, DATA_FINE, DATA_CREAZIONE, "
                                       "NUM_TRASM, ID_DENUNCIA, CODICE, NUMERO, PADRE) VALUES (?,?,?,?,1,?,?,?,0)"))
{
}

void RequestInserter::insert(const Row &row)
{
    // Seven values for seven placeholders, in column order; NUM_TRASM and PADRE are fixed in the
    // SQL text. The new key is dropped.
    insertValues({row.richiedente, row.dataInizio, row.dataFine, row.dataCreazione, row.denuncia, row.codice, row.numero});
}

} // namespace ImportQueries
