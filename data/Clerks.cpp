#include "data/Clerks.h"

#include "base/DataError.h"
#include "base/Settings.h"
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

// The program's claim on the register (an advisory lock: its first number says whose), held by the
// session and released by the server when the session ends, however it ends.
constexpr int ClaimLock = 0x54415256; // "TARV"
constexpr int RegisterClaim = 1;

QString claimSql(const char *function)
{
    return QStringLiteral("SELECT %1(%2, %3)").arg(QLatin1String(function)).arg(ClaimLock).arg(RegisterClaim);
}

QString othersText(const QList<Clerks::Session> &others)
{
    QStringList places;
    for (const Clerks::Session &s : others)
        places << Clerks::where(s);
    return places.join(QStringLiteral(", "));
}

QString restoreRefused(const QString &who)
{
    return QStringLiteral("Ripristino non eseguito: altri utenti sono collegati all'archivio (%1). Chiedere loro di chiudere "
                          "Tarvido e riprovare. Nessun dato è stato modificato.")
        .arg(who);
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

void takeSharedClaim(Connection &c)
{
    if (!c.onServer())
        return;
    if (c.scalar(claimSql("pg_try_advisory_lock_shared")).toBool())
        return;
    throw DataError(QStringLiteral("È in corso il ripristino dei dati dell'archivio sul server da un'altra postazione. Riprovare "
                                   "tra qualche minuto, a ripristino terminato."));
}

void takeWholeClaim(Connection &c)
{
    if (!c.onServer())
        return;
    if (c.scalar(claimSql("pg_try_advisory_lock")).toBool())
        return;
    const QList<Session> others = Clerks::others(c);
    throw DataError(restoreRefused(others.isEmpty() ? QStringLiteral("un'altra connessione di questo programma") : othersText(others)));
}

void releaseWholeClaim(Connection &c)
{
    if (c.onServer())
        c.exec(claimSql("pg_advisory_unlock"));
}

QString restoreRefusal(const QString &programFolder, const QString &password)
{
    if (programFolder.isEmpty())
        return QString();
    const Settings::Archive archive = Settings::archive(programFolder);
    if (!archive.server)
        return QString();
    Connection c;
    c.connectServer(archive.connection, password);
    const QList<Session> found = others(c);
    if (found.isEmpty())
        return QString();
    return restoreRefused(othersText(found));
}

namespace {

// The transaction that holds a row locked, by the xmax the lock left on it: none when the row is gone, a
// session without a name when the server no longer tells whose it is.
std::optional<Session> rowLocker(Connection &c, const QString &table, const QString &keyColumn, qint64 key)
{
    Statement s(c, QStringLiteral("SELECT a.application_name, extract(epoch FROM a.xact_start)::bigint FROM (SELECT xmax FROM %1 "
                                  "WHERE %2 = ?) r LEFT JOIN pg_locks l ON l.locktype = 'transactionid' AND l.granted "
                                  "AND l.mode = 'ExclusiveLock' AND l.transactionid = r.xmax LEFT JOIN pg_stat_activity a ON a.pid = l.pid "
                                  "LIMIT 1")
                       .arg(table, keyColumn));
    s.bind(1, key);
    if (!s.step())
        return std::nullopt;
    Session holder = s.isNull(0) ? Session{} : parse(s.value(0).toString()).value_or(Session{});
    if (!s.isNull(1))
        holder.since = QDateTime::fromSecsSinceEpoch(s.value(1).toLongLong());
    return holder;
}

// A dialog's hold is an advisory lock of the session on (the table's number, the key); beside it the
// session holds (when, key) as a second lock, for others to read since when.
constexpr int HoldLock = 0x54410000;

int holdTag(const QString &table)
{
    static const QStringList tables{QStringLiteral("RICHIEDENTI"), QStringLiteral("DENUNCE"), QStringLiteral("RICHIESTE")};
    const qsizetype i = tables.indexOf(table.toUpper());
    if (i < 0)
        throw DataError(QStringLiteral("Tabella senza blocco di modifica: %1").arg(table));
    return HoldLock + int(i) + 1;
}

bool tryHold(Connection &c, int tag, qint64 key)
{
    if (!c.scalar(QStringLiteral("SELECT pg_try_advisory_lock(%1, CAST(? AS integer))").arg(tag), {key}).toBool())
        return false;
    c.exec(QStringLiteral("SELECT pg_advisory_lock((extract(epoch FROM now())::bigint << 32) | CAST(? AS bigint))"), {key});
    return true;
}

} // namespace

std::optional<Session> takeRow(Connection &c, const QString &table, const QString &keyColumn, qint64 key)
{
    if (!c.onServer())
        return std::nullopt;
    // SKIP LOCKED: a row another holds is no error that would abort the dialog's transaction, and the
    // lock is the transaction's own (a savepoint's would not show whose it is).
    if (!c.scalar(QStringLiteral("SELECT %2 FROM %1 WHERE %2 = ? FOR UPDATE SKIP LOCKED").arg(table, keyColumn), {key}).isNull())
        return std::nullopt;
    // The row names the transaction that holds it; the server, that transaction's session. Not there
    // any more: the save says so.
    return rowLocker(c, table, keyColumn, key);
}

bool keepRow(Connection &c, const QString &table, const QString &keyColumn, qint64 key)
{
    if (!c.onServer())
        return true;
    return !c.scalar(QStringLiteral("SELECT %2 FROM %1 WHERE %2 = ? FOR KEY SHARE").arg(table, keyColumn), {key}).isNull();
}

std::optional<Session> holdOf(Connection &c, const QString &table, qint64 key)
{
    if (!c.onServer())
        return std::nullopt;
    Statement s(c, QStringLiteral("SELECT a.application_name, (SELECT min(w.classid::bigint) FROM pg_locks w WHERE w.locktype = "
                                  "'advisory' AND w.pid = l.pid AND w.objsubid = 1 AND w.objid::bigint = l.objid::bigint) "
                                  "FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE l.locktype = 'advisory' AND l.granted "
                                  "AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
                                  "AND l.objsubid = 2 AND l.classid::bigint = %1 AND l.objid::bigint = CAST(? AS bigint) "
                                  "AND l.pid <> pg_backend_pid() LIMIT 1")
                       .arg(holdTag(table)));
    s.bind(1, key);
    if (!s.step())
        return std::nullopt;
    Session holder = parse(s.value(0).toString()).value_or(Session{});
    if (!s.isNull(1))
        holder.since = QDateTime::fromSecsSinceEpoch(s.value(1).toLongLong());
    return holder;
}

std::optional<Session> takeHold(Connection &c, const QString &table, qint64 key)
{
    if (!c.onServer())
        return std::nullopt;
    const int tag = holdTag(table);
    if (tryHold(c, tag, key))
        return std::nullopt;
    std::optional<Session> holder = holdOf(c, table, key);
    // Let go between the two looks: this clerk's now, if nobody was quicker.
    if (!holder && tryHold(c, tag, key))
        return std::nullopt;
    return holder.value_or(Session{});
}

void releaseHold(Connection &c, const QString &table, qint64 key)
{
    if (!c.onServer())
        return;
    c.exec(QStringLiteral("SELECT pg_advisory_unlock(%1, CAST(? AS integer))").arg(holdTag(table)), {key});
    c.exec(QStringLiteral(
               "SELECT pg_advisory_unlock((max(classid::bigint) << 32) | CAST(? AS bigint)) FROM pg_locks WHERE locktype = "
               "'advisory' AND pid = pg_backend_pid() AND objsubid = 1 AND objid::bigint = CAST(? AS bigint) HAVING count(*) > 0"),
           {key, key});
}

Hold::Hold(Connection &c, const QString &table, qint64 key) : m_c(c), m_table(table), m_key(key), m_holder(takeHold(c, table, key)) {}

Hold::~Hold()
{
    if (m_holder)
        return;
    try {
        releaseHold(m_c, m_table, m_key);
    } catch (const std::exception &) {
        // A connection gone took the hold with it.
    }
}

QString heldText(const QString &what, const Session &holder, const QString &doing)
{
    QString text = QStringLiteral("%1 è %2 da %3").arg(what, doing, where(holder));
    if (holder.since.isValid())
        text += QStringLiteral(" dalle ") + holder.since.toString(QStringLiteral("HH:mm"));
    return text + QLatin1Char('.');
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
