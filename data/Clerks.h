#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class Connection;

// The clerks working on one register at once. On a server each connection names its PC and user
// (application_name), so that the program can tell who else is connected and who holds a row; on the
// tables of dati/ only one program works at a time and there is nobody else.
namespace Clerks {

// "Tarvido UTENTE@PC #1234" (the process id last): printable ASCII, at most 63 bytes, which is all a
// server keeps.
QString applicationName();
QString applicationName(const QString &user, const QString &computer, qint64 processId);

struct Session
{
    QString user;
    QString computer;
    qint64 processId = 0;
    QDateTime since;          // when it connected; invalid when the server does not say
    bool current = false;     // this very connection
    bool thisProcess = false; // a connection of this program's own process (the current one too)
};

// The session an application_name describes; none when it is not this program's.
std::optional<Session> parse(const QString &applicationName);

// This program's connections to the same database, the current one included, in the order they
// connected. Empty on the tables of dati/.
QList<Session> sessions(Connection &c);
// The connections of other programs (other PCs, or other copies on this one).
QList<Session> others(Connection &c);

// A restore replaces the whole register: on a server it waits until nobody else is connected, and while
// it runs nobody connects. Every program holds a shared claim on the register from its connection on
// (takeSharedClaim, called by Database::openServer); the restore takes it whole on its own connection.
//
// Throws DataError when a restore holds the register: "È in corso il ripristino dei dati …".
void takeSharedClaim(Connection &c);
// On the connection the restore works on (the program's other connections closed first): the register
// for this connection alone until it closes or releaseWholeClaim. Throws DataError naming the other
// clerks' PCs when they are connected. Nothing on the tables of dati/ (the folder lock does it there).
void takeWholeClaim(Connection &c);
void releaseWholeClaim(Connection &c);
// Before a restore into the register of the program folder, looked at before anything is touched: the
// message that refuses it because other clerks are connected (naming their PCs), empty when none is
// (always on dati/). Opens a connection of its own for the look.
QString restoreRefusal(const QString &programFolder, const QString &password = QString());

// Editing a row another clerk may have open. Inside the transaction of the dialog that edits it, the row
// is taken for this clerk until the transaction ends (a commit, a rollback, or the server seeing the
// connection gone); nothing waits. Returns the clerk who has it when another program does (with no
// name when the server cannot tell whose it is), none when it is taken or no longer there (always on
// dati/, where one program works at a time).
std::optional<Session> takeRow(Connection &c, const QString &table, const QString &keyColumn, qint64 key);
// When it is taken, the row is also held by this clerk against deletion until the transaction ends (a
// lighter take than takeRow's: others may still edit the row, nobody may delete it or take it whole).
// Waits only for a deletion that is being committed. False when the row is no longer there.
bool keepRow(Connection &c, const QString &table, const QString &keyColumn, qint64 key);

// A row edited in a dialog that keeps no transaction open (an applicant): held by this clerk's
// connection until releaseHold, or the server seeing the connection gone; nothing waits. Returns the
// clerk who holds it when another program does, none when it is now this clerk's (always on dati/).
std::optional<Session> takeHold(Connection &c, const QString &table, qint64 key);
void releaseHold(Connection &c, const QString &table, qint64 key);
// Who holds the row with takeHold in another program, without taking it.
std::optional<Session> holdOf(Connection &c, const QString &table, qint64 key);

// takeHold for as long as it lives, released when it goes (a dialog's lifetime).
class Hold
{
public:
    Hold(Connection &c, const QString &table, qint64 key);
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    // The clerk who has the row, when it was not taken.
    const std::optional<Session> &holder() const { return m_holder; }

private:
    Connection &m_c;
    QString m_table;
    qint64 m_key;
    std::optional<Session> m_holder;
};

// "La richiesta è in modifica da ROSSI su UFFICIO-2 dalle 10:42." — `what` names the row ("La richiesta").
// `doing` says how it is held ("in uso": "La richiesta è in uso da …").
QString heldText(const QString &what, const Session &holder, const QString &doing = QStringLiteral("in modifica"));

// "ROSSI su UFFICIO-2"
QString where(const Session &s);
// For the status bar and `info`: "3 utenti collegati: ROSSI su UFFICIO-1, …"; "1 utente collegato: …".
QString summary(const QList<Session> &sessions);

} // namespace Clerks
