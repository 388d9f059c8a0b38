#include "data/postgresql/PgEngine.h"

#include <QDate>
#include <QList>
#include <QStringList>

#include <libpq-fe.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

// Type identifiers of pg_type for the values read back as numbers.
constexpr Oid BoolOid = 16;
constexpr Oid Int8Oid = 20;
constexpr Oid Int2Oid = 21;
constexpr Oid Int4Oid = 23;
constexpr Oid OidOid = 26;
constexpr Oid Float4Oid = 700;
constexpr Oid Float8Oid = 701;
constexpr Oid NumericOid = 1700;

[[noreturn]] void raise(PGconn *conn, const PGresult *res)
{
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const char *primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    QString text = QString::fromUtf8(primary ? primary : PQerrorMessage(conn)).trimmed();
    throw Engine::Failure{PQstatus(conn) == CONNECTION_BAD ? int(Engine::Unreachable) : 0, text, QByteArray(state ? state : "")};
}

// The channel on which each program announces its commits to the others.
constexpr const char *ChangesChannel = "tarvido";

// What the statements of one connection share: the connection, whether a transaction was open after
// the last statement (what is known of it once the connection is lost, or while a read is under way),
// and whether the transaction under way has announced its changes already.
class PgStatement;

struct Session
{
    PGconn *conn = nullptr;
    bool inTransaction = false;
    bool announced = false;
    // The read under way on the connection, if any: see PgStatement.
    PgStatement *reading = nullptr;

    // Frees the connection for another statement.
    void settle();

    // After each statement that changed rows, the other programs are told: inside a transaction the
    // server holds the notice until the commit and drops it with a rollback, so they hear of committed
    // changes only; a statement outside one has committed already.
    void after(const PGresult *res)
    {
        const QByteArrayView tag(PQcmdStatus(const_cast<PGresult *>(res)));
        const QByteArrayView rows(PQcmdTuples(const_cast<PGresult *>(res)));
        const bool wrote = ((tag.startsWith("INSERT") || tag.startsWith("UPDATE") || tag.startsWith("DELETE") || tag.startsWith("COPY")
                             || tag.startsWith("MERGE"))
                            && !rows.isEmpty() && rows != "0")
                           || tag.startsWith("TRUNCATE");
        const PGTransactionStatusType status = PQtransactionStatus(conn);
        // A rollback (to a savepoint too) may have taken the notice away with it.
        if (status == PQTRANS_IDLE || tag.startsWith("ROLLBACK"))
            announced = false;
        if (!wrote || announced || (status != PQTRANS_IDLE && status != PQTRANS_INTRANS))
            return;
        PQclear(PQexec(conn, QByteArray("NOTIFY ").append(ChangesChannel).constData()));
        announced = status == PQTRANS_INTRANS;
    }
};

// A statement. A read (SELECT) comes from the server a row at a time, so that a read of the whole
// register never holds it in memory; while it is under way the connection serves no other statement,
// so one that comes first has the rest of the read kept by the client (Session::settle). Other
// statements come back whole.
class PgStatement final : public Engine::StatementImpl
{
public:
    PgStatement(Session &session, const QString &sql) : m_session(session), m_conn(session.conn)
    {
        m_sql = PgEngine::numberParameters(sql, &m_names).toUtf8();
        m_values.resize(m_names.size());
        m_null.assign(size_t(m_names.size()), true);
        m_types.assign(size_t(m_names.size()), 0);
        m_streams = m_sql.trimmed().left(6).toUpper() == "SELECT";
    }
    ~PgStatement() override { finish(); }

