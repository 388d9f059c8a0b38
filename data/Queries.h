#pragma once

#include "data/PagedQueryModel.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class Connection;
class Database;
class ReportData;

// Named reads of the data module, grouped by the subsystem that asks: the other folders pass plain
// values and get plain values back, and never write SQL themselves.

// A paged listing for PagedQueryModel::setListing: its columns (the key first), its segments, and its
// number of rows when known cheaply (-1: counted over the segments).
struct PagedListing
{
    QStringList select;
    QList<PagedSegment> segments;
    int total = -1;
};

namespace CommunicationQueries {
// The highest PROGRESSIVO of the year's communications; 0 when the year has none.
int lastProgressivo(Database &db, int anno);
// How many communications of the year are open (STATO "A").
qint64 openCount(Database &db, int anno);
// How many requests the communication holds.
qint64 requestCount(Database &db, qint64 denuncia);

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
// The same on the database's connection, for the picker that still holds only that.
QList<CopyDestination> copyDestinations(Connection &connection, int anno, qint64 excluded);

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
// The communication's requests by key, streamed; stops when `visit` returns false.
void forEachTransmissionRow(Database &db, qint64 denuncia, const std::function<bool(const TransmissionRow &)> &visit);
} // namespace CommunicationQueries

namespace ApplicantQueries {
// The whole register for its grid: key, PERS_CF, PERS_COGNOME, PERS_NOME, DENOMINAZIONE; the applicants
// without a code first by key, then the others by code and key.
PagedListing registerByCode();

// The surname, one blank and the name of a natural person; the denomination of any other, over
// RICHIEDENTI aliased R. Never NULL, so that it can order a listing page by page. The index
// RICHIEDENTI_NOME_IDX is built on this very expression (without the alias): keep the two the same.
QString nameExpression();
// The whole register for the picker: key, PERS_CF and the name above, by name and key.
PagedListing registerByName();
// How many requests name the applicant.
qint64 requestCount(Database &db, qint64 richiedente);

// A natural person's data as stored: UTF-8 texts, the date "YYYY-MM-DD" or empty, the birth
// municipality's code. Valid only during the call that receives it.
struct PersonCf
{
    QByteArrayView cognome, nome, sesso, dnascita, cf, belfiore;
};
// Every natural person with a birth municipality in COMUNI, streamed in the database's order.
void forEachPersonCf(Database &db, const std::function<void(const PersonCf &)> &visit);
} // namespace ApplicantQueries

namespace ReferenceQueries {
struct Comune
{
    qint64 id = 0;
    QString nome;
    QString prov;
    QString codice;
};
// Every municipality, by name, province and key.
QList<Comune> comuniByName(Database &db);
// The municipality's cadastral code; none when it is unknown or has no code.
std::optional<QString> comuneCode(Database &db, qint64 id);
// The municipality's code and province as stored (null when empty); none when it is unknown.
struct Sigla
{
    QVariant codice;
    QVariant prov;
};
std::optional<Sigla> sigla(Database &db, qint64 id);

struct Provvedimento
{
    QString codice;
    QString descrizione;
};
// The provisions that have a code, in the order of the list.
QList<Provvedimento> provvedimenti(Database &db);
} // namespace ReferenceQueries

namespace PrintoutQueries {
// The rows of the printout "denuncia": the communication's requests by key, with their applicants'
// lookups; a column whose table is not open reads as empty.
ReportData communicationRows(Database &db, qint64 denuncia);
// The rows of the printout "richiedenti": the whole register by key, with its municipalities.
ReportData richiedentiRows(Database &db);
} // namespace PrintoutQueries
