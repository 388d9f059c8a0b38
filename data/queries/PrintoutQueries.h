#pragma once

#include "report/ReportData.h"

#include <QtGlobal>
#include <functional>
#include <optional>

class Database;
struct PagedListing;

// The rows of the printouts.

namespace PrintoutQueries {
// Told how many rows have been read of how many (at the start, every few thousand rows and at the end);
// false stops the reading. Without one, the window events are processed between blocks of rows.
using RowsProgress = std::function<bool(qint64 done, qint64 total)>;

// The rows of the printout "denuncia": the communication's requests by key, with their applicants'
// lookups; a column whose table is not open reads as empty. nullopt when the progress stopped it.
std::optional<ReportData> communicationRows(Database &db, qint64 denuncia, const RowsProgress &progress = {});
// The rows of the printout "richiedenti": the applicants of `shown` (a listing of RICHIEDENTI R, as the
// register's grid lists them: the whole register or what its find box finds) in its order, with their
// municipalities. nullopt when the progress stopped it.
std::optional<ReportData> richiedentiRows(Database &db, const PagedListing &shown, const RowsProgress &progress = {});
} // namespace PrintoutQueries
