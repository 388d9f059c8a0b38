/*
 * Runs the data module's fixed SQL reads on Database::connection() and turns each result into
 * plain values. Single numbers come through scalar, lists come from stepping a Statement and
 * copying each row, and the applicant register is streamed to a callback. Parameters are always
 * bound, never pasted into the SQL text. requestsBySurname fetches no rows itself: it uses
 * requestCount to pick the shape of a PagedListing that the paged model runs later.
 */
#include "data/Queries.h"

#include "data/Database.h"

namespace CommunicationQueries {

int lastProgressivo(Database &db, int anno)
{
    const QVariant max =
        db.connection().scalar(QStringLiteral("select MAX(PROGRESSIVO) from DENUNCE WHERE (ANNO = :anno)"), {anno});
    // MAX over no rows yields NULL, so a year with no communications reads as 0 and its next
    // number is 1.
    return max.isNull() ? 0 : max.toInt();
}

qint64 openCount(Database &db, int anno)
{
    return db.connection()
        .scalar(QStringLiteral("SELECT count(*) FROM DENUNCE WHERE ANNO = ? AND STATO = 'A'"), {anno})
        .toLongLong();
}

qint64 requestCount(Database &db, qint64 denuncia)
{
    return db.connection().scalar(QStringLiteral("SELECT count(*) FROM RICHIESTE WHERE ID_DENUNCIA = ?"), {denuncia}).toLongLong();
}

QList<Communication> listAfter(Database &db, qint64 after, int limit)
{
    QList<Communication> out;
    // Keyset paging: `after` is exclusive, so passing a page's last ID fetches the next page. With
    // after 0 and limit 50 the call returns at most 50 IDs above 0, in ascending order.
    Statement s(db.connection(), QStringLiteral("SELECT ID_DENUNCIA, ANNO, DESCRIZIONE, STATO FROM DENUNCE WHERE ID_DENUNCIA > ? "
                                                "ORDER BY ID_DENUNCIA LIMIT ?"));
    s.bind(1, after).bind(2, limit);
    while (s.step())
        out.append({s.value(0).toLongLong(), s.value(1).toInt(), s.value(2).toString(), s.value(3).toString()});
    return out;
}

Listing requestsBySurname(Database &db, qint64 denuncia, int fewRows)
{
    Listing l;
    l.select = QStringList{QStringLiteral("R.ID_RICHIESTA"), QStringLiteral("R.CODICE"), QStringLiteral("R.NUMERO"),
                           QStringLiteral("P.PERS_COGNOME"), QStringLiteral("P.PERS_NOME"), QStringLiteral("P.DENOMINAZIONE")};
    const QString key = QStringLiteral("R.ID_RICHIESTA");
    // The count decides the plan. With fewRows 200, a communication of 150 requests gets the
    // single sorted segment, and one of 5000 gets the two segments below.
    l.total = int(requestCount(db, denuncia));
    const QString joined = QStringLiteral("RICHIESTE R LEFT JOIN RICHIEDENTI P ON P.ID_RICHIEDENTE = R.ID_RICHIEDENTE");
    // In the second branch, SQLite keeps the left table of a CROSS JOIN as the outer loop, so
    // RICHIEDENTI is walked in surname order.
    if (l.total <= fewRows) {
        // Few rows: sorting them is cheaper than walking every surname of the register.
        l.segments = {PagedSegment{joined, QStringLiteral("R.ID_DENUNCIA = ?"), {denuncia},
                                   {QStringLiteral("COALESCE(P.PERS_COGNOME, '')"), key}, true, key}};
    } else {
        // Many rows: walk the surnames down their index and pick this communication's requests.
        PagedSegment named{QStringLiteral("RICHIEDENTI P CROSS JOIN RICHIESTE R ON R.ID_RICHIEDENTE = P.ID_RICHIEDENTE"),
                           QStringLiteral("R.ID_DENUNCIA = ? AND P.PERS_COGNOME > ''"),
                           {denuncia},
                           {QStringLiteral("P.PERS_COGNOME"), QStringLiteral("P.ID_RICHIEDENTE"), key},
                           true,
                           key,
                           false};
        // The named segment's > '' test leaves out requests with no applicant, or with a NULL or
        // empty surname. This segment catches them, ordered by key alone.
        PagedSegment unnamed{joined, QStringLiteral("R.ID_DENUNCIA = ? AND COALESCE(P.PERS_COGNOME, '') = ''"),
                             {denuncia}, {key}, true, key};
        // Listing the unnamed segment second puts those requests after every named one.
        l.segments = {named, unnamed};
    }
    return l;
}

} // namespace CommunicationQueries

namespace ApplicantQueries {

qint64 requestCount(Database &db, qint64 richiedente)
{
    return db.connection()
        .scalar(QStringLiteral("Select COUNT(ID_RICHIEDENTE) From RICHIESTE Where (ID_RICHIEDENTE=?)"), {richiedente})
        .toLongLong();
}

void forEachPersonCf(Database &db, const std::function<void(const PersonCf &)> &visit)
{
    Statement q(db.connection(), QStringLiteral("SELECT R.PERS_COGNOME, R.PERS_NOME, R.PERS_SESSO, R.PERS_DNASCITA, "
                                                "R.PERS_CF, C.CODICE "
                                                "FROM RICHIEDENTI R JOIN COMUNI C ON (R.ID_COMUNE = C.ID) "
                                                "WHERE (R.TIPO_RICHIEDENTE = 'P')"));
    // The inner join with COMUNI drops persons whose ID_COMUNE matches no municipality. Each row's
    // views are handed to visit before the next step.
    while (q.step())
        visit({q.utf8(0), q.utf8(1), q.utf8(2), q.utf8(3), q.utf8(4), q.utf8(5)});
}

} // namespace ApplicantQueries

namespace ReferenceQueries {

QList<Comune> comuniByName(Database &db)
{
    QList<Comune> out;
    // ID breaks ties between entries with the same name and province, so repeated calls return the
    // same order.
    Statement s(db.connection(), QStringLiteral("SELECT ID, NOME, PROV, CODICE FROM COMUNI ORDER BY NOME, PROV, ID"));
    while (s.step())
        out.append({s.value(0).toLongLong(), s.value(1).toString(), s.value(2).toString(), s.value(3).toString()});
    return out;
}

std::optional<QString> comuneCode(Database &db, qint64 id)
{
    const QVariant codice = db.connection().scalar(QStringLiteral("SELECT CODICE FROM COMUNI WHERE ID = ?"), {id});
    // Only an invalid variant gives none. Any other value, a null one included, is returned
    // through toString.
    if (!codice.isValid())
        return std::nullopt;
    return codice.toString();
}

std::optional<Sigla> sigla(Database &db, qint64 id)
{
    Statement s(db.connection(), QStringLiteral("SELECT CODICE, PROV FROM COMUNI WHERE ID = ?"));
    s.bind(1, id);
    // No row means an unknown ID. The values stay QVariants so that a NULL column remains distinct
    // from an empty text.
    if (!s.step())
        return std::nullopt;
    return Sigla{s.value(0), s.value(1)};
}

QList<Provvedimento> provvedimenti(Database &db)
{
    QList<Provvedimento> out;
    // rowid follows the order in which the rows were inserted.
    Statement s(db.connection(),
                QStringLiteral("SELECT CODICE, DESCRIZIONE FROM PROVVEDIMENTI WHERE CODICE IS NOT NULL ORDER BY rowid"));
    while (s.step())
        out.append({s.value(0).toString(), s.value(1).toString()});
    return out;
}

} // namespace ReferenceQueries
