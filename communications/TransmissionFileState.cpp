#include "communications/TransmissionFileState.h"

#include "base/ProgramState.h"
#include "base/StoredPaths.h"
#include "communications/Communication.h"
#include "communications/TransmissionFile.h"
#include "communications/TransmissionFormat.h"
#include "communications/TransmissionRows.h"
#include "data/TransmissionCopies.h"
#include "data/queries/CommunicationQueries.h"

#include <QBuffer>
#include <QFile>

#include <functional>

namespace {

using namespace TransmissionLayout;

constexpr qint64 LineBytes = RecordLength + 2;

// The creation day is the one part of the file that depends on when it was written.
void blankCreationDay(QByteArray &line, const Field &day)
{
    if (line.size() >= day.end())
        line.replace(day.start - 1, day.width, QByteArray(day.width, ' '));
}

// The file's bytes, `size` of them, read from what `open` gives (asked only once the length matches), against the
// records the data give now.
TransmissionFileState compareWithData(Database &db, const Communication &communication, qint64 size, qint64 compareUpTo,
                                      const std::function<QIODevice *()> &open)
{
    // A request added or deleted changes the length: no need to build a record.
    const qint64 requests = CommunicationQueries::requestCount(db, communication.id);
    if (size != (requests + 2) * LineBytes)
        return TransmissionFileState::Stale;
    if (compareUpTo >= 0 && requests > compareUpTo)
        return TransmissionFileState::LengthOnly;
    QIODevice *file = open();
    if (!file)
        return TransmissionFileState::Missing;

    auto sameLine = [&](QByteArrayView line, const Field *day) {
        QByteArray actual = file->read(LineBytes);
        if (!day)
            return actual == line;
        QByteArray expected = line.toByteArray();
        blankCreationDay(expected, *day);
        blankCreationDay(actual, *day);
        return actual == expected;
    };
    QByteArray encoded;
    auto same = [&](const QString &record, const Field *day) {
        return !record.isEmpty() && !encodeRecordLine(record, encoded) && sameLine(encoded, day);
    };
    try {
        // The header and the trailer carry the body's data: when only they differ, that is the reason
        // to tell (a file imported whose body's data were not taken into the settings).
        TransmissionHeader h{communication.anno, communication.progressivo, 0, QDate::currentDate()};
        bool enteSame = true;
        try {
            enteSame = same(HeaderTrailerRecord(QLatin1Char('0'), DatiEnte, h), &Header.data);
        } catch (const std::exception &) {
            // Settings the creation would refuse (a postal code that is not a number): no file holds them.
            enteSame = false;
            file->seek(LineBytes);
        }
        int count = 0;
        const bool all = ForEachTransmissionDetail(
            db, communication.id, communication.progressivo,
            [&](const TransmissionDetailRow &row) {
                ++count;
                return !row.line.isEmpty() && sameLine(row.line, nullptr);
            },
            requests);
        if (!all)
            return TransmissionFileState::Stale;
        h.detailCount = count;
        try {
            enteSame = same(HeaderTrailerRecord(QLatin1Char('9'), DatiEnte, h), &Trailer.data) && enteSame;
        } catch (const std::exception &) {
            enteSame = false;
        }
        if (!enteSame)
            return TransmissionFileState::StaleEnte;
    } catch (const std::exception &) {
        return TransmissionFileState::Stale;
    }
    return TransmissionFileState::Current;
}

} // namespace

TransmissionFileState transmissionFileState(Database &db, const Communication &communication, qint64 compareUpTo)
{
    if (communication.id == 0 || communication.stato == QLatin1String("A") || communication.nomeFile.isEmpty())
        return TransmissionFileState::None;
    // Where the register keeps the bytes of the file created, they are the witness on every PC, whichever
    // PC wrote the file and whatever became of it in that PC's folder.
    const qint64 kept = TransmissionCopies::size(db, communication.id, communication.nomeFile);
    if (kept >= 0) {
        QBuffer copy;
        return compareWithData(db, communication, kept, compareUpTo, [&]() -> QIODevice * {
            std::optional<QByteArray> bytes = TransmissionCopies::read(db, communication.id, communication.nomeFile);
            if (!bytes)
                return nullptr; // gone since its length was read: a restore
            copy.setData(*bytes);
            copy.open(QIODevice::ReadOnly);
            return &copy;
        });
    }
    // A path read from the data: opened only as a regular file of Trasmissioni, never a pipe that would
    // block for good nor a network path that would hand the user's credentials to its host.
    const QString folder = CommunicationQueries::transmissionsFolder(db);
    if (!StoredPaths::namedInside(communication.nomeFile, folder))
        return TransmissionFileState::Outside;
    QFile file(communication.nomeFile);
    if (!StoredPaths::isRegularFileInside(communication.nomeFile, folder) || !file.open(QIODevice::ReadOnly))
        return TransmissionFileState::Missing;
    return compareWithData(db, communication, file.size(), compareUpTo, [&] { return &file; });
}

QString transmissionFileStateText(TransmissionFileState state)
{
    switch (state) {
    case TransmissionFileState::Outside: return QStringLiteral("File non presente in Trasmissioni");
    case TransmissionFileState::Stale: return QStringLiteral("File non aggiornato");
    case TransmissionFileState::StaleEnte: return QStringLiteral("File non aggiornato: dati dell'Ente diversi da quelli del file");
    case TransmissionFileState::Missing: return QStringLiteral("File rimosso");
    case TransmissionFileState::LengthOnly:
        return QStringLiteral("Oltre %1 richieste confrontata solo la lunghezza del file: controllo completo con Segna trasmessa")
            .arg(ShownFileStateRecords);
    case TransmissionFileState::None:
    case TransmissionFileState::Current: break;
    }
    return QString();
}
