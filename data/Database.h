#pragma once

#include "base/DataError.h"
#include "data/Engine.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

struct sqlite3;
struct TableDef;

// One connection to the engine that holds the tables: a SQLite file (data/sqlite) or a PostgreSQL
// server (data/postgresql). Only data/ knows which.
class Connection
{
public:
    // How long a statement waits for a lock another connection or program holds.
    static constexpr int BusyTimeoutMs = 8000;

    Connection() = default;
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // flags: SQLite open flags; the file is never created unless the flags say so.
    void open(const QString &path, int flags);
    // A PostgreSQL server, by a libpq connection string; the password from libpq's own places unless given.
    void connectServer(const QString &conninfo, const QString &password = QString());
    void close();
    bool isOpen() const { return m_impl != nullptr; }
    Engine::Kind engine() const { return m_kind; }
    bool onServer() const { return m_kind == Engine::Kind::PostgreSQL; }
    // The SQLite handle, for the code that works on SQLite's files and pages; null on a server.
    sqlite3 *handle() const { return m_db; }
    Engine::ConnectionImpl *impl() const { return m_impl.get(); }

    void exec(const QString &sql, const QVariantList &params = {});
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    qint64 lastInsertId() const;
    // Rows in bulk, on a server only: COPY … FROM STDIN in text format, `next` filling each chunk and
    // returning false at the end.
    void copyIn(const QString &sql, const std::function<bool(QByteArray &chunk)> &next);

    // Other programs' commits on the same register (a server announces them; on dati/ there are none):
    // see Engine::ConnectionImpl.
    void listenForChanges();
    qintptr changesSocket() const { return m_impl ? m_impl->changesSocket() : -1; }
    int takeChanges() { return m_impl ? m_impl->takeChanges() : -1; }
    // Called when a statement of this program ends with other programs' notices read along with it:
    // those wake no socket, and would wait for the next look otherwise.
    void onChangesRead(std::function<void()> changed) { m_changesRead = std::move(changed); }
    void takeChangesReadAlong();

    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    [[noreturn]] void fail(int rc, const QString &context = QString()) const;
    // The engine's failure as a DataError in Italian.
    [[noreturn]] void fail(const Engine::Failure &failure, const QString &context = QString()) const;
    // A server connection lost outside a transaction is opened again; one lost inside a transaction
    // fails until the transaction's owner rolls back (the server has rolled it back already).
    void ensureConnected();
    // What each new session of this connection takes before its first statement (the claim against a
    // restore): the session that was lost took it with it. Until it succeeds every statement fails with
    // its reason.
    void renewWithEachSession(std::function<void(Connection &)> renew) { m_renew = std::move(renew); }

private:
    void prepareSession();

    std::unique_ptr<Engine::ConnectionImpl> m_impl;
    sqlite3 *m_db = nullptr; // SQLite's own handle, owned by m_impl
    Engine::Kind m_kind = Engine::Kind::SQLite;
    QString m_server; // host, port and database, for messages
    std::function<void(Connection &)> m_renew;
    std::function<void()> m_changesRead;
    bool m_renewPending = false;
};

// A prepared statement; values bind from QVariant and read back as QVariant.
class Statement
{
public:
    Statement(Connection &c, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, const QVariant &value);           // 1-based
    Statement &bind(const QString &name, const QVariant &value); // ":name"
    Statement &bindAll(const QVariantList &values);
    bool step(); // true while a row is available
    void reset();

    int columnCount() const;
    QVariant value(int i) const;
    // The column as UTF-8 text without a copy, valid until the next step; empty for NULL. For loops
    // over many rows that would otherwise allocate per value.
    QByteArrayView utf8(int i) const;
    bool isNull(int i) const;

private:
    Connection &m_c;
    std::unique_ptr<Engine::StatementImpl> m_impl;
};

// Rolls back in its destructor unless committed.
class Transaction
{
public:
    explicit Transaction(Connection &c) : m_c(c) { m_c.begin(); }
    ~Transaction();
    void commit();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    Connection &m_c;
    bool m_done = false;
};

// One consistent view of the register for a run that only reads while others commit: on a server a
// read-only transaction at REPEATABLE READ, whose reads all see the same moment; on dati/ (one program
// at a time) nothing. Inside a transaction already open it adds nothing. Ends in its destructor.
class ReadSnapshot
{
public:
    explicit ReadSnapshot(Connection &c);
    ~ReadSnapshot();
    // Ends the view before the destructor (once the reads are over, e.g. before a question to the clerk).
    void end();
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;

private:
    Connection &m_c;
    bool m_open = false;
};

