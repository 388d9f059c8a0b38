#include "data/Database.h"
#include "data/postgresql/PgEngine.h"
#include "data/sqlite/PageChecksum.h"
#include "data/sqlite/SqliteEngine.h"

#include "data/Clerks.h"
#include "data/Schema.h"
#include "data/ServerLayout.h"
#include "data/StorageErrors.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <atomic>

#include <sqlite3.h>

bool DataError::isDamage() const
{
    const int primary = m_code & 0xff;
    if (StorageErrors::isBusy(m_code))
        return false; // a table someone else holds is not damaged
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR;
}

// ---- Connection

Connection::~Connection()
{
    close();
}

void Connection::open(const QString &path, int flags)
{
    close();
    try {
        m_impl = SqliteEngine::open(path, flags, &m_db);
    } catch (const Engine::Failure &f) {
        const QString reason = StorageErrors::reason(f.code);
        throw DataError(
            QStringLiteral("Impossibile aprire %1: %2").arg(QDir::toNativeSeparators(path), !reason.isEmpty() ? reason : f.text), f.code);
    }
    m_kind = Engine::Kind::SQLite;
    // A reader waits for a write in progress (another copy's commit) instead of failing.
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    exec(QStringLiteral("PRAGMA case_sensitive_like = ON"));
    // Deleted rows are overwritten, so that no page read by the repair can bring one back (files attached
    // later take the setting of the main one).
    exec(QStringLiteral("PRAGMA secure_delete = ON"));
}

void Connection::connectServer(const QString &conninfo, const QString &password)
{
    close();
    m_server = PgEngine::describe(conninfo);
    try {
        m_impl = PgEngine::connect(conninfo, password, Clerks::applicationName());
    } catch (const Engine::Failure &f) {
        throw DataError(StorageErrors::serverUnreachable(m_server, f.text),
                        f.code == Engine::NeedsPassword ? StorageErrors::NeedsPassword : 0);
    }
    m_kind = Engine::Kind::PostgreSQL;
    prepareSession();
}

void Connection::prepareSession()
{
    // A lock another clerk holds is waited for, but not for ever.
    exec(QStringLiteral("SET lock_timeout = '%1ms'").arg(BusyTimeoutMs));
}

void Connection::ensureConnected()
{
    if (!m_impl)
        return;
    if (m_impl->lost()) {
        if (m_impl->inTransaction())
            throw DataError(StorageErrors::serverLost(m_server, QString()));
        try {
            m_impl->reconnect();
        } catch (const Engine::Failure &f) {
            throw DataError(StorageErrors::serverUnreachable(m_server, f.text));
        }
        prepareSession();
        m_renewPending = bool(m_renew);
    }
    if (m_renewPending) {
        // Cleared first: what it runs comes through here too.
        m_renewPending = false;
        try {
            m_renew(*this);
        } catch (...) {
            m_renewPending = true;
            throw;
        }
    }
}

void Connection::close()
{
    m_impl.reset();
    m_db = nullptr;
    m_renew = nullptr;
    m_changesRead = nullptr;
    m_renewPending = false;
}

void Connection::fail(int rc, const QString &context) const
{
    fail(Engine::Failure{rc, m_impl ? m_impl->errorText(rc) : QString::fromUtf8(sqlite3_errstr(rc)), {}}, context);
}

void Connection::fail(const Engine::Failure &failure, const QString &context) const
{
    if (m_kind == Engine::Kind::PostgreSQL) {
        QString text = StorageErrors::serverReason(failure.sqlState, failure.text);
        if (!context.isEmpty())
            text = context + QStringLiteral(": ") + text;
        if (failure.code == Engine::Unreachable) {
            // Lost with a transaction open: the server rolls it back, nothing of it is written.
            if (m_impl && m_impl->inTransaction())
                throw DataError(StorageErrors::serverLost(m_server, failure.text));
            throw DataError(StorageErrors::serverUnreachable(m_server, failure.text));
        }
        throw DataError(QStringLiteral("Errore del database: %1").arg(text));
    }
    const int rc = failure.code;
    // The clerk reads the reason in Italian; the engine's own text stays only for faults of the program.
    const QString reason = StorageErrors::reason(rc);
    QString text = !reason.isEmpty() ? reason : failure.text;
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    const DataError error(QStringLiteral("Errore del database: %1").arg(text), rc);
    if (error.isDamage())
        throw DataError(QStringLiteral("Gli archivi risultano danneggiati (%1).\rUtilizzare il menu Utilità e la funzione "
                                       "Riparazione degli archivi.")
                            .arg(text),
                        rc);
    throw error;
}