    void bind(int index, const QVariant &value) override
    {
        if (index < 1 || index > m_values.size())
            throw Engine::Failure{0, QStringLiteral("parametro %1 fuori intervallo").arg(index), {}};
        const auto i = size_t(index - 1);
        finish();
        m_null[i] = !value.isValid() || value.isNull();
        m_types[i] = 0; // the server infers the type from where the parameter stands
        if (m_null[i])
            return;
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
            m_types[i] = Int8Oid;
            m_values[index - 1] = QByteArray::number(value.toLongLong());
            break;
        case QMetaType::Bool:
            m_types[i] = Int8Oid;
            m_values[index - 1] = value.toBool() ? "1" : "0";
            break;
        case QMetaType::Double:
            m_types[i] = Float8Oid;
            m_values[index - 1] = QByteArray::number(value.toDouble(), 'g', 17);
            break;
        case QMetaType::QDate: m_values[index - 1] = value.toDate().toString(Qt::ISODate).toUtf8(); break;
        default: m_values[index - 1] = value.toString().toUtf8();
        }
    }
    int parameterIndex(const QString &name) const override
    {
        const qsizetype i = m_names.indexOf(name);
        return i < 0 ? 0 : int(i + 1);
    }
    bool step() override
    {
        if (m_state == State::Idle)
            start();
        if (m_row + 1 < m_rows) {
            ++m_row;
            return true;
        }
        if (m_state == State::Reading)
            return readNext();
        if (m_state == State::Held)
            return nextHeld();
        m_row = m_rows;
        return false;
    }
    void reset() override
    {
        finish();
        std::fill(m_null.begin(), m_null.end(), true);
    }
    int columnCount() const override
    {
        if (!m_columnTypes.empty())
            return int(m_columnTypes.size());
        if (m_res)
            return PQnfields(m_res);
        // Before the first step the server describes the statement.
        m_session.settle();
        const QByteArray sql = m_sql;
        PGresult *d = PQprepare(m_conn, "", sql.constData(), int(m_values.size()), m_types.data());
        PQclear(d);
        PGresult *desc = PQdescribePrepared(m_conn, "");
        const int n = PQnfields(desc);
        PQclear(desc);
        return n;
    }
    QVariant value(int i) const override
    {
        const Cell c = cell(i);
        if (c.null)
            return {};
        switch (m_columnTypes[size_t(i)]) {
        case Int2Oid:
        case Int4Oid:
        case Int8Oid:
        case OidOid: return QVariant(qlonglong(QByteArrayView(c.data, c.size).toLongLong()));
        case BoolOid: return QVariant(qlonglong(c.data[0] == 't' ? 1 : 0));
        case Float4Oid:
        case Float8Oid: return QVariant(QByteArrayView(c.data, c.size).toDouble());
        case NumericOid: {
            const QByteArrayView n(c.data, c.size);
            if (!n.contains('.'))
                return QVariant(qlonglong(n.toLongLong()));
            return QVariant(n.toDouble());
        }
        default: return QVariant(QString::fromUtf8(c.data, c.size));
        }
    }
    QByteArrayView utf8(int i) const override
    {
        const Cell c = cell(i);
        return c.null ? QByteArrayView() : QByteArrayView(c.data, c.size);
    }
    bool isNull(int i) const override { return cell(i).null; }

    // Another statement needs the connection: the rest of the read is kept here, the row being read
    // stays readable, and a failure of the read is raised when its rows have been read.
    void hold()
    {
        for (;;) {
            PGresult *r = PQgetResult(m_conn);
            if (r && PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
                keep(r);
                PQclear(r);
                continue;
            }
            try {
                r = close(r);
                keep(r);
                PQclear(r);
            } catch (const Engine::Failure &f) {
                m_heldFailure = f;
            }
            break;
        }
        m_heldCount = m_columnTypes.empty() ? 0 : qsizetype(m_heldSizes.size()) / qsizetype(m_columnTypes.size());
        m_heldRow = -1;
        m_state = State::Held;
    }
    // The connection is closed or made again: the rest of the read is lost, which its next step says.
    void abandon()
    {
        dropHeld();
        m_heldFailure = Engine::Failure{Engine::Unreachable,
                                        QStringLiteral("la lettura è stata interrotta dalla chiusura della connessione"), "08006"};
        m_state = State::Held;
        if (m_session.reading == this)
            m_session.reading = nullptr;
    }

