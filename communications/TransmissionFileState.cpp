#include "communications/TransmissionFileState.h"

#include "base/ProgramState.h"
#include "communications/Communication.h"
#include "communications/TransmissionFile.h"
#include "communications/TransmissionFormat.h"
#include "communications/TransmissionRows.h"
#include "data/queries/CommunicationQueries.h"

#include <QFile>

namespace {

using namespace TransmissionLayout;

constexpr qint64 LineBytes = RecordLength + 2;

// The creation day is the one part of the file that depends on when it was written.
void blankCreationDay(QByteArray &line, const Field &day)
{
    if (line.size() >= day.end())
        line.replace(day.start - 1, day.width, QByteArray(day.width, ' '));
}

} // namespace

TransmissionFileState transmissionFileState(Database &db, const Communication &communication, qint64 compareUpTo)
{
    if (communication.id == 0 || communication.stato == QLatin1String("A") || communication.nomeFile.isEmpty())
        return TransmissionFileState::None;
    QFile file(communication.nomeFile);
    if (!file.open(QIODevice::ReadOnly))
        return TransmissionFileState::Missing;

    // A request added or deleted changes the length: no need to build a record.
    const qint64 requests = CommunicationQueries::requestCount(db, communication.id);
    if (file.size() != (requests + 2) * LineBytes)
        return TransmissionFileState::Stale;
    if (compareUpTo >= 0 && requests > compareUpTo)
        return TransmissionFileState::Current;

    QByteArray expected;
    auto same = [&](const QString &record, const Field *day) {
        if (record.isEmpty() || encodeRecordLine(record, expected))
            return false;
        QByteArray actual = file.read(LineBytes);
        if (day) {
            blankCreationDay(expected, *day);
            blankCreationDay(actual, *day);
        }
        return actual == expected;
    };
    try {
        TransmissionHeader h{communication.anno, communication.progressivo, 0, QDate::currentDate()};
        if (!same(HeaderTrailerRecord(QLatin1Char('0'), DatiEnte, h), &Header.data))
            return TransmissionFileState::Stale;
        int count = 0;
        const bool all = ForEachTransmissionDetail(db, communication.id, communication.progressivo, [&](const TransmissionDetailRow &row) {
            ++count;
            return same(row.record, nullptr);
        });
        if (!all)
            return TransmissionFileState::Stale;
        h.detailCount = count;
        if (!same(HeaderTrailerRecord(QLatin1Char('9'), DatiEnte, h), &Trailer.data))
            return TransmissionFileState::Stale;
    } catch (const std::exception &) {
        // Data the creation would refuse (a postal code that is not a number): no file holds them.
        return TransmissionFileState::Stale;
    }
    return TransmissionFileState::Current;
}

QString transmissionFileStateText(TransmissionFileState state)
{
    switch (state) {
    case TransmissionFileState::Stale: return QStringLiteral("File non aggiornato");
    case TransmissionFileState::Missing: return QStringLiteral("File rimosso");
    case TransmissionFileState::None:
    case TransmissionFileState::Current: break;
    }
    return QString();
}
