#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class Database;
struct Communication;

// "Esporta" of the communication window: its requests with their applicants, the columns the window
// shows, as a workbook or a CSV file for the spreadsheet by the path's extension (see ExportFile), in
// the order the requests were entered. Codes and licence numbers are texts.
namespace CommunicationExport {

QStringList header(); // "Codice", "Numero", "Cognome", "Nome", "Azienda/Ditta"

// Writes the file whole (a temporary file renamed at the end: a failed run leaves an earlier file as it
// was). progress(done, total) after every block of rows; it returns false to stop, and the file is
// then not written. Returns the number of requests written, -1 when stopped; throws a failure with an
// Italian text when the file cannot be written.
qint64 write(Database &db, const Communication &communication, const QString &path, const std::function<bool(qint64, qint64)> &progress);

} // namespace CommunicationExport
