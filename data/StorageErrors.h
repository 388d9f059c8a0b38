#pragma once

#include <QString>

// The one place where the engine's and the system's failures become reasons a clerk can read.
namespace StorageErrors {

// The Italian reason for an engine result code ("il disco è pieno", "la cartella è di sola lettura",
// "l'archivio è in uso da un altro programma", ...); empty for a code that has none (a fault of the
// program itself, whose engine text is kept for the support request).
QString reason(int code);

// "l'archivio è in uso da un altro programma"
QString inUse();

// The engine found the file held by another connection or program: nothing is wrong with it.
bool isBusy(int code);

// True when another connection or program has the table file open for a write, or reading while this
// one would write: it cannot be taken exclusively now. A repair or restore asks this first.
bool fileInUse(const QString &path);

// Why a table file cannot be replaced now (by a repair or a restore): in use by another program, or in a
// folder that cannot be written. Empty when it can.
QString whyNotReplaceable(const QString &tableFilePath);

// Why a file could not be created or written at that path, as the file system stands now: a folder
// or file that cannot be written, a full disk, or a plain read or write error.
QString fileReason(const QString &path);
// "Impossibile scrivere il file "…": <fileReason>.", for an export that failed.
QString cannotWriteFile(const QString &path);

// The result code of a DataError raised when the server asks for a password and none was given: the
// program asks for one, a command exits saying so.
inline constexpr int NeedsPassword = 0x50470002;

// "Impossibile collegarsi al server PostgreSQL (host … port … dbname …): <reason>." with the server's
// or libpq's own text after it; the reason in Italian for an unreachable server, a wrong or missing
// password, a missing database, a role that may not connect.
QString serverUnreachable(const QString &server, const QString &engineText);
// The connection to the server was lost with a transaction open: nothing of it was written.
QString serverLost(const QString &server, const QString &engineText);

// The Italian reason for a statement the server refused, by its SQLSTATE; the server's own text follows.
QString serverReason(const QByteArray &sqlState, const QString &engineText);

} // namespace StorageErrors
