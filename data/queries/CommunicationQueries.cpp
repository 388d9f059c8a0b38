#include "data/queries/CommunicationQueries.h"

#include "base/Ui.h"
#include "data/Database.h"
#include "data/Dialect.h"
#include "data/Schema.h"
#include "data/queries/ApplicantQueries.h"
#include "data/queries/MunicipalityColumns.h"

#include <QDate>
#include <QDir>
#include <QPair>

#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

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

void lockYear(Database &db, int anno)
{
    if (!db.onServer())
        return;
    // A lock of the program's own (its first number says whose): released by the commit, the rollback or
    // a connection gone; waited for no longer than the connection's lock_timeout.
    constexpr int NumberingLock = 0x54415256; // "TARV"
    db.connection().exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1, %2)").arg(NumberingLock).arg(anno));
}

qint64 firstRequest(Database &db, qint64 denuncia)
{
    return db.connection().scalar(QStringLiteral("SELECT MIN(ID_RICHIESTA) FROM RICHIESTE WHERE ID_DENUNCIA = ?"), {denuncia}).toLongLong();
}

bool hasRequest(Database &db, qint64 denuncia, qint64 richiesta)
{
    return db.connection()
               .scalar(QStringLiteral("SELECT count(*) FROM RICHIESTE WHERE ID_RICHIESTA = ? AND ID_DENUNCIA = ?"), {richiesta, denuncia})
               .toLongLong()
           > 0;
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

namespace {

const QString ApplicantColumns = QStringLiteral(
    "R.ID_RICHIEDENTE, R.TIPO_RICHIEDENTE, R.PERS_CF, R.PERS_COGNOME, R.PERS_NOME, R.PERS_SESSO, R.PERS_DNASCITA, R.DENOMINAZIONE, "
    "CASE WHEN R.TIPO_RICHIEDENTE = 'A' THEN R.ID_COMUNE_SEDE ELSE R.ID_COMUNE END");

// The applicant's columns of a row, from `first` on (in ApplicantColumns' order), into `row`.
void readApplicant(const Statement &q, int first, const MunicipalityColumns &comuni, TransmissionRow &row)
{
    row.tipo = q.utf8(first + 1);
    row.cf = q.utf8(first + 2);
    row.cognome = q.utf8(first + 3);
    row.nome = q.utf8(first + 4);
    row.sesso = q.utf8(first + 5);
    row.dnascita = q.utf8(first + 6);
    row.denominazione = q.utf8(first + 7);
    qint64 comune = 0;
    QByteArrayView place[2];
    row.comune = wholeNumber(q.utf8(first + 8), &comune) && comuni.find(comune, place);
    if (row.comune) {
        row.comuneNome = place[0];
        row.comuneProv = place[1];
    }
}

// Every applicant of the register in memory, by key, read in one pass along the table. A communication
// that names a good part of the register is written faster this way than through the join, which looks
// each request's applicant up in the table's tree: a look into memory that mostly misses the processor's
// caches, each time.
class HeldApplicants
{
public:
    // Whether holding them is worth it for `requests` requests.
    static bool worthIt(Database &db, qint64 requests)
    {
        if (db.onServer())
            return false; // the server joins on its side, and only the rows needed travel
        const qint64 highest = ApplicantQueries::highestApplicantKey(db);
        // Reading an applicant along the table costs about a third of looking one up.
        return highest > 0 && highest <= 3 * requests && highest <= MaxKey;
    }

    // False, with nothing held, when the keys do not suit an array.
    bool read(Database &db, const MunicipalityColumns &comuni)
    {
        const qint64 highest = ApplicantQueries::highestApplicantKey(db);
        if (highest <= 0 || highest > MaxKey)
            return false;
        m_at.assign(size_t(highest) + 1, 0);
        m_bytes.reserve(size_t(highest) * 80);
        Statement q(db.connection(), QStringLiteral("SELECT %1 FROM RICHIEDENTI R").arg(ApplicantColumns));
        TransmissionRow row;
        while (q.step()) {
            qint64 key = 0;
            if (!wholeNumber(q.utf8(0), &key) || key <= 0 || key > highest) {
                m_at.clear();
                return false;
            }
            readApplicant(q, 0, comuni, row);
            m_at[size_t(key)] = quint32(m_bytes.size() + 1);
            append(row);
        }
        return true;
    }

    // Fills the applicant's fields of `row`; false when no applicant has that key.
    bool find(qint64 key, TransmissionRow &row) const
    {
        if (key <= 0 || quint64(key) >= m_at.size() || m_at[size_t(key)] == 0)
            return false;
        const char *p = m_bytes.data() + m_at[size_t(key)] - 1;
        row.comune = *p++ != 0;
        for (QByteArrayView *field : fields(row)) {
            quint32 n = 0;
            for (int shift = 0;; shift += 7) {
                const quint8 b = quint8(*p++);
                n |= quint32(b & 0x7F) << shift;
                if (b < 0x80)
                    break;
            }
            *field = QByteArrayView(p, n);
            p += n;
        }
        if (!row.comune)
            row.comuneNome = row.comuneProv = QByteArrayView();
        return true;
    }

private:
    static constexpr qint64 MaxKey = 1 << 21;

    static std::array<QByteArrayView *, 9> fields(TransmissionRow &row)
    {
        return {&row.tipo,          &row.cf,         &row.cognome,   &row.nome, &row.sesso, &row.dnascita,
                &row.denominazione, &row.comuneNome, &row.comuneProv};
    }
    // Whether the municipality was found, then each field: its length in 7-bit groups, its bytes.
    void append(TransmissionRow &row)
    {
        const std::array<QByteArrayView *, 9> all = fields(row);
        size_t size = 1;
        for (const QByteArrayView *field : all)
            size += 5 + size_t(field->size());
        const size_t at = m_bytes.size();
        m_bytes.resize(at + size);
        char *p = m_bytes.data() + at;
        *p++ = char(row.comune ? 1 : 0);
        for (const QByteArrayView *field : all) {
            quint32 n = quint32(field->size());
            while (n >= 0x80) {
                *p++ = char(0x80 | (n & 0x7F));
                n >>= 7;
            }
            *p++ = char(n);
            std::memcpy(p, field->data(), size_t(field->size()));
            p += field->size();
        }
        m_bytes.resize(size_t(p - m_bytes.data()));
    }

    std::string m_bytes;
    std::vector<quint32> m_at; // where each key's applicant begins in m_bytes, plus one; 0: none
};

} // namespace

void forEachTransmissionRow(Database &db, qint64 denuncia, const std::function<bool(const TransmissionRow &)> &visit, ApplicantReading how)
{
    LargerCache cache(db.connection());
    const MunicipalityColumns comuni(db, QStringLiteral("NOME, PROV"), 2);
    HeldApplicants held;
    const bool joined = how == ApplicantReading::Joined || !held.read(db, comuni);
    Statement q(db.connection(),
                QStringLiteral("SELECT Q.CODICE, Q.NUMERO, Q.DATA_INIZIO, Q.DATA_FINE, %1 FROM RICHIESTE Q %2"
                               "WHERE Q.ID_DENUNCIA = ? ORDER BY Q.ID_RICHIESTA")
                    .arg(joined ? ApplicantColumns : QStringLiteral("Q.ID_RICHIEDENTE"),
                         joined ? QStringLiteral("LEFT JOIN RICHIEDENTI R ON R.ID_RICHIEDENTE = Q.ID_RICHIEDENTE ") : QString()));
    q.bind(1, denuncia);
    TransmissionRow row;
    while (q.step()) {
        row.codice = q.utf8(0);
        row.numero = q.utf8(1);
        row.dataInizio = q.utf8(2);
        row.dataFine = q.utf8(3);
        if (joined) {
            row.found = !q.isNull(4);
            if (row.found)
                readApplicant(q, 4, comuni, row);
        } else {
            qint64 key = 0;
            row.found = wholeNumber(q.utf8(4), &key) && held.find(key, row);
        }
        if (!visit(row))
            return;
    }
}

void forEachTransmissionRow(Database &db, qint64 denuncia, const std::function<bool(const TransmissionRow &)> &visit, qint64 requests)
{
    if (requests < 0)
        requests = requestCount(db, denuncia);
    forEachTransmissionRow(db, denuncia, visit, HeldApplicants::worthIt(db, requests) ? ApplicantReading::Held : ApplicantReading::Joined);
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
