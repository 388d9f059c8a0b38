#pragma once

#include "communications/TransmissionCheck.h"

#include <memory>

class Database;

// The check of a transmission file on disk, against the reference lists of the program's database.

// The municipalities and provision codes of the open database.
std::unique_ptr<TransmissionReference> LoadTransmissionReference(Database &db);

struct TransmissionFileCheckResult
{
    bool readable = false; // false: the file could not be opened or read; nothing else is set
    qint64 records = 0;
    qint64 details = 0;
    qint64 errors = 0;
    qint64 warnings = 0;
    QByteArray header; // the header record, when there is one
};

// Reads the file in pieces, so a file of any size is checked in bounded memory.
TransmissionFileCheckResult CheckTransmissionFile(const QString &path, const TransmissionReference &reference,
                                                  const TransmissionCheck::ProblemSink &problems,
                                                  const TransmissionCheck::RecordSink &records = {});

// "12 record, 1 errore, 3 avvisi"
QString TransmissionCheckSummary(const TransmissionFileCheckResult &result);