private:
    enum class State { Idle, Reading, Held, Done };
    struct Cell
    {
        const char *data = nullptr;
        int size = 0;
        bool null = true;
    };

    void start()
    {
        m_session.settle();
        m_columnTypes.clear();
        std::vector<const char *> values(m_values.size());
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = m_null[i] ? nullptr : m_values[qsizetype(i)].constData();
        if (!m_streams) {
            PGresult *r = PQexecParams(m_conn, m_sql.constData(), int(values.size()), m_types.data(), values.data(), nullptr, nullptr, 0);
            m_state = State::Done;
            setResult(finished(r));
            return;
        }
        if (!PQsendQueryParams(m_conn, m_sql.constData(), int(values.size()), m_types.data(), values.data(), nullptr, nullptr, 0))
            raise(m_conn, nullptr);
        PQsetSingleRowMode(m_conn);
        m_state = State::Reading;
        m_session.reading = this;
    }
    bool readNext()
    {
        PGresult *r = PQgetResult(m_conn);
        if (r && PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
            setResult(r);
            m_row = 0;
            return true;
        }
        setResult(close(r));
        if (m_rows == 0)
            return false;
        m_row = 0;
        return true;
    }
    bool nextHeld()
    {
        setResult(nullptr);
        if (m_heldRow + 1 < m_heldCount) {
            ++m_heldRow;
            return true;
        }
        const std::optional<Engine::Failure> failure = std::exchange(m_heldFailure, std::nullopt);
        dropHeld();
        m_state = failure ? State::Idle : State::Done;
        if (failure)
            throw *failure;
        return false;
    }
    // The read's last result: the connection is free again. Raises the failure it reports.
    PGresult *close(PGresult *last)
    {
        while (PGresult *more = PQgetResult(m_conn))
            PQclear(more);
        m_session.reading = nullptr;
        m_state = State::Done;
        return finished(last);
    }
    // A statement's final result, its failure raised.
    PGresult *finished(PGresult *r)
    {
        if (PQstatus(m_conn) == CONNECTION_OK)
            m_session.inTransaction = PQtransactionStatus(m_conn) != PQTRANS_IDLE;
        const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            // A failed statement runs again at the next step.
            m_state = State::Idle;
            try {
                raise(m_conn, r);
            } catch (...) {
                PQclear(r);
                throw;
            }
        }
        m_session.after(r);
        return r;
    }
    void setResult(PGresult *r)
    {
        PQclear(m_res);
        m_res = r;
        m_rows = r ? PQntuples(r) : 0;
        m_row = -1;
        if (r && m_columnTypes.empty()) {
            m_columnTypes.resize(size_t(PQnfields(r)));
            for (int i = 0; i < PQnfields(r); ++i)
                m_columnTypes[size_t(i)] = PQftype(r, i);
        }
    }
    void keep(const PGresult *r)
    {
        if (m_columnTypes.empty() && PQnfields(r) > 0) {
            m_columnTypes.resize(size_t(PQnfields(r)));
            for (int i = 0; i < PQnfields(r); ++i)
                m_columnTypes[size_t(i)] = PQftype(r, i);
        }
        const int columns = int(m_columnTypes.size());
        for (int row = 0; row < PQntuples(r); ++row) {
            for (int i = 0; i < columns; ++i) {
                m_heldStarts.push_back(m_heldText.size());
                if (PQgetisnull(r, row, i)) {
                    m_heldSizes.push_back(-1);
                    continue;
                }
                m_heldSizes.push_back(PQgetlength(r, row, i));
                m_heldText.append(PQgetvalue(r, row, i), PQgetlength(r, row, i));
            }
        }
    }
    void dropHeld()
    {
        m_heldText = QByteArray();
        m_heldStarts = {};
        m_heldSizes = {};
        m_heldCount = 0;
        m_heldRow = -1;
    }
    Cell cell(int i) const
    {
        if (i < 0 || size_t(i) >= m_columnTypes.size())
            return {};
        if (m_res && m_row >= 0 && m_row < m_rows) {
            if (PQgetisnull(m_res, m_row, i))
                return {};
            return {PQgetvalue(m_res, m_row, i), PQgetlength(m_res, m_row, i), false};
        }
        if (m_state == State::Held && m_heldRow >= 0 && m_heldRow < m_heldCount) {
            const size_t at = size_t(m_heldRow) * m_columnTypes.size() + size_t(i);
            if (m_heldSizes[at] < 0)
                return {};
            return {m_heldText.constData() + m_heldStarts[at], m_heldSizes[at], false};
        }
        return {};
    }
    // The statement is done with, or about to run again: a read under way is read to its end and
    // dropped (its failure too: none of its rows is wanted any more).
    void finish()
    {
        if (m_state == State::Reading) {
            for (;;) {
                PGresult *r = PQgetResult(m_conn);
                if (r && PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
                    PQclear(r);
                    continue;
                }
                try {
                    PQclear(close(r));
                } catch (const Engine::Failure &) {
                }
                break;
            }
        }
        setResult(nullptr);
        dropHeld();
        m_heldFailure.reset();
        m_columnTypes.clear();
        m_state = State::Idle;
    }

    Session &m_session;
    PGconn *m_conn;
    QByteArray m_sql;
    bool m_streams = false;
    QStringList m_names;
    QList<QByteArray> m_values;
    std::vector<bool> m_null;
    std::vector<Oid> m_types;
    State m_state = State::Idle;
    PGresult *m_res = nullptr;
    int m_rows = 0;
    int m_row = -1;
    std::vector<Oid> m_columnTypes;
    // The rest of a read another statement interrupted: the values one after the other, each cell's
    // start and size (-1: NULL), row by row.
    QByteArray m_heldText;
    std::vector<qsizetype> m_heldStarts;
    std::vector<int> m_heldSizes;
    qsizetype m_heldCount = 0;
    qsizetype m_heldRow = -1;
    std::optional<Engine::Failure> m_heldFailure;
};

