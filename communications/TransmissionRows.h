#pragma once

#include "communications/TransmissionFormat.h"

#include <functional>

class Database;

// The detail records of a stored communication as the writer builds them, one request at a time: for
// the check before writing and for telling whether an imported file holds the same records.
struct TransmissionDetailRow
{
    qint64 number = 0;                                // the request's place in the communication, from 1
    const TransmissionApplicant *applicant = nullptr; // null when the applicant is not in the register
    const TransmissionRequest *request = nullptr;
    QString record;  // empty when the applicant block cannot be built
    QString problem; // then the writer's own message
};

// The communication's requests in the writer's order; `written` counts the records built so far, as the
// writer numbers them. Stops when `visit` returns false.
void ForEachTransmissionDetail(Database &db, qint64 denuncia, int progressivo,
                               const std::function<bool(const TransmissionDetailRow &)> &visit);
