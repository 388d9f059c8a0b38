#pragma once

#include <QString>

class Database;
struct Communication;

// Whether the transmission file last written for a communication still holds what "Crea file" would
// write now. The tables keep no time of change, so the file itself is the witness: its records are
// compared with the records the current data give, the creation day (header and trailer) aside. Any
// change that reaches the file shows (a request added, changed or deleted, an applicant's data, the
// public body's settings); a change the file does not carry (a note the record leaves out) does not.
enum class TransmissionFileState {
    None,       // no file yet: the communication is open, or has no file name
    Current,    // the file holds exactly what it would hold now
    Stale,      // the data changed after the file was written
    StaleEnte,  // the requests are as written, the public body's data in the file's header are not
    Missing,    // the file is no longer where it was written
    Outside,    // the path lies outside the program's Trasmissioni folder (an imported communication's), never opened
    LengthOnly, // above the limit asked for, the file has the length the data give; no record compared
};

// `compareUpTo`: above that many requests only the length of the file is compared with the data (a
// request added or deleted shows, an edit does not: LengthOnly), so that a window showing a very large
// communication opens at once; -1 compares every record. "Segna trasmessa" always compares them all.
TransmissionFileState transmissionFileState(Database &db, const Communication &communication, qint64 compareUpTo = -1);

// The limit the windows pass: records built and compared in well under a second.
inline constexpr qint64 ShownFileStateRecords = 50000;

// "File non aggiornato", "File non aggiornato: dati dell'Ente diversi da quelli del file", "File
// rimosso", "File non presente in Trasmissioni", what LengthOnly leaves unchecked, or empty for None and
// Current.
QString transmissionFileStateText(TransmissionFileState state);
