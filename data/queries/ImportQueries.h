#pragma once

#include "data/queries/TableInserter.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class Database;
class Statement;

// Reads and writes of the import of transmission files: communications, their requests and the
// applicants they name, all with bound values.
namespace ImportQueries {

// An applicant of the register with the texts a transmission file carries: UTF-8 as stored, the birth
// date "YYYY-MM-DD" or empty, the municipality (birth for "P", seat otherwise) when it is found.
struct RegisterApplicant
{
    qint64 id = 0;
    QString tipo, cf, cognome, nome, sesso, dnascita, denominazione;
    bool comune = false;
    QString comuneNome, comuneProv;
};

// The first applicant (lowest key) holding a code; one prepared statement for many look-ups.
class ApplicantByCode
{
public:
    explicit ApplicantByCode(Database &db);
    ~ApplicantByCode();
    std::optional<RegisterApplicant> find(const QString &cf);

private:
    std::unique_ptr<Statement> m_select;
};

// The key of the communication of that year and number; none when there is none.
std::optional<qint64> communicationId(Database &db, int anno, int progressivo);

// Communications written straight into DENUNCE.
class CommunicationInserter : private TableInserter
{
public:
    explicit CommunicationInserter(Database &db);
    qint64 insert(int anno, int progressivo, const QString &descrizione, const QString &dataCreazione, const QString &stato,
                  const QString &nomeFile);
};

// Requests written straight into RICHIESTE (NUM_TRASM 1, PADRE 0); a null value writes NULL.
class RequestInserter : private TableInserter
{
public:
    struct Row
    {
        qint64 richiedente = 0;
        QVariant dataInizio, dataFine, dataCreazione; // "YYYY-MM-DD" or null
        qint64 denuncia = 0;
        QVariant codice, numero;
    };
    explicit RequestInserter(Database &db);
    void insert(const Row &row);
};

} // namespace ImportQueries