void Session::settle()
{
    if (reading)
        reading->hold();
}

class PgConnection final : public Engine::ConnectionImpl
{
public:
    explicit PgConnection(PGconn *conn) : m_conn(conn) { m_session.conn = conn; }
    ~PgConnection() override
    {
        if (m_session.reading)
            m_session.reading->abandon();
        PQfinish(m_conn);
    }
    Engine::Kind kind() const override { return Engine::Kind::PostgreSQL; }
    std::unique_ptr<Engine::StatementImpl> prepare(const QString &sql) override { return std::make_unique<PgStatement>(m_session, sql); }
    qint64 lastInsertId() override
    {
        m_session.settle();
        PGresult *res = PQexec(m_conn, "SELECT lastval()");
        if (PQresultStatus(res) != PGRES_TUPLES_OK)
            raiseAndClear(res);
        const qint64 id = QByteArray(PQgetvalue(res, 0, 0)).toLongLong();
        PQclear(res);
        return id;
    }
    bool inTransaction() const override
    {
        if (lost() || m_session.reading)
            return m_session.inTransaction;
        return PQtransactionStatus(m_conn) != PQTRANS_IDLE;
    }
    QString errorText(int) const override { return QString::fromUtf8(PQerrorMessage(m_conn)).trimmed(); }
    bool lost() const override { return PQstatus(m_conn) == CONNECTION_BAD; }
    void abandonTransaction() override { m_session.inTransaction = false; }
    void reconnect() override
    {
        // The same PGconn again: the statements prepared on it stay valid, a read under way ends.
        if (m_session.reading)
            m_session.reading->abandon();
        PQreset(m_conn);
        // A new session: it hears nothing until it listens again (often under the old socket's number).
        m_listening = false;
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw Engine::Failure{Engine::Unreachable, QString::fromUtf8(PQerrorMessage(m_conn)).trimmed(), {}};
        m_session.inTransaction = false;
    }
    void copyIn(const QString &sql, const std::function<bool(QByteArray &chunk)> &next) override
    {
        m_session.settle();
        PGresult *start = PQexec(m_conn, sql.toUtf8().constData());
        if (PQresultStatus(start) != PGRES_COPY_IN)
            raiseAndClear(start);
        PQclear(start);
        QByteArray chunk;
        try {
            while (next(chunk)) {
                if (!chunk.isEmpty() && PQputCopyData(m_conn, chunk.constData(), int(chunk.size())) != 1)
                    break; // the reason comes with the result below
                chunk.clear();
            }
        } catch (...) {
            // The server drops what it got; the connection is ready for the rollback.
            PQputCopyEnd(m_conn, "interrotto dal programma");
            while (PGresult *r = PQgetResult(m_conn))
                PQclear(r);
            throw;
        }
        PQputCopyEnd(m_conn, nullptr);
        PGresult *failed = nullptr;
        while (PGresult *r = PQgetResult(m_conn)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK && !failed)
                failed = r;
            else
                PQclear(r);
        }
        if (failed || PQstatus(m_conn) == CONNECTION_BAD)
            raiseAndClear(failed);
    }

    void listenForChanges() override
    {
        m_session.settle();
        PGresult *res = PQexec(m_conn, QByteArray("LISTEN ").append(ChangesChannel).constData());
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        if (!ok) {
            try {
                raise(m_conn, res);
            } catch (...) {
                PQclear(res);
                throw;
            }
        }
        PQclear(res);
        m_listening = true;
    }
    qintptr changesSocket() const override { return PQsocket(m_conn); }
    int takeChanges() override
    {
        if (!m_listening || PQstatus(m_conn) != CONNECTION_OK || !PQconsumeInput(m_conn))
            return -1;
        return takeBufferedChanges();
    }
    int takeBufferedChanges() override
    {
        if (!m_listening || PQstatus(m_conn) != CONNECTION_OK)
            return 0;
        int count = 0;
        const int self = PQbackendPID(m_conn);
        while (PGnotify *n = PQnotifies(m_conn)) {
            if (n->be_pid != self)
                ++count;
            PQfreemem(n);
        }
        return count;
    }

