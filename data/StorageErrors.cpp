/*
 * Turns SQLite result codes, file-system conditions and PostgreSQL states or texts into Italian
 * reasons that complete the program's error messages. reason() maps a SQLite code and is reused by
 * inUse(), fileReason() and whyNotReplaceable(), while isBusy() tells a refused lock apart from
 * damage and fileInUse() tests a table file by trying to take its write lock. The server functions
 * read the engine's English text or its SQLSTATE and append the engine's own words to the Italian
 * reason.
 */
#include "data/StorageErrors.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <sqlite3.h>

namespace StorageErrors {

QString reason(int code)
{
    // The low byte is the primary code, so an extended code such as SQLITE_IOERR_LOCK falls into
    // its family's case; only the IOERR case looks at the full code. Codes not listed get an empty
    // reason.
    switch (code & 0xff) {
    case SQLITE_FULL: return QStringLiteral("il disco è pieno");
    case SQLITE_READONLY:
    case SQLITE_PERM: return QStringLiteral("il file o la cartella sono di sola lettura");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("l'archivio è in uso da un altro programma");
    case SQLITE_CANTOPEN: return QStringLiteral("il file non può essere aperto (cartella mancante o senza permessi)");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return QStringLiteral("il file è danneggiato");
    case SQLITE_NOMEM: return QStringLiteral("la memoria non è sufficiente");
    case SQLITE_IOERR:
        // Tested before the other I/O cases so that a refused lock reads as "in use" rather than
        // as a disk error; the recursion ends because SQLITE_BUSY has its own case.
        if (isBusy(code))
            return reason(SQLITE_BUSY);
        if (code == SQLITE_IOERR_NOMEM)
            return QStringLiteral("la memoria non è sufficiente");
        // The system says "no space" through a failed write as well.
        return QStringLiteral("errore di lettura o scrittura sul disco");
    default: return QString();
    }
}

QString inUse()
{
    return reason(SQLITE_BUSY);
}

bool isBusy(int code)
{
    const int primary = code & 0xff;
    // A lock the system refused (a shared folder, another program) is an I/O result too, but no damage.
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || code == SQLITE_IOERR_LOCK || code == SQLITE_IOERR_RDLOCK
           || code == SQLITE_IOERR_CHECKRESERVEDLOCK;
}

bool fileInUse(const QString &path)
{
    sqlite3 *db = nullptr;
    const QByteArray name = path.toUtf8();
    // Opened read-write without SQLITE_OPEN_CREATE, so a missing file fails here instead of being
    // created empty. The handle is closed on failure too, since SQLite may return one even when
    // opening fails.
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false; // a missing or unreadable file is the repair's own failure, not a lock
    }
    // An exclusive lock is what a writer takes to commit: refused while anyone reads or writes the file.
    // No waiting: a repair must not start on a table someone is using.
    int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    // sqlite3_exec returns the primary code, while the extended code carries the I/O lock results
    // that isBusy() also counts as busy.
    const bool busy = isBusy(rc) || isBusy(sqlite3_extended_errcode(db));
    // Only a transaction that actually began is rolled back, which gives up the exclusive lock
    // before the handle closes.
    if (rc == SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return busy;
}

QString fileReason(const QString &path)
{
    const QFileInfo file(path);
    if (file.isDir())
        return QStringLiteral("al suo posto c'è una cartella con lo stesso nome");
    QString existing = file.absolutePath();
    // Climbs to the nearest folder that exists: for /srv/dati/nuova/RICHIESTE.DAT with nuova
    // missing, existing becomes /srv/dati. The loop stops at the root, whose absolutePath() is
    // itself.
    while (!QFileInfo::exists(existing) && QFileInfo(existing).absolutePath() != existing)
        existing = QFileInfo(existing).absolutePath();
    const QStorageInfo storage(existing);
    // Read-only when the volume is read-only, the nearest existing folder is not writable, or the
    // file exists and is not writable.
    if ((storage.isValid() && storage.isReadOnly()) || !QFileInfo(existing).isWritable() || (file.exists() && !file.isWritable()))
        return reason(SQLITE_READONLY);
    // Less than a page or two left: what a write that failed for want of space leaves behind.
    if (storage.isValid() && storage.bytesAvailable() < 64 * 1024)
        return reason(SQLITE_FULL);
    // Neither read-only nor short of space: the cause stays unnamed.
    return QStringLiteral("errore di scrittura sul disco");
}

QString whyNotReplaceable(const QString &tableFilePath)
{
    const QFileInfo file(tableFilePath);
    // Replacing a table file means writing into its folder, so the folder's rights are checked
    // before the file's lock.
    if (!QFileInfo(file.absolutePath()).isWritable())
        return reason(SQLITE_READONLY);
    if (fileInUse(tableFilePath))
        return inUse();
    return QString();
}

QString serverUnreachable(const QString &server, const QString &engineText)
{
    const QString text = engineText.toLower();
    QString why;
    // The tests run in order on the lower-cased text and the first match wins: a text with "does
    // not exist" and "database" reads as a missing database even when it also names a role.
    if (text.contains(QLatin1String("password authentication failed")))
        why = QStringLiteral("la password o l'utente non sono corretti");
    else if (text.contains(QLatin1String("no password supplied")))
        why = QStringLiteral("il server chiede una password e non è stata indicata (PGPASSWORD o file pgpass)");
    else if (text.contains(QLatin1String("does not exist")) && text.contains(QLatin1String("database")))
        why = QStringLiteral("il database indicato non esiste sul server");
    else if (text.contains(QLatin1String("does not exist")) && text.contains(QLatin1String("role")))
        why = QStringLiteral("l'utente indicato non esiste sul server");
    else if (text.contains(QLatin1String("timeout")))
        why = QStringLiteral("il server non ha risposto entro il tempo di attesa");
    else if (text.contains(QLatin1String("no pg_hba.conf entry")) || text.contains(QLatin1String("permission denied")))
        why = QStringLiteral("il server non permette il collegamento a questo utente da questo computer");
    else if (text.contains(QLatin1String("connection string")) || text.contains(QLatin1String("invalid")))
        why = QStringLiteral("la stringa di connessione non è valida");
    else
        why = QStringLiteral("il server non è raggiungibile (spento, indirizzo o porta errati, rete interrotta)");
    const QString where = server.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(server);
    QString message = QStringLiteral("Impossibile collegarsi al server PostgreSQL%1: %2.").arg(where, why);
    if (!engineText.isEmpty())
        message += QStringLiteral("\rRisposta del server: ") + engineText.simplified();
    return message;
}

QString serverLost(const QString &server, const QString &engineText)
{
    const QString where = server.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(server);
    QString message = QStringLiteral("Il collegamento con il server PostgreSQL%1 si è interrotto: le modifiche in corso non sono state "
                                     "salvate.\rRiprovare quando il server è di nuovo raggiungibile.")
                          .arg(where);
    if (!engineText.isEmpty())
        message += QStringLiteral("\rRisposta del server: ") + engineText.simplified();
    return message;
}

QString serverReason(const QByteArray &sqlState, const QString &engineText)
{
    QString why;
    // Standard SQLSTATEs: 42501 insufficient privilege, 55P03 lock not available, 40P01 deadlock,
    // 23505 unique violation, 53100 disk full, class 08 connection failures and 57P01
    // administrator shutdown.
    if (sqlState == "42501")
        why = QStringLiteral("l'utente non ha i diritti necessari sul database");
    else if (sqlState == "55P03" || sqlState == "40P01")
        why = QStringLiteral("i dati sono in uso da un altro utente");
    else if (sqlState == "23505")
        why = QStringLiteral("un valore che deve essere unico esiste già");
    else if (sqlState == "53100")
        why = QStringLiteral("il disco del server è pieno");
    else if (sqlState.startsWith("08") || sqlState == "57P01")
        why = QStringLiteral("il collegamento con il server si è interrotto");
    // An unrecognised state gives the engine's text alone; a recognised one puts it after the
    // reason in parentheses.
    if (why.isEmpty())
        return engineText;
    return QStringLiteral("%1 (%2)").arg(why, engineText);
}

} // namespace StorageErrors

QString StorageErrors::cannotWriteFile(const QString &path)
{
    return QStringLiteral("Impossibile scrivere il file \"%1\": %2.").arg(QDir::toNativeSeparators(path), fileReason(path));
}
