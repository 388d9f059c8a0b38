#pragma once

#include "data/PagedQueryModel.h"
#include "data/queries/TableInserter.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

class Database;

// Named reads and writes of the communications and their requests: the other folders pass plain
// values and get plain values back, and never write SQL themselves.

namespace CommunicationQueries {
// The highest PROGRESSIVO of the year's communications; 0 when the year has none.
int lastProgressivo(Database &db, int anno);
// Inside a transaction: holds off every other program's numbering of the year's communications until
// the transaction ends, so that what lastProgressivo and openCount say stays true until the commit.
// Nothing on the tables of dati/, which one program works on at a time.
void lockYear(Database &db, int anno);
// How many communications of the year are open (STATO "A").
qint64 openCount(Database &db, int anno);
// The program's Trasmissioni folder, beside the data folder (no trailing separator): the only place a
// file named by a communication's NOME_FILE is opened from.
QString transmissionsFolder(Database &db);
// How many requests the communication holds.
qint64 requestCount(Database &db, qint64 denuncia);
// The communication's first request by key; 0 when it has none.
qint64 firstRequest(Database &db, qint64 denuncia);
// Whether the request is (still) one of the communication's.
bool hasRequest(Database &db, qint64 denuncia, qint64 richiesta);
// The applicant a request refers to; 0 when the request or its reference is missing.
qint64 requestApplicant(Database &db, qint64 richiesta);

struct Communication
{
    qint64 id = 0;
    int anno = 0;
    QString descrizione;
    QString stato;
};
// Up to `limit` communications after the key `after`, by key.
QList<Communication> listAfter(Database &db, qint64 after, int limit);

// The requests of a communication with their applicants' names, by surname, as a paged listing:
// its columns (key, CODICE, NUMERO, PERS_COGNOME, PERS_NOME, DENOMINAZIONE) and its segments.
// Up to `fewRows` requests are sorted outright; more walk the surname index of the register.
using Listing = PagedListing;
Listing requestsBySurname(Database &db, qint64 denuncia, int fewRows);

// A communication that requests can be copied into.
struct CopyDestination
{
    qint64 id = 0; // ID_DENUNCIA
    int anno = 0;
    QString descrizione;
    int progressivo = 0;
};
// The communications of the year `anno` other than `excluded`, by number.
QList<CopyDestination> copyDestinations(Database &db, int anno, qint64 excluded);

// A request of a communication with its applicant and the applicant's municipality (the seat's for a
// legal person), as stored: UTF-8 texts, dates "YYYY-MM-DD". The applicant's fields are set only when
// `found`, the municipality's only when `comune`. Valid only during the call that receives it.
struct TransmissionRow
{
    QByteArrayView codice, numero, dataInizio, dataFine;
    bool found = false;
    QByteArrayView tipo, cf, cognome, nome, sesso, dnascita, denominazione;
    bool comune = false;
    QByteArrayView comuneNome, comuneProv;
};
// How the applicants are read: joined to each request, or all held in memory after one pass along
// their table (on keys that suit it; otherwise joined).
enum class ApplicantReading { Joined, Held };
// The communication's requests by key, streamed; stops when `visit` returns false. `requests`, when
// known (otherwise counted), says how the applicants are best read.
void forEachTransmissionRow(Database &db, qint64 denuncia, const std::function<bool(const TransmissionRow &)> &visit, qint64 requests = -1);
void forEachTransmissionRow(Database &db, qint64 denuncia, const std::function<bool(const TransmissionRow &)> &visit, ApplicantReading how);

// Requests written straight into RICHIESTE, with NUM_TRASM 1 and PADRE 0.
class RequestInserter : private TableInserter
{
public:
    struct Row
    {
        qint64 richiedente = 0;
        QString dataInizio, dataFine, dataCreazione; // "YYYY-MM-DD"
        qint64 denuncia = 0;
        QString codice, numero;
    };
    explicit RequestInserter(Database &db, InsertMode mode = InsertMode::OneByOne);
    void insert(const Row &row);
};
} // namespace CommunicationQueries
