#pragma once

#include "data/PagedQueryModel.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class Database;
class ReportData;
class Statement;

// Named reads of the data module, grouped by the subsystem that asks: the other folders pass plain
// values and get plain values back, and never write SQL themselves.

// Rows written straight into a table, past its cursor (the synthetic register): one prepared insert
// for many rows, each value bound as given (a null QVariant writes NULL). The caller holds the
// transaction.
class TableInserter
{
public:
    ~TableInserter();
    TableInserter(const TableInserter &) = delete;
    TableInserter &operator=(const TableInserter &) = delete;

protected:
    TableInserter(Database &db, const QString &insert);
    // The new row's key. The values are bound straight from the caller's list: nothing is allocated
    // per row.
    qint64 insertValues(std::initializer_list<QVariant> values);

private:
    Database &m_db;
    std::unique_ptr<Statement> m_insert;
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
    explicit RequestInserter(Database &db);
    void insert(const Row &row);
};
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

// The search of the register by the boxes "Cognome / Denominazione" and "Codice Fiscale / P.IVA": the
// applicants whose surname or denomination and code start with the typed texts (both when both are
// given), by name and key: key, PERS_CF and the name. The texts are used untrimmed, followed by "%":
// the user's % and _ keep their meaning; the match is case-sensitive on the program's connection.
// A name prefix alone walks the name index from the prefix on when nameOrderFollowsPrefix() allows
// it (counted through the prefix indexes); otherwise the prefix indexes find the rows and only those
// are sorted.
PagedListing search(Database &db, const QString &nameBox, const QString &codeBox);

// The condition of that search over RICHIEDENTI aliased R, with its values.
struct SearchCondition
{
    QString where;
    QVariantList params;
};
SearchCondition searchCondition(const QString &nameBox, const QString &codeBox);

// The part of a typed prefix before its first wildcard, and the least text above every text that
// starts with it ("" when there is no such part).
QString literalPrefix(const QString &box);
QString prefixEnd(const QString &literal);

// Applicants holding a field of the other kind: a natural person with a denomination, or another
// with a surname. The dialogs never write them; the index RICHIEDENTI_MISTI_IDX holds exactly these
// rows (same text).
QString mixedCondition();
// True when a surname or denomination found by prefix always has a name starting with that prefix,
// so that a search can walk the name index from the prefix on: the indexes exist and no applicant is
// mixed.
bool nameOrderFollowsPrefix(Database &db);

// A natural person's data as stored: UTF-8 texts, the date "YYYY-MM-DD" or empty, the birth
// municipality's code. Valid only during the call that receives it.
struct PersonCf
{
    QByteArrayView cognome, nome, sesso, dnascita, cf, belfiore;
};
// Every natural person with a birth municipality in COMUNI, streamed in the database's order.
void forEachPersonCf(Database &db, const std::function<void(const PersonCf &)> &visit);

// Applicants written straight into RICHIEDENTI.
class ApplicantInserter : private TableInserter
{
public:
    struct Row
    {
        QVariant tipo, cf, cognome, nome, sesso, dnascita, idComune, denominazione, idComuneSede, belfiore, prov,
            provSede;
    };
    explicit ApplicantInserter(Database &db);
    // The new applicant's key.
    qint64 insert(const Row &row);
};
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

// Every municipality's key, code and province, in the table's own order.
struct ComuneCode
{
    qint64 id = 0;
    QString codice;
    QString prov;
};
QList<ComuneCode> comuneCodes(Database &db);
// Every provision's code (empty for one without), by code.
QStringList provvedimentoCodes(Database &db);
} // namespace ReferenceQueries

namespace IndexQueries {
// The indexes of an attached table file, as they were before dropIndexes took them away.
struct Dropped
{
    QString table;
    QString create; // the CREATE statement, qualified with the table's schema
};
// Drops the indexes of the attached tables (many rows then enter faster into the bare tables).
QList<Dropped> dropIndexes(Database &db, const QStringList &tables);
// Builds the dropped indexes again, sorted.
void restoreIndexes(Database &db, const QList<Dropped> &dropped);
} // namespace IndexQueries

namespace PrintoutQueries {
// The rows of the printout "denuncia": the communication's requests by key, with their applicants'
// lookups; a column whose table is not open reads as empty.
ReportData communicationRows(Database &db, qint64 denuncia);
// The rows of the printout "richiedenti": the whole register by key, with its municipalities.
ReportData richiedentiRows(Database &db);
} // namespace PrintoutQueries
