#include "data/Clerks.h"

#include "base/Workstation.h"
#include "data/Database.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

const QString Prefix = QStringLiteral("Tarvido ");
// The server keeps this many bytes of application_name.
constexpr qsizetype MaxBytes = 63;

// The server turns anything else into question marks; doing it here keeps the name parseable.
QString printable(const QString &text)
{
    QString out = text.trimmed();
    for (QChar &c : out) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            c = QLatin1Char('?');
    }
    return out;
}

} // namespace

namespace Clerks {

QString applicationName()
{
    return applicationName(Workstation::userName(), Workstation::computerName(), QCoreApplication::applicationPid());
}

QString applicationName(const QString &user, const QString &computer, qint64 processId)
{
    QString u = printable(user);
    QString pc = printable(computer).remove(QLatin1Char('@'));
    const QString tail = QStringLiteral(" #%1").arg(processId);
    const qsizetype room = MaxBytes - Prefix.size() - tail.size() - 1;
    if (u.size() + pc.size() > room) {
        // The computer keeps at least half the room: it says where the clerk sits.
        pc.truncate(std::max(room / 2, room - u.size()));
        u.truncate(room - pc.size());
    }
    return Prefix + u + QLatin1Char('@') + pc + tail;
}

std::optional<Session> parse(const QString &applicationName)
{
    if (!applicationName.startsWith(Prefix))
        return std::nullopt;
    const QString rest = applicationName.mid(Prefix.size());
    const qsizetype hash = rest.lastIndexOf(QStringLiteral(" #"));
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'), hash < 0 ? -1 : hash);
    if (hash < 0 || at < 0)
        return std::nullopt;
    bool ok = false;
    Session s;
    s.processId = rest.mid(hash + 2).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    s.user = rest.left(at);
    s.computer = rest.mid(at + 1, hash - at - 1);
    return s;
}

QList<Session> sessions(Connection &c)
{
    QList<Session> out;
    if (!c.onServer())
        return out;
    const QString here = parse(applicationName()).value_or(Session{}).computer;
    Statement s(c, QStringLiteral("SELECT application_name, pid = pg_backend_pid(), extract(epoch FROM backend_start)::bigint "
                                  "FROM pg_stat_activity WHERE datname = current_database() AND application_name LIKE 'Tarvido %' "
                                  "ORDER BY backend_start NULLS LAST, pid"));
    while (s.step()) {
        std::optional<Session> session = parse(s.value(0).toString());
        if (!session)
            continue;
        session->current = s.value(1).toBool();
        if (!s.isNull(2))
            session->since = QDateTime::fromSecsSinceEpoch(s.value(2).toLongLong());
        session->thisProcess = session->current || (session->processId == QCoreApplication::applicationPid() && session->computer == here);
        out << *session;
    }
    return out;
}

QList<Session> others(Connection &c)
{
    QList<Session> out;
    for (const Session &s : sessions(c)) {
        if (!s.thisProcess)
            out << s;
    }
    return out;
}

QString where(const Session &s)
{
    const QString user = s.user.isEmpty() ? QStringLiteral("un utente") : s.user;
    return s.computer.isEmpty() ? user : QStringLiteral("%1 su %2").arg(user, s.computer);
}

QString summary(const QList<Session> &sessions)
{
    QStringList places;
    for (const Session &s : sessions)
        places << where(s);
    const QString count = sessions.size() == 1 ? QStringLiteral("1 utente collegato")
                                               : QStringLiteral("%1 utenti collegati").arg(sessions.size());
    return places.isEmpty() ? count : count + QStringLiteral(": ") + places.join(QStringLiteral(", "));
}

} // namespace Clerks
