#pragma once

#include "communications/TransmissionCheck.h"

#include <memory>

class Database;
class QCryptographicHash;
class QFile;

// The check of a transmission file on disk, against the reference lists of the program's database.

// The municipalities and provision codes of the open database, and the public body's codice fiscale
// of the settings.
std::unique_ptr<TransmissionReference> LoadTransmissionReference(Database &db);

struct TransmissionFileCheckResult
{
    bool readable = false; // false: the file could not be opened or read; `failure` says why, nothing else is set
    QString failure;       // "Impossibile leggere il file "…"." or ""…" non è un file."
    qint64 size = 0;       // bytes read
    qint64 records = 0;
    qint64 details = 0;
    qint64 errors = 0;
    qint64 warnings = 0;
    QByteArray header; // the header record, when there is one
};

// Reads the file in pieces, so a file of any size is checked in bounded memory. Only a regular file is
// read: a device or a pipe could never end or block for good. `digest`, when given, is fed every byte read.
TransmissionFileCheckResult CheckTransmissionFile(const QString &path, const TransmissionReference &reference,
                                                  const TransmissionCheck::ProblemSink &problems,
                                                  const TransmissionCheck::RecordSink &records = {}, QCryptographicHash *digest = nullptr);

// Opens a transmission file to read, a regular file only; false, with *failure set to the message, when
// it cannot be.
bool OpenTransmissionFile(QFile &file, QString *failure);

// A path as the messages show it: native separators, control characters escaped.
QString TransmissionPathLabel(const QString &path);

// One problem as the lists print it: "PERCORSO:RIGA:COL1-COL2: errore: testo", control characters escaped.
QString TransmissionProblemLine(const QString &path, const TransmissionProblem &problem);

// "12 record, 1 errore, 3 avvisi"
QString TransmissionCheckSummary(const TransmissionFileCheckResult &result);
