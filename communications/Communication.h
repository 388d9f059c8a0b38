#pragma once

#include <QString>
#include <QtGlobal>

class Database;
class TableCursor;

// A communication as its operations take it: its row of DENUNCE, read once by the caller (the window
// from the row it shows, a command from the row it found).
struct Communication
{
    qint64 id = 0; // ID_DENUNCIA; 0: no communication
    int anno = 0;
    int progressivo = 0;
    QString descrizione;
    QString stato;
    QString nomeFile;

    // The row on which `denunce` stands; id 0 when the table is closed or empty.
    static Communication at(const TableCursor &denunce);
    // The row with that key as stored now; id 0 when there is none.
    static Communication read(Database &db, qint64 id);
};
