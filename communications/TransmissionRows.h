#pragma once

#include "communications/TransmissionFormat.h"

#include <functional>

class Database;

// The detail records of a stored communication, one request at a time: the one builder behind the
// writer, the check before writing, the comparison with a file already written and the import's
// comparison with a communication already in the register.
struct TransmissionDetailRow
{
    qint64 number = 0;                                // the request's place in the communication, from 1
    const TransmissionApplicant *applicant = nullptr; // null when the applicant is not in the register
    const TransmissionRequest *request = nullptr;
    QString record;  // empty when the applicant block cannot be built
    QString problem; // then the writer's own message
};

// The communication's requests in the writer's order; each record is numbered by the records built
// before it. Stops when `visit` returns false; false when stopped. The row and its texts are reused
// from one request to the next: the loop does not allocate per field.
bool ForEachTransmissionDetail(Database &db, qint64 denuncia, int progressivo,
                               const std::function<bool(const TransmissionDetailRow &)> &visit);

// "Richiesta n. 123 di ROSSI MARIO", "Richiesta senza numero di ALFA S.R.L.": how the messages name a
// request of a row whose applicant was found.
QString requestLabel(const TransmissionDetailRow &row);

// Why the row's record cannot be written as a line of Windows-1252 text, naming the field and the
// character; empty when it can.
QString recordCharacterProblem(const TransmissionDetailRow &row);
