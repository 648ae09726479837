#pragma once

#include "engines/DbError.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

// The answer of the server to one statement, read in text form.
class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result *result);
    ~PgResult();
    PgResult(PgResult &&other) noexcept;
    PgResult &operator=(PgResult &&other) noexcept;
    PgResult(const PgResult &) = delete;
    PgResult &operator=(const PgResult &) = delete;

    int rowCount() const;
    int columnCount() const;
    QString columnName(int column) const;
    // The table a result column reads (its oid; 0 for a computed column) and the column's
    // number in that table, as the server reports them.
    unsigned tableOid(int column) const;
    int tableColumn(int column) const;
    bool isNull(int row, int column) const;
    // A value as the SQLite engine gives it: whole numbers as qint64, dates as YYYY-MM-DD
    // text, booleans as bool, every other value as text; null as an invalid QVariant.
    QVariant value(int row, int column) const;
    // A value's bytes as the server sent them (of a result asked for in binary form: a bytea
    // column's content itself).
    QByteArray bytes(int row, int column) const;
    // The number of rows an INSERT, UPDATE or DELETE changed.
    qint64 changedRows() const;
    pg_result *get() const { return m_result; }

private:
    pg_result *m_result = nullptr;
};

class PgConnection;

// The rows of one query, taken as the server sends them (one result of one row each), so a
// long list shows its first rows at once and is never held whole beside the rows read from
// it. While the rows come, the connection runs no other statement: one that is asked for
// first reads the rest of these rows into memory, and they are then taken from there.
class PgRowStream
{
public:
    // Sends the query; throws DbError when it cannot be sent.
    PgRowStream(PgConnection &connection, const QString &sql, const QVariantList &parameters);
    ~PgRowStream();
    PgRowStream(const PgRowStream &) = delete;
    PgRowStream &operator=(const PgRowStream &) = delete;

    // The next row (a result of one row), or an empty result after the last. Waits on the
    // socket with the windows painting. Throws DbError (the server's refusal, a lost
    // connection).
    PgResult next();
    // Whether next() has given the last row.
    bool atEnd() const { return m_ended && m_buffered.empty(); }
    // From now on, the rows read into memory for another statement are given to `keep`, one
    // by one as they are read, instead of being held here as results.
    void keepRestWith(std::function<void(PgResult &&)> keep) { m_keep = std::move(keep); }
    // The result that ended the rows (its columns described, no row), once next() has
    // given an empty result.
    const PgResult &endResult() const { return m_end; }

private:
    friend class PgConnection;
    // Another statement is to run: the rest of the rows are read into memory.
    void readRest();
    // The connection closes: reading on is an error.
    void cut();
    // One result from the server; false at the end of the rows.
    bool take(PgResult &row, bool waitPainting);
    void leaveConnection();

    PgConnection *m_connection;
    std::deque<PgResult> m_buffered;
    PgResult m_end;
    std::function<void(PgResult &&)> m_keep;
    std::optional<DbError> m_failure;
    bool m_ended = false;
};

// One connection to a PostgreSQL server. Waits (for another workstation's lock, for the
// server) keep the windows painting. Every failure throws DbError with a Chinese message.
class PgConnection
{
public:
    // Who connects: empty user and password leave them to the URI and libpq (its password
    // file, the account's name). The password is kept in memory only, to reconnect.
    struct Credentials {
        QString user;
        QString password;
    };

    // `hearsChanges`: the connection listens for the others' commits (kChangeChannel); a
    // connection that only reads lists does not, so no notice piles up unread on it.
    explicit PgConnection(int lockTimeoutMs = 10000, bool hearsChanges = true);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    void open(const QString &uri, const Credentials &credentials = {});
    void close();
    bool isOpen() const;
    // Whether the rows of a query are still coming on the connection (PgRowStream).
    bool isStreaming() const { return m_stream != nullptr; }
    int lockTimeoutMs() const { return m_lockTimeoutMs; }

    // Runs one statement with `$n` parameters bound in order.
    PgResult exec(const QString &sql, const QVariantList &parameters = {});
    // The same, with every QByteArray parameter bound in binary form (a bytea value as its
    // bytes, never as text) and the result in binary form (read with PgResult::bytes): for the
    // content of files.
    PgResult execBinary(const QString &sql, const QVariantList &parameters);
    // The columns a query would give (a result without rows), the query not run.
    PgResult describe(const QString &sql, int parameterCount);
    // Runs statements that take no parameters (a script such as the schema).
    void execScript(const QString &sql);
    // Prepares a statement once under `name`, then runs it with values bound in order.
    void prepare(const QByteArray &name, const QString &sql);
    PgResult execPrepared(const QByteArray &name, const QVariantList &parameters);

    // A transaction: while one is open, a lost connection is not silently replaced (the
    // statements after it would run outside the transaction): every statement fails until
    // rollback(), which ends it also on a lost connection.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }
    // From now on every transaction of the connection, and of any connection that replaces
    // it, is read-only: the server refuses a statement that would write (SQLSTATE 25006).
    void makeReadOnly();
    // Statements prepared on the connection; a new connection has none.
    quint64 connectionNumber() const { return m_connectionNumber; }
    // Counts the statements this connection ran that may have made, changed or dropped a
    // table (CREATE, ALTER, DROP, a script, a rollback), so that names read from the
    // catalogue before are read again.
    quint64 schemaChanges() const { return m_schemaChanges; }

    // The SCRAM verifier of a password for a role, made by libpq: the only form in which a
    // password goes to the server.
    QByteArray encryptPassword(const QString &role, const QString &password);
    // A text as an SQL literal written by libpq, for the statements that take no parameters.
    QString literal(const QString &text);

    pg_conn *handle() const { return m_conn; }

    // The channel on which every connection hears of the others' commits (LISTEN, from the
    // start of each connection; a commit that wrote sends NOTIFY in its transaction).
    static const char *const kChangeChannel;
    // Reads what the server sent without waiting and tells whether a notice of a commit came
    // since the last call; false while a statement or a transaction is under way.
    bool takeChangeNotices();

private:
    friend class PgRowStream;
    // Waits until libpq has a whole result to give (or the connection fails); on the main
    // thread the windows paint meanwhile.
    void waitUntilReadable();
    void connect();
    void reconnectWhenLost();
    PgResult waitForResult(const QString &what);
    [[noreturn]] void throwConnectionError();

    // The values as libpq sends them: bytes (a QByteArray) in binary form, whole with their
    // zero bytes; everything else as text.
    struct Parameters {
        std::vector<QByteArray> data;
        std::vector<const char *> values;
        std::vector<int> lengths;
        std::vector<int> formats;
    };
    static Parameters parametersFor(const QVariantList &parameters);
    // Notes a statement that may change the schema (schemaChanges).
    void noteSchemaChange(const QString &sql);

    int m_lockTimeoutMs;
    bool m_hearsChanges;
    bool m_inTransaction = false;
    bool m_readOnly = false;
    quint64 m_connectionNumber = 0;
    quint64 m_schemaChanges = 0;
    // When a wait last let the windows paint.
    std::chrono::steady_clock::time_point m_painted;
    pg_conn *m_conn = nullptr;
    // The query whose rows are still coming, if any.
    PgRowStream *m_stream = nullptr;
    QString m_uri;
    Credentials m_credentials;
};

// What a failure the server reports by SQLSTATE means, in the program's Chinese messages.
DbError pgErrorFor(const QString &sqlstate, const QString &serverMessage, int lockTimeoutMs);
