#include "data/Database.h"
#include "data/PageChecksum.h"

#include "data/Schema.h"
#include "data/StorageErrors.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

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
    const QByteArray name = path.toUtf8();
    // Every page the program writes carries its checksum (PageChecksum), the repair's evidence.
    int rc = sqlite3_open_v2(name.constData(), &m_db, flags, PageChecksum::vfsName());
    if (rc != SQLITE_OK) {
        const QString reason = StorageErrors::reason(rc);
        const QString text = !reason.isEmpty() ? reason : m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DataError(QStringLiteral("Impossibile aprire %1: %2").arg(QDir::toNativeSeparators(path), text), rc);
    }
    sqlite3_extended_result_codes(m_db, 1);
    // A reader waits for a write in progress (another copy's commit) instead of failing.
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    exec(QStringLiteral("PRAGMA case_sensitive_like = ON"));
    // Deleted rows are overwritten, so that no page read by the repair can bring one back (files attached
    // later take the setting of the main one).
    exec(QStringLiteral("PRAGMA secure_delete = ON"));
}

void Connection::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Connection::fail(int rc, const QString &context) const
{
    // The clerk reads the reason in Italian; the engine's own text stays only for faults of the program.
    const QString reason = StorageErrors::reason(rc);
    QString text = !reason.isEmpty() ? reason : m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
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
    return sqlite3_last_insert_rowid(m_db);
}

void Connection::begin()
{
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
    if (inTransaction())
        exec(QStringLiteral("ROLLBACK"));
}

bool Connection::inTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

// ---- Statement

Statement::Statement(Connection &c, const QString &sql) : m_c(c)
{
    if (!c.isOpen())
        throw DataError(QStringLiteral("Errore del database: il database non è aperto"));
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(c.handle(), text.constData(), int(text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        c.fail(rc);
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement &Statement::bind(int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::Bool: rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong()); break;
        case QMetaType::Double: rc = sqlite3_bind_double(m_stmt, index, value.toDouble()); break;
        case QMetaType::QDate:
            rc = sqlite3_bind_text(m_stmt, index, value.toDate().toString(Qt::ISODate).toUtf8().constData(), -1, SQLITE_TRANSIENT);
            break;
        default: {
            const QByteArray t = value.toString().toUtf8();
            rc = sqlite3_bind_text(m_stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        m_c.fail(rc);
    return *this;
}

Statement &Statement::bind(const QString &name, const QVariant &value)
{
    const int index = sqlite3_bind_parameter_index(m_stmt, name.toUtf8().constData());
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
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(m_stmt);
    m_c.fail(rc);
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QVariant Statement::value(int i) const
{
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_NULL: return {};
    default: {
        const char *t = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
        return QVariant(QString::fromUtf8(t, sqlite3_column_bytes(m_stmt, i)));
    }
    }
}

QByteArrayView Statement::utf8(int i) const
{
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    return t ? QByteArrayView(t, sqlite3_column_bytes(m_stmt, i)) : QByteArrayView();
}

bool Statement::isNull(int i) const
{
    return sqlite3_column_type(m_stmt, i) == SQLITE_NULL;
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

void Database::close()
{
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
    try {
        m_c.exec(QStringLiteral("DETACH DATABASE %1").arg(table.name));
    } catch (const DataError &) {
    }
}