void Connection::exec(const QString &sql, const QVariantList &params)
{
    Statement s(*this, sql);
    s.bindAll(params);
    while (s.step()) {
    }
}

QVariant Connection::scalar(const QString &sql, const QVariantList &params)
{
    Statement s(*this, sql);
    s.bindAll(params);
    if (s.step())
        return s.value(0);
    return {};
}

qint64 Connection::lastInsertId() const
{
    try {
        return m_impl->lastInsertId();
    } catch (const Engine::Failure &f) {
        fail(f);
    }
}

void Connection::copyIn(const QString &sql, const std::function<bool(QByteArray &chunk)> &next)
{
    try {
        m_impl->copyIn(sql, next);
    } catch (const Engine::Failure &f) {
        fail(f);
    }
}

void Connection::listenForChanges()
{
    try {
        if (m_impl)
            m_impl->listenForChanges();
    } catch (const Engine::Failure &f) {
        fail(f);
    }
}

void Connection::takeChangesReadAlong()
{
    if (m_changesRead && m_impl && m_impl->takeBufferedChanges() > 0)
        m_changesRead();
}

void Connection::begin()
{
    ensureConnected();
    if (inTransaction())
        throw DataError(QStringLiteral("Errore del database: una transazione è già attiva"));
    exec(QStringLiteral("BEGIN"));
}

void Connection::commit()
{
    exec(QStringLiteral("COMMIT"));
}

void Connection::rollback()
{
    if (m_impl && m_impl->lost()) {
        // The server rolled back when the connection was lost: there is nothing to send.
        m_impl->abandonTransaction();
        return;
    }
    if (inTransaction())
        exec(QStringLiteral("ROLLBACK"));
}

bool Connection::inTransaction() const
{
    return m_impl && m_impl->inTransaction();
}

// ---- Statement

Statement::Statement(Connection &c, const QString &sql) : m_c(c)
{
    if (!c.isOpen())
        throw DataError(QStringLiteral("Errore del database: il database non è aperto"));
    c.ensureConnected();
    try {
        m_impl = c.impl()->prepare(sql);
    } catch (const Engine::Failure &f) {
        c.fail(f);
    }
}

Statement::~Statement()
{
    m_impl.reset();
    m_c.takeChangesReadAlong();
}

Statement &Statement::bind(int index, const QVariant &value)
{
    try {
        m_impl->bind(index, value);
    } catch (const Engine::Failure &f) {
        m_c.fail(f);
    }
    return *this;
}

Statement &Statement::bind(const QString &name, const QVariant &value)
{
    const int index = m_impl->parameterIndex(name);
    if (index == 0)
        throw DataError(QStringLiteral("Errore del database: parametro %1 sconosciuto").arg(name));
    return bind(index, value);
}

Statement &Statement::bindAll(const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values.at(i));
    return *this;
}

bool Statement::step()
{
    try {
        if (m_impl->step())
            return true;
    } catch (const Engine::Failure &f) {
        m_c.fail(f);
    }
    m_c.takeChangesReadAlong();
    return false;
}

void Statement::reset()
{
    m_impl->reset();
}

int Statement::columnCount() const
{
    return m_impl->columnCount();
}

QVariant Statement::value(int i) const
{
    return m_impl->value(i);
}

QByteArrayView Statement::utf8(int i) const
{
    return m_impl->utf8(i);
}

bool Statement::isNull(int i) const
{
    return m_impl->isNull(i);
}

// ---- Transaction

