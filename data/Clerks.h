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

// "ROSSI su UFFICIO-2"
QString where(const Session &s);
// For the status bar and `info`: "3 utenti collegati: ROSSI su UFFICIO-1, …"; "1 utente collegato: …".
QString summary(const QList<Session> &sessions);

} // namespace Clerks
