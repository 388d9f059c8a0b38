#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class Database;
class Tdm;
class Ui;
struct Communication;

// Communications: the rows of DENUNCE, their numbering within a year and their states "A" (open),
// "C" (file created) and "T" (transmitted). Each operation takes the data module it works in and the
// communication it works on; the data module's cursors then show what it changed.
class Communications
{
public:
    // The number the next communication of the year gets: the highest of that year, of any state, plus 1.
    static int NextProgressivo(Database &db, int anno);
    // Appends an open communication of the year with the next number; data.ttDENUNCE then stands on it.
    // False, and nothing changed, while the year has a communication in "A".
    static bool NewCommunication(Tdm &data, int anno);
    static QString description(int progressivo, int anno); // "Comunicazione n. %d / %d"
    // Before a year's link creates a communication where the year already has one (none of them open,
    // or NewCommunication refuses anyway): asks whether to create the next, "No" being the default.
    // True when there is nothing to ask or the clerk answered Yes.
    static bool confirmNewCommunication(Database &db, int anno, Ui &ui);

    // "Info sul file" as a function of the state, the stored path, whether a file is there and whether
    // the path lies outside Trasmissioni (then it is never looked at).
    static QString fileInfoText(const QString &stato, const QString &nomeFile, bool fileExists, bool outside = false);
    // Shows "Info sul file" of the communication.
    static void infoSulFile(Database &db, const Communication &communication, Ui &ui);

    // Marks the communication, in "C", as transmitted, after a question; true when it changed.
    static bool markTransmitted(Tdm &data, const Communication &communication, Ui &ui);
    // Takes the communication, in "T", back to "C" after a question; true when it changed.
    static bool markNotTransmitted(Tdm &data, const Communication &communication, Ui &ui);
    // Writes fields of the communication `id` through a cursor of its own; data.ttDENUNCE reads its row
    // again and the lists bound to it reload. False when the communication is no longer there.
    static bool updateCommunication(Tdm &data, qint64 id, const QList<QPair<QString, QVariant>> &fields);

    // The request dialog's binding is data.ttRICHIESTE, the row the communication window stands on.
    // "Elimina" of the communication window: after the question, deletes that request. Nothing on an
    // empty communication. True when a request was deleted.
    static bool deleteCurrentRequest(Tdm &data, Ui &ui);

    // "Nuova" and "Modifica" of the communication window up to the request dialog: start a transaction
    // and put a new row, or the current request, into insert or edit state. beginEditRequest does
    // nothing, and returns false, on an empty communication. The request dialog commits or rolls back.
    // While the dialog is open its communication and its applicant cannot be deleted or marked as
    // transmitted by another clerk.
    //
    // A request another clerk has open is not put into edit state: without `held` that clerk is named
    // in a message and false returned; with it, true is returned, *held names that clerk and the
    // dialog shows the row read-only (no transaction is left open).
    static void beginNewRequest(Tdm &data);
    static bool beginEditRequest(Tdm &data, QString *held = nullptr);
    // After the request dialog: a transaction it left open is rolled back and the row cancelled, so a
    // failure inside the dialog never leaves the database locked.
    static void endRequestDialog(Tdm &data);

    static QString stateLabel(const QString &stato); // "Aperta", "Creata", "Trasmessa", "" otherwise
};

// Which commands of the communication window are enabled.
struct CommunicationCommands
{
    bool nuova = false;
    bool modifica = false;
    bool elimina = false;
    bool copiaIn = false;
    bool stampa = false;
    bool creaFile = false;
    bool info = false;
    bool uscita = false;
    bool trasmessa = false;    // mark "C" as transmitted
    bool nonTrasmessa = false; // take "T" back to "C"

    // What is wired in this build: the commands whose work another part of the program provides.
    struct Wired
    {
        bool requestDialog = false; // "Nuova", "Modifica"
        bool copy = false;          // "Copia in..."
        bool print = false;         // "Stampa"
        bool createFile = false;    // "Crea file"
    };

    // By state: "Copia in..." only once the file was created ("C" or "T"); "T" offered only in "C" and
    // the way back only in "T"; nothing while a long operation runs.
    static CommunicationCommands forState(const QString &stato, const Wired &wired, bool busy);
};