Transaction::~Transaction()
{
    if (!m_done) {
        try {
            m_c.rollback();
        } catch (...) {
        }
    }
}

void Transaction::commit()
{
    m_c.commit();
    m_done = true;
}

// ---- ReadSnapshot

ReadSnapshot::ReadSnapshot(Connection &c) : m_c(c)
{
    if (!m_c.onServer())
        return;
    m_c.ensureConnected();
    if (m_c.inTransaction())
        return;
    m_c.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    m_open = true;
}

ReadSnapshot::~ReadSnapshot()
{
    try {
        end();
    } catch (...) {
        // The connection is gone: so is the transaction.
    }
}

void ReadSnapshot::end()
{
    if (!m_open)
        return;
    m_open = false;
    // Nothing was written: a rollback ends it as well as a commit would, and cannot fail over a write.
    m_c.rollback();
}

// ---- Savepoint

Savepoint::Savepoint(Connection &c) : m_c(c)
{
    if (!m_c.inTransaction())
        return;
    static std::atomic<quint64> counter{0};
    const QString name = QStringLiteral("tarvido_%1").arg(++counter);
    m_c.exec(QStringLiteral("SAVEPOINT %1").arg(name));
    m_name = name;
}

Savepoint::~Savepoint()
{
    if (m_name.isEmpty() || !m_c.isOpen() || !m_c.inTransaction())
        return;
    try {
        m_c.exec(QStringLiteral("ROLLBACK TO SAVEPOINT %1").arg(m_name));
        m_c.exec(QStringLiteral("RELEASE SAVEPOINT %1").arg(m_name));
    } catch (...) {
        // The transaction itself is gone (a lost server, an engine that rolled it back): its owner learns
        // that at its commit.
    }
}

void Savepoint::release()
{
    if (m_name.isEmpty())
        return;
    m_c.exec(QStringLiteral("RELEASE SAVEPOINT %1").arg(m_name));
    m_name.clear();
}

// ---- SingleFileDatabase

SingleFileDatabase::SingleFileDatabase(const QString &path, Mode mode)
{
    int flags = SQLITE_OPEN_READWRITE;
    if (mode == Create)
        flags |= SQLITE_OPEN_CREATE;
    else if (mode == ReadOnly)
        flags = SQLITE_OPEN_READONLY;
    m_c.open(path, flags);
}

// ---- Database

namespace {

// The last clean close: one row per table file with its size and modification time.
const char *const CleanCloseTable = "CHIUSURA";

} // namespace

Database::~Database()
{
    close();
}

void Database::open(const QString &folder)
{
    close();
    if (!QFileInfo(folder).isDir())
        throw DataError(QStringLiteral("La cartella dei dati %1 non esiste").arg(QDir::toNativeSeparators(folder)));
    m_folder = folder;
    const QString mainPath = QDir(folder).filePath(QLatin1String(MainFileName));
    try {
        m_c.open(mainPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
        m_c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (FILE TEXT PRIMARY KEY, DIMENSIONE INTEGER, MODIFICA INTEGER)")
                     .arg(QLatin1String(CleanCloseTable)));
        Transaction tr(m_c);
        {
            Statement s(m_c, QStringLiteral("SELECT FILE, DIMENSIONE, MODIFICA FROM main.%1").arg(QLatin1String(CleanCloseTable)));
            while (s.step())
                m_cleanStamps.insert(s.value(0).toString(), {s.value(1).toLongLong(), s.value(2).toLongLong()});
        }
        // Until the next clean close, nothing is known about the files.
        m_c.exec(QStringLiteral("DELETE FROM main.%1").arg(QLatin1String(CleanCloseTable)));
        tr.commit();
        m_durable = true;
    } catch (const DataError &) {
        // A folder that cannot be written: nothing will be committed to it, so no master journal is
        // needed, and the main schema lives in memory. Every file is checked.
        m_cleanStamps.clear();
        m_c.open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        m_durable = false;
    }
}

