/*
 * Writes the rows of a register listing to a file through ExportFile, feeding each listing row
 * without its leading key. It turns ExportFile's outcome into a row count, -1 for a stop, or an
 * exception.
 */
#include "applicants/RegisterExport.h"

#include "base/ExportFile.h"
#include "data/PagedQueryModel.h"
#include "data/StorageErrors.h"

#include <stdexcept>

namespace RegisterExport {

qint64 write(Database &db, const PagedListing &shown, const QStringList &headers, const QString &path,
             const std::function<bool(qint64, qint64)> &progress)
{
    // The total is counted only when a progress callback is given; otherwise it stays 0 and
    // nothing reads it.
    const qint64 total = progress ? listingRowCount(db, shown) : 0;
    qint64 done = 0;
    QString error;
    const ExportFile::Outcome outcome = ExportFile::write(
        path, ExportFile::textColumns(headers),
        [&](const ExportFile::RecordSink &sink) {
            forEachListingRow(db, shown, [&](const QVariantList &values) {
                return sink(values.mid(1)); // the key is no column
            });
        },
        progress ? std::function<bool(qint64)>([&](qint64 n) { return progress(n, total); }) : nullptr, &done, &error);
    if (outcome == ExportFile::Outcome::Failed)
        throw std::runtime_error((error.isEmpty() ? StorageErrors::cannotWriteFile(path) : error).toStdString());
    return outcome == ExportFile::Outcome::Stopped ? -1 : done;
}

} // namespace RegisterExport
