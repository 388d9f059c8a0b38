#include "data/queries/CommunicationQueries.h"

#include "base/Ui.h"
#include "data/Database.h"
#include "data/Dialect.h"
#include "data/Schema.h"

#include <QDate>
#include <QDir>
#include <QPair>

namespace CommunicationQueries {

QString transmissionsFolder(Database &db)
{
    return QDir::cleanPath(QDir(db.folder()).absoluteFilePath(QStringLiteral("../Trasmissioni")));
}

int lastProgressivo(Database &db, int anno)
{
    const QVariant max = db.connection().scalar(QStringLiteral("select MAX(PROGRESSIVO) from DENUNCE WHERE (ANNO = :anno)"), {anno});
    return max.isNull() ? 0 : max.toInt();
}

qint64 firstRequest(Database &db, qint64 denuncia)
{
    return db.connection().scalar(QStringLiteral("SELECT MIN(ID_RICHIESTA) FROM RICHIESTE WHERE ID_DENUNCIA = ?"), {denuncia}).toLongLong();
}

qint64 requestApplicant(Database &db, qint64 richiesta)
{
    return db.connection().scalar(QStringLiteral("SELECT ID_RICHIEDENTE FROM RICHIESTE WHERE ID_RICHIESTA = ?"), {richiesta}).toLongLong();
}

qint64 openCount(Database &db, int anno)
{
    return db.connection().scalar(QStringLiteral("SELECT count(*) FROM DENUNCE WHERE ANNO = ? AND STATO = 'A'"), {anno}).toLongLong();
}

qint64 requestCount(Database &db, qint64 denuncia)
{
    return db.connection().scalar(QStringLiteral("SELECT count(*) FROM RICHIESTE WHERE ID_DENUNCIA = ?"), {denuncia}).toLongLong();
}

QList<Communication> listAfter(Database &db, qint64 after, int limit)
{
    QList<Communication> out;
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
    l.select = QStringList{QStringLiteral("R.ID_RICHIESTA"), QStringLiteral("R.CODICE"),    QStringLiteral("R.NUMERO"),
                           QStringLiteral("P.PERS_COGNOME"), QStringLiteral("P.PERS_NOME"), QStringLiteral("P.DENOMINAZIONE")};
    const QString key = QStringLiteral("R.ID_RICHIESTA");
    l.total = int(requestCount(db, denuncia));
    const QString joined = QStringLiteral("RICHIESTE R LEFT JOIN RICHIEDENTI P ON P.ID_RICHIEDENTE = R.ID_RICHIEDENTE");
    if (l.total <= fewRows) {
        // Few rows: sorting them is cheaper than walking every surname of the register.
        l.segments = {PagedSegment{
            joined, QStringLiteral("R.ID_DENUNCIA = ?"), {denuncia}, {QStringLiteral("COALESCE(P.PERS_COGNOME, '')"), key}, true, key}};
    } else {
        // Many rows: walk the surnames down their index and pick this communication's requests.
        PagedSegment named{QStringLiteral("RICHIEDENTI P %1 RICHIESTE R ON R.ID_RICHIEDENTE = P.ID_RICHIEDENTE")
                               .arg(Dialect::joinInOrder(db.connection())),
                           QStringLiteral("R.ID_DENUNCIA = ? AND P.PERS_COGNOME > ''"),
                           {denuncia},
                           {QStringLiteral("P.PERS_COGNOME"), QStringLiteral("P.ID_RICHIEDENTE"), key},
                           true,
                           key,
                           false};
        PagedSegment unnamed{joined, QStringLiteral("R.ID_DENUNCIA = ? AND COALESCE(P.PERS_COGNOME, '') = ''"), {denuncia}, {key}, true,
                             key};
        l.segments = {named, unnamed};
    }
    return l;
}

QList<CopyDestination> copyDestinations(Database &db, int anno, qint64 excluded)
{
    Statement q(db.connection(), QStringLiteral("select ID_DENUNCIA,ANNO,DESCRIZIONE,PROGRESSIVO from DENUNCE\n"
                                                "where (ANNO = :anno) and (ID_DENUNCIA <> :id)\n"
                                                "order by PROGRESSIVO"));
    q.bind(QStringLiteral(":anno"), anno);
    q.bind(QStringLiteral(":id"), excluded);
    QList<CopyDestination> out;
    while (q.step())
        out.append({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toInt()});
    return out;
}

namespace {

// The join reads the applicants in the requests' order, not the file's: with the default page cache a
// large register's pages are read from the file again and again. For the walk each table keeps what it
// has read, up to a bound, and gives the memory back after it.
class LargerCache
{
public:
    explicit LargerCache(Connection &c) : m_c(c)
    {
        // The server keeps its own cache; there a failed statement would also abort the transaction.
        if (m_c.onServer())
            return;
        // Only speed is at stake: a table the pragma does not reach keeps its cache.
        for (const char *table : Tables) {
            try {
                const QString name = QLatin1String(table);
                const qint64 previous = m_c.scalar(QStringLiteral("PRAGMA %1.cache_size").arg(name)).toLongLong();
                m_c.exec(QStringLiteral("PRAGMA %1.cache_size = %2").arg(name).arg(-WalkCacheKiB));
                m_previous.append({name, previous});
            } catch (const DataError &) {
            }
        }
    }
    ~LargerCache()
    {
        for (const auto &[name, previous] : std::as_const(m_previous)) {
            try {
                m_c.exec(QStringLiteral("PRAGMA %1.cache_size = %2").arg(name).arg(previous));
            } catch (const DataError &) {
                // Only memory is at stake: the connection goes on with the larger cache.
            }
        }
    }
    LargerCache(const LargerCache &) = delete;
    LargerCache &operator=(const LargerCache &) = delete;

private:
    static constexpr const char *Tables[] = {"RICHIESTE", "RICHIEDENTI", "COMUNI"};
    static constexpr qint64 WalkCacheKiB = 64 * 1024;
    Connection &m_c;
    QList<QPair<QString, qint64>> m_previous;
};

} // namespace

void forEachTransmissionRow(Database &db, qint64 denuncia, const std::function<bool(const TransmissionRow &)> &visit)
{
    LargerCache cache(db.connection());
    Statement q(db.connection(),
                QStringLiteral("SELECT Q.CODICE, Q.NUMERO, Q.DATA_INIZIO, Q.DATA_FINE, "
                               "R.ID_RICHIEDENTE, R.TIPO_RICHIEDENTE, R.PERS_CF, R.PERS_COGNOME, R.PERS_NOME, R.PERS_SESSO, "
                               "R.PERS_DNASCITA, R.DENOMINAZIONE, C.ID, C.NOME, C.PROV "
                               "FROM RICHIESTE Q "
                               "LEFT JOIN RICHIEDENTI R ON R.ID_RICHIEDENTE = Q.ID_RICHIEDENTE "
                               "LEFT JOIN COMUNI C ON C.ID = CASE WHEN R.TIPO_RICHIEDENTE = 'A' THEN R.ID_COMUNE_SEDE "
                               "ELSE R.ID_COMUNE END "
                               "WHERE Q.ID_DENUNCIA = ? "
                               "ORDER BY Q.ID_RICHIESTA"));
    q.bind(1, denuncia);
    TransmissionRow row;
    while (q.step()) {
        row.codice = q.utf8(0);
        row.numero = q.utf8(1);
        row.dataInizio = q.utf8(2);
        row.dataFine = q.utf8(3);
        row.found = !q.isNull(4);
        if (row.found) {
            row.tipo = q.utf8(5);
            row.cf = q.utf8(6);
            row.cognome = q.utf8(7);
            row.nome = q.utf8(8);
            row.sesso = q.utf8(9);
            row.dnascita = q.utf8(10);
            row.denominazione = q.utf8(11);
            row.comune = !q.isNull(12);
            if (row.comune) {
                row.comuneNome = q.utf8(13);
                row.comuneProv = q.utf8(14);
            }
        }
        if (!visit(row))
            return;
    }
}

RequestInserter::RequestInserter(Database &db, InsertMode mode)
    : TableInserter(db,
                    QStringLiteral("INSERT INTO RICHIESTE (ID_RICHIEDENTE, DATA_INIZIO, DATA_FINE, DATA_CREAZIONE, "
                                   "NUM_TRASM, ID_DENUNCIA, CODICE, NUMERO, PADRE) VALUES (?,?,?,?,1,?,?,?,0)"),
                    mode)
{
}

void RequestInserter::insert(const Row &row)
{
    insertValues({row.richiedente, row.dataInizio, row.dataFine, row.dataCreazione, row.denuncia, row.codice, row.numero});
}

} // namespace CommunicationQueries