void Database::openServer(const QString &conninfo, const QString &password, const QString &folder)
{
    close();
    m_folder = folder;
    m_c.connectServer(conninfo, password);
    try {
        // Not while a restore replaces the register; nor after the session was lost and opened again.
        Clerks::takeSharedClaim(m_c);
        m_c.renewWithEachSession(&Clerks::takeSharedClaim);
        m_serverVersion = ServerLayout::prepare(m_c);
    } catch (...) {
        m_c.close();
        throw;
    }
}

void Database::close()
{
    if (m_c.onServer()) {
        m_c.close();
        m_attached.clear();
        return;
    }
    if (m_c.isOpen()) {
        try {
            m_c.rollback();
        } catch (...) {
        }
        for (const QString &name : QStringList(m_attached)) {
            m_attached.removeAll(name);
            try {
                m_c.exec(QStringLiteral("DETACH DATABASE %1").arg(name));
            } catch (const DataError &) {
            }
        }
        if (m_durable)
            writeCleanClose();
    }
    m_c.close();
    m_attached.clear();
    m_opened.clear();
    m_cleanStamps.clear();
    m_durable = false;
}

void Database::writeCleanClose()
{
    try {
        Transaction tr(m_c);
        Statement insert(m_c, QStringLiteral("INSERT OR REPLACE INTO main.%1 (FILE, DIMENSIONE, MODIFICA) VALUES (?, ?, ?)")
                                  .arg(QLatin1String(CleanCloseTable)));
        for (const QString &fileName : std::as_const(m_opened)) {
            const FileStamp stamp = stampOf(QDir(m_folder).filePath(fileName));
            if (stamp.size < 0)
                continue;
            insert.reset();
            insert.bindAll({fileName, stamp.size, stamp.modified});
            insert.step();
        }
        tr.commit();
    } catch (const DataError &) {
        // Without the record every file is checked at the next opening.
    }
}

Database::FileStamp Database::stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

int Database::fileSchemaVersion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The database header: 16 bytes of magic string, the user version big-endian at offset 60.
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return -1;
    const auto *b = reinterpret_cast<const uchar *>(header.constData()) + 60;
    return int((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]));
}

QString Database::newerLayoutText(int version)
{
    return QStringLiteral("è stato scritto da una versione più recente del programma (versione %1 degli archivi, questo "
                          "programma arriva alla %2)")
        .arg(version)
        .arg(Schema::Version);
}

QString Database::tablePath(const TableDef &table) const
{
    return QDir(m_folder).filePath(table.fileName);
}

bool Database::isAttached(const TableDef &table) const
{
    return m_attached.contains(table.name);
}

namespace {

// A table another program holds is in use, not damaged: it is never handed to the repair.
Database::OpenResult resultOf(const DataError &e)
{
    if (StorageErrors::isBusy(e.code()))
        return Database::OpenResult::Busy;
    return e.isDamage() ? Database::OpenResult::Damaged : Database::OpenResult::Unavailable;
}

} // namespace

