#pragma once

#include "communications/TransmissionFormat.h"

#include <functional>

class Database;

// The detail records of a stored communication, one request at a time: the one builder behind the
// writer, the check before writing, the comparison with a file already written and the import's
// comparison with a communication already in the register.
class TransmissionDetailRow
{
public:
    qint64 number = 0; // the request's place in the communication, from 1
    // The record as the file holds it: Windows-1252 bytes, CR LF at the end. Empty when the record
    // cannot be built (then `problem`) or holds a character the file cannot (see record()).
    QByteArrayView line;
    QString problem; // the writer's own message when the applicant block cannot be built

    // The request and its applicant as texts (null when the applicant is not in the register), and the
    // record as text, empty when it cannot be built: made only when asked for, as a message needs them.
    const TransmissionApplicant *applicant() const;
    const TransmissionRequest &request() const;
    const QString &record() const;

private:
    friend bool ForEachTransmissionDetail(Database &, qint64, int, const std::function<bool(const TransmissionDetailRow &)> &, qint64);
    void decode() const;

    const CommunicationQueries::TransmissionRow *m_row = nullptr;
    int m_progressivo = 0;
    int m_written = 0; // records built before this one
    mutable bool m_decoded = false;
    mutable TransmissionApplicant m_applicant;
    mutable TransmissionRequest m_request;
    mutable QString m_record;
};

// The communication's requests in the writer's order; each record is numbered by the records built
// before it. Stops when `visit` returns false; false when stopped. The row and its buffers are reused
// from one request to the next: a record of plain text is built without allocating. `requests`: how
// many there are, when known.
bool ForEachTransmissionDetail(Database &db, qint64 denuncia, int progressivo,
                               const std::function<bool(const TransmissionDetailRow &)> &visit, qint64 requests = -1);

// "Richiesta n. 123 di ROSSI MARIO", "Richiesta senza numero di ALFA S.R.L.": how the messages name a
// request of a row whose applicant was found.
QString requestLabel(const TransmissionDetailRow &row);

// Why the row's record cannot be written as a line of Windows-1252 text, naming the field and the
// character; empty when it can.
QString recordCharacterProblem(const TransmissionDetailRow &row);
