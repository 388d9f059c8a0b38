#pragma once

#include "data/queries/CommunicationQueries.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Database;
class TableCursor;
class Tdm;
class TransmissionProgress;
class Ui;
struct Communication;

// A communication that requests can be copied into: a row of the picker "Selezione Denuncia".
using CopyDestination = CommunicationQueries::CopyDestination;

// The copy of requests from a communication into another one of the same year.
//
// An instance is the second cursor on RICHIESTE ("T1"), open for one run and outside the master/detail
// link, so that the requests cursor bound to the source communication is not disturbed.
class RequestCopy
{
public:
    // Copies requests of the communication `source` (ID_DENUNCIA).
    RequestCopy(Database &db, qint64 source);
    ~RequestCopy();
    RequestCopy(const RequestCopy &) = delete;
    RequestCopy &operator=(const RequestCopy &) = delete;

    // Appends a copy of the source's request `request` into the communication `destination` and saves
    // it. Errors are not caught here.
    void CopyRequest(qint64 request, qint64 destination);

    // NUMERO of a copy: its digits without leading zeros ("" stays ""; blanks around are ignored).
    // Anything else than digits raises a DataError.
    static QString copiedNumber(const QString &numero);

    // The picker's list: the other communications of the year, by number.
    static QList<CopyDestination> destinations(Database &db, int anno, qint64 idDenuncia);
    // The picker's message before it shows its list.
    static QString pickerMessage(bool listEmpty);

    // "Copia in...": copies the requests `selected` (keys of RICHIESTE, in the order of the grid's
    // selection) of `source` into the communication that `pick` returns (nullopt: the user cancelled),
    // all in one transaction of data's database, advancing `progress` (may be null) and speaking
    // through `ui`. True when the copies were committed: the caller then clears the grid's selection.
    // After a failure the run is rolled back, its message shown, and the error raised again for the
    // default error display.
    static bool copiaIn(Tdm &data, const Communication &source, const QList<qint64> &selected,
                        const std::function<std::optional<qint64>()> &pick, TransmissionProgress *progress, Ui &ui);

    static const QString MsgSourceOpen;
    static const QString MsgNothingSelected;
    static const QString MsgDone;
    static const QString MsgFailed;

private:
    Database &m_db;
    qint64 m_source;
    std::unique_ptr<TableCursor> T1;
};
