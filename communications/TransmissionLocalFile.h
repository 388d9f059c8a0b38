#pragma once

#include <QString>

class Database;
struct Communication;

// The communication's transmission file on this PC, for the clerk to open or send. Where the register
// keeps the bytes of the file created (TransmissionCopies), whichever PC created it, they are written
// first into this program's Trasmissioni under the file's own name ("TARVIDO_<anno>_<progressivo>.txt"),
// unless the file there holds them already. Otherwise the file NOME_FILE names, when it is a regular
// file of Trasmissioni. Empty when there is no file to have (an open communication, a file removed, one
// outside Trasmissioni). Throws DataError in Italian when the file cannot be written.
QString transmissionFileHere(Database &db, const Communication &communication);