private:
    [[noreturn]] void raiseAndClear(PGresult *res)
    {
        try {
            raise(m_conn, res);
        } catch (...) {
            PQclear(res);
            throw;
        }
    }

    PGconn *m_conn;
    Session m_session;
    bool m_listening = false; // this session has asked for the others' notices
};

bool hasKeyword(const QString &conninfo, const char *keyword)
{
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), nullptr);
    bool found = false;
    for (PQconninfoOption *o = options; o && o->keyword; ++o) {
        if (qstrcmp(o->keyword, keyword) == 0 && o->val && *o->val)
            found = true;
    }
    PQconninfoFree(options);
    return found;
}

} // namespace

namespace PgEngine {

std::unique_ptr<Engine::ConnectionImpl> connect(const QString &conninfo, const QString &password, const QString &applicationName)
{
    char *parseError = nullptr;
    PQconninfoOption *parsed = PQconninfoParse(conninfo.toUtf8().constData(), &parseError);
    if (!parsed) {
        const QString text = QString::fromUtf8(parseError ? parseError : "").trimmed();
        PQfreemem(parseError);
        throw Engine::Failure{Engine::Unreachable, QStringLiteral("la stringa di connessione non è valida (%1)").arg(text), "08000"};
    }
    PQconninfoFree(parsed);
    // Defaults first, then the office's string, then what the program needs
    // whatever the string says. A server that stops answering (a network cut) is given up within ten seconds: at connection, and
    // on an open connection by TCP keepalives while a statement waits and by the user timeout while data
    // wait to be sent.
    const QByteArray info = conninfo.toUtf8();
    const QByteArray pw = password.toUtf8();
    std::vector<const char *> keys;
    std::vector<const char *> values;
    for (const auto &[key, value] :
         {std::pair{"connect_timeout", "10"}, std::pair{"keepalives", "1"}, std::pair{"keepalives_idle", "4"},
          std::pair{"keepalives_interval", "2"}, std::pair{"keepalives_count", "2"}, std::pair{"tcp_user_timeout", "9000"}}) {
        if (!hasKeyword(conninfo, key)) {
            keys.push_back(key);
            values.push_back(value);
        }
    }
    const QByteArray name = applicationName.toUtf8();
    keys.insert(keys.end(), {"dbname", "application_name", "client_encoding"});
    values.insert(values.end(), {info.constData(), name.constData(), "UTF8"});
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(pw.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (PQstatus(conn) != CONNECTION_OK) {
        const bool needsPassword = PQconnectionNeedsPassword(conn) && password.isEmpty();
        Engine::Failure f{needsPassword ? Engine::NeedsPassword : Engine::Unreachable,
                          QString::fromUtf8(PQerrorMessage(conn)).trimmed(),
                          {}};
        PQfinish(conn);
        throw f;
    }
    return std::make_unique<PgConnection>(conn);
}

QString numberParameters(const QString &sql, QStringList *names)
{
    QString out;
    out.reserve(sql.size() + 8);
    QStringList found;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A literal or a quoted name, copied as it is (a doubled quote stays inside).
            const qsizetype end = sql.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            out += QStringView(sql).mid(i, stop - i);
            i = stop - 1;
        } else if (c == QLatin1Char('?')) {
            found << QStringLiteral("?%1").arg(found.size() + 1);
            out += QLatin1Char('$') + QString::number(found.size());
        } else if (c == QLatin1Char(':') && i + 1 < n && (sql.at(i + 1).isLetter() || sql.at(i + 1) == QLatin1Char('_'))
                   && (i == 0 || sql.at(i - 1) != QLatin1Char(':'))) {
            qsizetype j = i + 1;
            while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')))
                ++j;
            const QString name = sql.mid(i, j - i);
            qsizetype at = found.indexOf(name);
            if (at < 0) {
                found << name;
                at = found.size() - 1;
            }
            out += QLatin1Char('$') + QString::number(at + 1);
            i = j - 1;
        } else if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            out += QStringLiteral("::");
            ++i;
        } else {
            out += c;
        }
    }
    if (names)
        *names = found;
    return out;
}

QString describe(const QString &conninfo)
{
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), nullptr);
    QStringList parts;
    for (const char *wanted : {"host", "hostaddr", "port", "dbname", "user"}) {
        for (PQconninfoOption *o = options; o && o->keyword; ++o) {
            if (qstrcmp(o->keyword, wanted) == 0 && o->val && *o->val)
                parts << QStringLiteral("%1 %2").arg(QLatin1String(wanted), QString::fromUtf8(o->val));
        }
    }
    PQconninfoFree(options);
    return parts.join(QLatin1Char(' '));
}

} // namespace PgEngine