// Lets a statement that may fail run inside an open transaction without losing the transaction: a
// server aborts the whole transaction at the first error unless the statement ran under a savepoint.
// Rolls back to where it began in its destructor unless released; nests. Outside a transaction it
// does nothing (the statement is then a transaction of its own).
class Savepoint
{
public:
    explicit Savepoint(Connection &c);
    ~Savepoint();
    void release();
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;

private:
    Connection &m_c;
    QString m_name; // empty: no transaction was open, or released
};

// One table file opened on its own (creation, import, repair, maintenance).
class SingleFileDatabase
{
public:
    enum Mode { Open, Create, ReadOnly };
    SingleFileDatabase(const QString &path, Mode mode);
    Connection &connection() { return m_c; }

private:
    Connection m_c;
};

// The database "TARVIDO": the table files of one folder attached under one handle, so that
// joins and transactions work across them. The main schema is the file MainFileName beside the
// tables: SQLite writes the master journal of a commit over several files beside it, so an
// interrupted commit is rolled back whole at the next opening, whatever happened to the temp folder.
// It also remembers how each table file looked when the database was last closed cleanly: a file
// found so again is not checked page by page at opening.
class Database
{
public:
    // Neither a table (*.DAT) nor an index (*.IDX): backups and the repair list leave it alone.
    static constexpr const char *MainFileName = "TARVIDO.db";

    // TooNew: the file carries a schema version newer than this program's; it is left untouched.
    // Busy: another program holds the file locked beyond the wait; it is neither missing nor damaged.
    // Foreign: the file holds objects the program does not make (Schema::foreignObject); it is left
    // untouched, so that none of them acts or stands in for another table.
    enum class OpenResult { Opened, Damaged, Unavailable, TooNew, Busy, Foreign };

    Database() = default;
    ~Database();

    void open(const QString &folder); // the folder must exist
    // The tables on a PostgreSQL server instead of a folder: connects, and in an empty database creates
    // and fills the tables (ServerLayout::prepare). folder: the program's data folder all the same, for
    // what lies beside it (Trasmissioni).
    void openServer(const QString &conninfo, const QString &password = QString(), const QString &folder = QString());
    bool onServer() const { return m_c.onServer(); }
    void close();
    bool isOpen() const { return m_c.isOpen(); }
    QString folder() const { return m_folder; }
    Connection &connection() { return m_c; }

    // Attaches the table's file. Damaged: the engine found the file corrupt or unreadable;
    // Unavailable: missing file, missing table or any other failure. errorText gets the engine's text,
    // or for Foreign and TooNew the message for the clerk.
    // The page-level check runs unless the file is as the last clean close left it.
    OpenResult attachTable(const TableDef &table, QString *errorText = nullptr);
    // The schema version of an attached table's file.
    int schemaVersion(const TableDef &table);
    // Brings an attached table's file from an older schema version to the program's, in one
    // transaction; progress gets 0..100.
    void upgradeTable(const TableDef &table, const std::function<void(int)> &progress = {});
    void detachTable(const TableDef &table);
    bool isAttached(const TableDef &table) const;
    bool isAttached(const QString &tableName) const { return m_attached.contains(tableName, Qt::CaseInsensitive); }
    QString tablePath(const TableDef &table) const;

    void startTransaction() { m_c.begin(); }
    void commit() { m_c.commit(); }
    void rollback() { m_c.rollback(); }
    bool inTransaction() const { return m_c.inTransaction(); }

    // The schema version in a table file's header, read without opening it; -1 when unreadable.
    static int fileSchemaVersion(const QString &path);
    // "è stato scritto da una versione più recente del programma (…)": why a file of that layout version,
    // newer than the program's, is refused.
    static QString newerLayoutText(int version);

private:
    struct FileStamp
    {
        qint64 size = -1;
        qint64 modified = -1;
        bool operator==(const FileStamp &) const = default;
    };
    static FileStamp stampOf(const QString &path);
    void writeCleanClose();

    Connection m_c;
    QString m_folder;
    int m_serverVersion = 0; // the layout the server's tables carry
    bool m_durable = false;  // the main schema is the file beside the tables (not a read-only folder)
    QStringList m_attached;
    QHash<QString, FileStamp> m_cleanStamps; // file name -> how the last clean close left it
    QStringList m_opened;                    // file names attached without fault in this session
};
