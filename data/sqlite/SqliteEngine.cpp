/*
 * Adapts the SQLite C API to the Engine connection and statement interfaces. open() creates a
 * connection through the page-checksum VFS, and each prepare() wraps one sqlite3_stmt that its
 * SqliteStatement finalizes on destruction, while SqliteConnection closes the handle. Every
 * failing call throws Engine::Failure carrying the result code and the engine's message.
 */
#include "data/sqlite/SqliteEngine.h"

#include "data/sqlite/PageChecksum.h"

#include <QDate>

#include <sqlite3.h>

namespace {

// With a handle, the connection's last error message; without one, the generic text for the code.
[[noreturn]] void raise(sqlite3 *db, int rc)
{
    throw Engine::Failure{rc, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)), {}};
}

class SqliteStatement final : public Engine::StatementImpl
{
public:
    SqliteStatement(sqlite3 *db, const QString &sql) : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        // The length is passed, so no terminator is searched for; the null tail pointer means only
        // the first statement in the text is compiled.
        const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr);
        if (rc != SQLITE_OK)
            raise(db, rc);
    }
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }

    void bind(int index, const QVariant &value) override
    {
        int rc = SQLITE_OK;
        // Both an invalid and a null QVariant bind SQL NULL.
        if (!value.isValid() || value.isNull()) {
            rc = sqlite3_bind_null(m_stmt, index);
        } else {
            switch (value.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            // Every integer type, Bool included (true as 1), is bound as a 64-bit integer.
            case QMetaType::Bool: rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong()); break;
            case QMetaType::Double: rc = sqlite3_bind_double(m_stmt, index, value.toDouble()); break;
            case QMetaType::QDate:
                // A date is stored as ISO text such as "2020-03-01"; SQLITE_TRANSIENT makes SQLite
                // copy it, needed because the temporary buffer dies at the end of this statement.
                rc = sqlite3_bind_text(m_stmt, index, value.toDate().toString(Qt::ISODate).toUtf8().constData(), -1, SQLITE_TRANSIENT);
                break;
            default: {
                const QByteArray t = value.toString().toUtf8();
                rc = sqlite3_bind_text(m_stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK)
            raise(m_db, rc);
    }
    // The name must include its prefix, as in ":id"; 0 means no such parameter.
    int parameterIndex(const QString &name) const override { return sqlite3_bind_parameter_index(m_stmt, name.toUtf8().constData()); }
    bool step() override
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // Reset before throwing, so the statement can be run again after the failure.
        sqlite3_reset(m_stmt);
        raise(m_db, rc);
    }
    void reset() override
    {
        sqlite3_reset(m_stmt);
        // Resetting alone keeps the bindings; clearing sets every parameter back to NULL.
        sqlite3_clear_bindings(m_stmt);
    }
    int columnCount() const override { return sqlite3_column_count(m_stmt); }
    QVariant value(int i) const override
    {
        switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(m_stmt, i)));
        case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_stmt, i));
        case SQLITE_NULL: return {};
        // TEXT and BLOB columns both come back as a string; the byte count is read after the text
        // call so it measures the UTF-8 result.
        default: {
            const char *t = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
            return QVariant(QString::fromUtf8(t, sqlite3_column_bytes(m_stmt, i)));
        }
        }
    }
    QByteArrayView utf8(int i) const override
    {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
        // The view points into SQLite's buffer and is valid only until the next step or reset; a
        // NULL column gives an empty view.
        return t ? QByteArrayView(t, sqlite3_column_bytes(m_stmt, i)) : QByteArrayView();
    }
    bool isNull(int i) const override { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

class SqliteConnection final : public Engine::ConnectionImpl
{
public:
    explicit SqliteConnection(sqlite3 *db) : m_db(db) {}
    // close_v2 lets the handle close once any statements still open are finalized.
    ~SqliteConnection() override { sqlite3_close_v2(m_db); }
    Engine::Kind kind() const override { return Engine::Kind::SQLite; }
    std::unique_ptr<Engine::StatementImpl> prepare(const QString &sql) override { return std::make_unique<SqliteStatement>(m_db, sql); }
    qint64 lastInsertId() override { return sqlite3_last_insert_rowid(m_db); }
    bool inTransaction() const override { return sqlite3_get_autocommit(m_db) == 0; }
    QString errorText(int code) const override
    {
        return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code));
    }

private:
    sqlite3 *m_db;
};

} // namespace

namespace SqliteEngine {

std::unique_ptr<Engine::ConnectionImpl> open(const QString &path, int flags, sqlite3 **handle)
{
    sqlite3 *db = nullptr;
    const QByteArray name = path.toUtf8();
    // Every page the program writes carries its checksum (PageChecksum), the repair's evidence. A
    // connection is used by one thread only: without the engine's own lock, reading a row's values
    // costs no lock and unlock per value.
    if (!(flags & SQLITE_OPEN_FULLMUTEX))
        flags |= SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, PageChecksum::vfsName());
    if (rc != SQLITE_OK) {
        // The handle can be set even on failure: its message is read before closing it.
        const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
        sqlite3_close(db);
        throw Engine::Failure{rc, text, {}};
    }
    // Failure codes then carry the extended value, for example a specific I/O error rather than
    // SQLITE_IOERR alone.
    sqlite3_extended_result_codes(db, 1);
    *handle = db;
    return std::make_unique<SqliteConnection>(db);
}

} // namespace SqliteEngine
