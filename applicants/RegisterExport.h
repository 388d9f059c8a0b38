#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class Database;
struct PagedListing;

// "Esporta" of the applicant register: the rows the register lists, with the columns it shows, as a
// workbook or a CSV file for the spreadsheet, by the path's extension (see ExportFile).
namespace RegisterExport {

// `shown`: the listing of the register's grid, the whole register or the rows a filter leaves (key
// first, then the columns named by `headers`). Written whole through a temporary file; progress(done,
// total) after every block of rows, false to stop (nothing is then written). Returns the rows written,
// -1 when stopped; throws a failure with an Italian text when the file cannot be written.
qint64 write(Database &db, const PagedListing &shown, const QStringList &headers, const QString &path,
             const std::function<bool(qint64, qint64)> &progress);

} // namespace RegisterExport
