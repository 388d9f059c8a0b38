#include "applicants/RegisterExport.h"

#include "base/CsvWriter.h"
#include "data/PagedQueryModel.h"
#include "data/StorageErrors.h"

#include <stdexcept>

namespace RegisterExport {

qint64 write(Database &db, const PagedListing &shown, const QStringList &headers, const QString &path,
             const std::function<bool(qint64, qint64)> &progress)
{
    const qint64 total = progress ? listingRowCount(db, shown) : 0;
    qint64 done = 0;
    const CsvWriter::Outcome outcome = CsvWriter::writeFile(
        path, headers,
        [&](const CsvWriter::RecordSink &sink) {
            QStringList row;
            forEachListingRow(db, shown, [&](const QVariantList &values) {
                row.clear();
                for (int i = 1; i < values.size(); ++i) // the key is no column
                    row << values.at(i).toString();
                return sink(row);
            });
        },
        progress ? std::function<bool(qint64)>([&](qint64 n) { return progress(n, total); }) : nullptr, &done);
    if (outcome == CsvWriter::Outcome::Failed)
        throw std::runtime_error(StorageErrors::cannotWriteFile(path).toStdString());
    return outcome == CsvWriter::Outcome::Stopped ? -1 : done;
}

} // namespace RegisterExport
