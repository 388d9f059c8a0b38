#include "applicants/RegisterExport.h"

#include "base/CsvWriter.h"
#include "base/DurableFile.h"
#include "data/PagedQueryModel.h"
#include "data/StorageErrors.h"

#include <QDir>

namespace RegisterExport {

qint64 write(Database &db, const PagedListing &shown, const QStringList &headers, const QString &path,
             const std::function<bool(qint64, qint64)> &progress)
{
    auto failed = [&] {
        return std::runtime_error(QStringLiteral("Impossibile scrivere il file \"%1\": %2.")
                                      .arg(QDir::toNativeSeparators(path), StorageErrors::fileReason(path))
                                      .toStdString());
    };
    DurableFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failed();
    const qint64 total = progress ? listingRowCount(db, shown) : 0;
    CsvWriter out(file);
    out.write(headers);
    qint64 done = 0;
    bool stopped = false;
    QStringList row;
    forEachListingRow(db, shown, [&](const QVariantList &values) {
        row.clear();
        for (int i = 1; i < values.size(); ++i) // the key is no column
            row << values.at(i).toString();
        if (!out.write(row))
            return false;
        ++done;
        if (done % 2000 == 0 && progress && !progress(done, total)) {
            stopped = true;
            return false;
        }
        return true;
    });
    if (stopped) {
        file.cancelWriting();
        return -1;
    }
    if (!out.flush() || !file.commit())
        throw failed();
    if (progress)
        progress(done, total);
    return done;
}

} // namespace RegisterExport
