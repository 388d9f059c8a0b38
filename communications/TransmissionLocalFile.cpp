/*
 * Gives a closed communication's transmission file a place on this PC. When the register holds a
 * stored copy, it is compared with the file of the same name in the transmissions folder and
 * written there only if that file differs. Without a stored copy, NOME_FILE is returned as it
 * stands, but only when it is a regular file inside the folder.
 */
#include "communications/TransmissionLocalFile.h"

#include "base/DataError.h"
#include "base/DurableFile.h"
#include "base/StoredPaths.h"
#include "communications/Communication.h"
#include "communications/TransmissionFile.h"
#include "data/StorageErrors.h"
#include "data/TransmissionCopies.h"
#include "data/queries/CommunicationQueries.h"

#include <QDir>
#include <QFile>

QString transmissionFileHere(Database &db, const Communication &communication)
{
    // An id of 0, stato "A" or an empty file name means there is nothing to look for, so the
    // result is empty.
    if (communication.id == 0 || communication.stato == QLatin1String("A") || communication.nomeFile.isEmpty())
        return QString();
    const QString folder = CommunicationQueries::transmissionsFolder(db);
    const std::optional<QByteArray> kept = TransmissionCopies::read(db, communication.id, communication.nomeFile);
    if (!kept) {
        const bool here = StoredPaths::isRegularFileInside(communication.nomeFile, folder);
        return here ? communication.nomeFile : QString();
    }
    const QString path = QDir(folder).filePath(transmissionFileName(communication.anno, communication.progressivo));
    {
        QFile present(path);
        // Sizes are compared first, so a file of another length is never read. A file with the
        // same bytes is left untouched rather than rewritten.
        if (present.size() == kept->size() && present.open(QIODevice::ReadOnly) && present.readAll() == *kept)
            return path;
    }
    if (!QDir().mkpath(folder) || !DurableFile::writeWhole(path, *kept))
        throw DataError(QStringLiteral("Impossibile scrivere il file \"%1\": %2.")
                            .arg(QDir::toNativeSeparators(path), StorageErrors::fileReason(path)));
    return path;
}
