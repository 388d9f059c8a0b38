#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// What an engine behind Connection and Statement offers. Each engine (data/sqlite, data/postgresql)
// implements it; everyone else speaks to Connection, Statement and the data module.
namespace Engine {

enum class Kind { SQLite, PostgreSQL };

// A failure as the engine reports it: its own result code (SQLite) or SQLSTATE (PostgreSQL) and text.
// Connection turns it into a DataError in Italian.
struct Failure
{
    int code = 0;
    QString text;
    QByteArray sqlState; // PostgreSQL's five-character class and condition, empty for SQLite
};

// Failure codes of a server connection: it never came up or was lost, or it needs a password.
enum ServerFailure { Unreachable = 1, NeedsPassword = 2 };

class StatementImpl
{
public:
    virtual ~StatementImpl() = default;
    virtual void bind(int index, const QVariant &value) = 0;   // 1-based
    virtual int parameterIndex(const QString &name) const = 0; // ":name"; 0 when unknown
    virtual bool step() = 0;
    virtual void reset() = 0;
    virtual int columnCount() const = 0;
    virtual QVariant value(int i) const = 0;
    virtual QByteArrayView utf8(int i) const = 0;
    virtual bool isNull(int i) const = 0;
};

class ConnectionImpl
{
public:
    virtual ~ConnectionImpl() = default;
    virtual Kind kind() const = 0;
    virtual std::unique_ptr<StatementImpl> prepare(const QString &sql) = 0;
    virtual qint64 lastInsertId() = 0;
    // On a lost connection: whether a transaction was open when it was lost (the server has rolled it back).
    virtual bool inTransaction() const = 0;
    // The engine's text for a result code met outside a statement.
    virtual QString errorText(int code) const = 0;
    // A server connection lost (the server stopped, the network cut).
    virtual bool lost() const { return false; }
    // The transaction open when the connection was lost is known to be gone.
    virtual void abandonTransaction() {}
    // Connects again after a loss with the same parameters; throws Failure while the server cannot be reached.
    virtual void reconnect() {}
    // Rows in bulk by a COPY … FROM STDIN statement in text format: `next` fills the chunk it is given
    // and returns false once there is no more. Only the server has it.
    virtual void copyIn(const QString &sql, const std::function<bool(QByteArray &chunk)> &next)
    {
        Q_UNUSED(sql)
        Q_UNUSED(next)
        throw Failure{0, QStringLiteral("COPY non disponibile su questo motore"), {}};
    }

    // Other programs' commits, where the engine announces them (a server): from listenForChanges() on,
    // the socket turns readable when a notice may have come, and takeChanges() reads what came without
    // waiting: how many other programs' commits were announced, -1 when the connection is lost.
    virtual void listenForChanges() {}
    virtual qintptr changesSocket() const { return -1; }
    virtual int takeChanges() { return 0; }
    // The notices already read along with this program's own statements (they wake no socket), without
    // reading anything more: how many other programs' commits they announce.
    virtual int takeBufferedChanges() { return 0; }
};

} // namespace Engine
