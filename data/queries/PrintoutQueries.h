#pragma once

#include <QtGlobal>

class Database;
class ReportData;

// The rows of the printouts.

namespace PrintoutQueries {
// The rows of the printout "denuncia": the communication's requests by key, with their applicants'
// lookups; a column whose table is not open reads as empty.
ReportData communicationRows(Database &db, qint64 denuncia);
// The rows of the printout "richiedenti": the whole register by key, with its municipalities.
ReportData richiedentiRows(Database &db);
} // namespace PrintoutQueries