Database::OpenResult Database::attachTable(const TableDef &table, QString *errorText)
{
    if (!isOpen())
        throw DataError(QStringLiteral("Errore del database: il database non è aperto"));
    if (isAttached(table))
        return OpenResult::Opened;
    if (onServer()) {
        // The server's tables were checked at the connection.
        m_attached << table.name;
        return OpenResult::Opened;
    }
    const QString path = tablePath(table);
    auto unavailable = [&](const QString &text) {
        if (errorText)
            *errorText = text;
        return OpenResult::Unavailable;
    };
    if (!QFileInfo(path).isFile())
        return unavailable(QStringLiteral("File %1 non trovato").arg(table.fileName));
    const int version = fileSchemaVersion(path);
    if (version > Schema::Version) {
        if (errorText)
            *errorText = QStringLiteral("Il file %1 %2 e non viene aperto.\rAggiornare il programma con la funzione Ricerca "
                                        "aggiornamenti.")
                             .arg(table.fileName, newerLayoutText(version));
        return OpenResult::TooNew;
    }
    // A hot journal means an interrupted write that SQLite rolls back at the first reading: the file
    // is no longer as the clean close left it.
    const bool hotJournal = QFileInfo(path + QStringLiteral("-journal")).size() > 0 || QFileInfo(path + QStringLiteral("-wal")).size() > 0;
    const auto clean = m_cleanStamps.constFind(table.fileName);
    const bool needsCheck = hotJournal || clean == m_cleanStamps.constEnd() || !(*clean == stampOf(path));

    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw");
    try {
        m_c.exec(QStringLiteral("ATTACH DATABASE ? AS %1").arg(table.name), {uri});
    } catch (const DataError &e) {
        if (errorText)
            *errorText = e.message();
        return resultOf(e);
    }
    m_attached << table.name;
    try {
        const QVariant found = m_c.scalar(
            QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE").arg(table.name),
            {table.name});
        if (found.toInt() != 1) {
            detachTable(table);
            return unavailable(QStringLiteral("Tabella %1 non trovata nel file %2").arg(table.name, table.fileName));
        }
        // Only the program's own objects: no table of another name can stand in for the file that holds
        // it, and no constraint, default or index of anyone else's runs on what the program writes.
        const QString foreign = Schema::foreignObject(m_c, table.name, table);
        if (!foreign.isEmpty()) {
            detachTable(table);
            if (errorText)
                *errorText = QStringLiteral("Il file %1 %2 e non viene aperto.\rUtilizzare il menu Utilità e la funzione "
                                            "Riparazione archivi: la tabella sarà ricostruita con i soli dati.")
                                 .arg(table.fileName, foreign);
            return OpenResult::Foreign;
        }
        if (needsCheck) {
            // A page-level check: finds a file damaged anywhere, not just in its header.
            QString verdict;
            {
                Statement check(m_c, QStringLiteral("PRAGMA %1.quick_check(1)").arg(table.name));
                if (check.step())
                    verdict = check.value(0).toString();
            }
            if (verdict != QLatin1String("ok")) {
                const QString text = verdict;
                detachTable(table);
                if (errorText)
                    *errorText = text;
                return OpenResult::Damaged;
            }
        }
    } catch (const DataError &e) {
        detachTable(table);
        if (errorText)
            *errorText = e.message();
        return resultOf(e);
    }
    if (!m_opened.contains(table.fileName))
        m_opened << table.fileName;
    return OpenResult::Opened;
}

int Database::schemaVersion(const TableDef &table)
{
    if (onServer())
        return m_serverVersion;
    return m_c.scalar(QStringLiteral("PRAGMA %1.user_version").arg(table.name)).toInt();
}

void Database::upgradeTable(const TableDef &table, const std::function<void(int)> &progress)
{
    const int from = schemaVersion(table);
    if (from >= Schema::Version)
        return;
    const QStringList steps = Schema::upgradeSql(table, table.name, from);
    Transaction tr(m_c);
    for (int i = 0; i < steps.size(); ++i) {
        if (progress)
            progress(i * 100 / std::max<qsizetype>(steps.size(), 1));
        m_c.exec(steps.at(i));
    }
    Schema::fillAddedColumns(m_c, table, table.name, from);
    Schema::updateDeliveredRows(m_c, table, table.name, from, isAttached(Schema::richiedenti()) ? Schema::richiedenti().name : QString());
    m_c.exec(QStringLiteral("PRAGMA %1.user_version = %2").arg(table.name).arg(Schema::Version));
    tr.commit();
    if (from < 2) {
        // Version 2: the reserved bytes of each page hold its checksum; the file is rewritten once to make
        // room for them (atomically: VACUUM goes through the journal).
        const QByteArray schema = table.name.toUtf8();
        PageChecksum::reserve(m_c.handle(), schema.constData());
        m_c.exec(QStringLiteral("VACUUM %1").arg(table.name));
    }
    if (progress)
        progress(100);
}

void Database::detachTable(const TableDef &table)
{
    if (!isAttached(table))
        return;
    m_attached.removeAll(table.name);
    if (onServer())
        return;
    try {
        m_c.exec(QStringLiteral("DETACH DATABASE %1").arg(table.name));
    } catch (const DataError &) {
    }
}
