/*
 * Carries SQL to a PostgreSQL server through libpq and brings back results, rows and errors as
 * DbError. A statement first passes reconnectWhenLost(), which empties a running row stream and
 * replaces a lost connection, then is sent, and waitForResult() collects the answer while the
 * windows keep painting. PgRowStream reads a long answer row by row and shares the connection:
 * m_stream points to the one stream still being read, so that a new statement or close() can
 * detach it first. The URI, credentials and read-only flag are kept because each reconnect needs
 * them again.
 */
#include "engines/PgConnection.h"

#include "engines/RowStore.h"
#include "engines/ServerLocation.h"

#include <QCoreApplication>
#include <QDate>
#include <QThread>

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <vector>

namespace {

// Type oids of the server's built-in types the program reads.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kDate = 1082;

// Prefers the bare message field; a result without one gives libpq's whole error text, trimmed of
// its line end.
QString primaryMessage(const PGresult *result)
{
    const char *m = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    return m ? QString::fromUtf8(m) : QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
}

// The text between the first pair of double quotes of a server message ("relation "x" does
// not exist"), or the whole message.
QString quotedName(const QString &message)
{
    // In relation "x" does not exist the quotes stand at 9 and 11, so mid(10, 1) gives x. With
    // fewer than two quotes close is -1 and the whole message is returned.
    const qsizetype open = message.indexOf(QLatin1Char('"'));
    const qsizetype close = open < 0 ? -1 : message.indexOf(QLatin1Char('"'), open + 1);
    return close < 0 ? message : message.mid(open + 1, close - open - 1);
}

// False also when there is no application object, so a program without one never runs events while
// waiting.
bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QByteArray parameterText(const QVariant &v)
{
    // Tested before the switch because StoredText is a type registered at run time and has no case
    // label there. Its bytes go out unchanged.
    if (v.userType() == qMetaTypeId<StoredText>())
        return v.value<StoredText>().bytes;
    switch (v.typeId()) {
    // 1 and 0 read as a flag and as a whole number alike, as on SQLite.
    case QMetaType::Bool:
        return v.toBool() ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toUtf8();
    case QMetaType::QDateTime:
        return v.toDateTime().toString(Qt::ISODate).toUtf8();
    case QMetaType::QByteArray:
        return v.toByteArray();
    default:
        return v.toString().toUtf8();
    }
}

}  // namespace

// The order of the tests matters: single states come before the class they belong to. 42501, 42P01
// and 42703 would otherwise end in the general answer for class 42, and PN003 would become
// Constraint instead of Damaged. A state that matches nothing, an empty one included, gives Other.
DbError pgErrorFor(const QString &sqlstate, const QString &serverMessage, int lockTimeoutMs)
{
    const QString cls = sqlstate.left(2);
    if (sqlstate == QLatin1String("55P03") || sqlstate == QLatin1String("57014"))
        return DbError(DbError::Kind::Busy,
                       QStringLiteral("数据库正被其他工作站使用,等待 %1 秒后仍未释放,操作没有完成。请稍后再试。")
                           .arg(lockTimeoutMs / 1000.0));
    if (sqlstate == QLatin1String("40P01") || sqlstate == QLatin1String("40001"))
        return DbError(DbError::Kind::Busy,
                       QStringLiteral("数据库正被其他工作站使用,两个工作站同时在等对方,操作没有完成。请稍后再试。"));
    if (sqlstate == QLatin1String("53100"))
        return DbError(DbError::Kind::DiskFull, QStringLiteral("磁盘已满,数据没有保存。"));
    if (sqlstate == QLatin1String("25006"))
        return DbError(DbError::Kind::ReadOnly,
                       QStringLiteral("数据库服务器现在只允许读取(只读的事务或备用服务器),数据没有保存。"));
    if (sqlstate == QLatin1String("42501"))
        return DbError(DbError::Kind::ReadOnly,
                       QStringLiteral("数据库服务器拒绝了这次操作:当前用户没有这个权限,数据没有保存。"));
    // The damage mark of the database refused a write (guards-postgresql.sql), in the
    // program's words, naming what was found.
    if (sqlstate == QLatin1String("PN003"))
        return DbError(DbError::Kind::Damaged, serverMessage);
    // The refusals of the database's own functions (user administration) are already told
    // in the program's words.
    if (cls == QLatin1String("PN"))
        return DbError(DbError::Kind::Constraint, serverMessage);
    if (cls == QLatin1String("23"))
        return DbError(DbError::Kind::Constraint, QStringLiteral("数据库拒绝了这些数据(%1)。").arg(serverMessage));
    // The methods below also pass 08006 themselves when libpq cannot send or the connection is
    // gone, so a loss noticed on this side reads the same as one the server reports.
    if (cls == QLatin1String("08") || sqlstate == QLatin1String("57P01") || sqlstate == QLatin1String("57P02")
        || sqlstate == QLatin1String("57P03"))
        return DbError(DbError::Kind::NotConnected,
                       QStringLiteral("与数据库服务器的连接断开了,操作没有完成,输入的内容仍在窗口中。"
                                      "下一次操作时程序会重新连接。"));
    if (cls == QLatin1String("28"))
        return DbError(DbError::Kind::LoginRefused, QStringLiteral("数据库服务器拒绝了登录:用户名或密码不对。"));
    if (sqlstate == QLatin1String("XX001") || sqlstate == QLatin1String("XX002"))
        return DbError(DbError::Kind::Damaged,
                       QStringLiteral("数据库服务器报告数据已损坏(%1)。请通知数据库管理员。").arg(serverMessage));
    if (sqlstate == QLatin1String("42P01"))
        return DbError(DbError::Kind::BadQuery,
                       QStringLiteral("查询语句有误:没有名为“%1”的表。").arg(quotedName(serverMessage)));
    if (sqlstate == QLatin1String("42703"))
        return DbError(DbError::Kind::BadQuery,
                       QStringLiteral("查询语句有误:没有名为“%1”的字段。").arg(quotedName(serverMessage)));
    if (cls == QLatin1String("42") || cls == QLatin1String("22"))
        return DbError(DbError::Kind::BadQuery, QStringLiteral("查询语句有误:%1。").arg(serverMessage));
    return DbError(DbError::Kind::Other, QStringLiteral("数据库服务器报告了错误(%1)。").arg(serverMessage));
}

PgResult::PgResult(pg_result *result) : m_result(result)
{
}

PgResult::~PgResult()
{
    PQclear(m_result);
}

// The source is emptied so that the result is cleared by one owner only.
PgResult::PgResult(PgResult &&other) noexcept : m_result(other.m_result)
{
    other.m_result = nullptr;
}

PgResult &PgResult::operator=(PgResult &&other) noexcept
{
    // Without this test, moving an object onto itself would free its result and then drop the
    // pointer.
    if (this != &other) {
        PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}

int PgResult::rowCount() const
{
    return m_result ? PQntuples(m_result) : 0;
}
int PgResult::columnCount() const
{
    return m_result ? PQnfields(m_result) : 0;
}
QString PgResult::columnName(int column) const
{
    return QString::fromUtf8(PQfname(m_result, column));
}
unsigned PgResult::tableOid(int column) const
{
    // Zero for a column that is computed and not taken straight from a table; tableColumn() counts
    // from 1 and gives zero in the same case.
    return PQftable(m_result, column);
}
int PgResult::tableColumn(int column) const
{
    return PQftablecol(m_result, column);
}
bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column);
}

QVariant PgResult::value(int row, int column) const
{
    // Has to come first: libpq gives an empty string for a null cell, which would turn into 0 or
    // an empty text below.
    if (PQgetisnull(m_result, row, column))
        return QVariant();
    const char *text = PQgetvalue(m_result, row, column);
    const int length = PQgetlength(m_result, row, column);
    // The number, boolean and date cases take the cell as text, the form exec() asks for. Only
    // bytea looks at the format, so other cells from execBinary() are to be read with bytes().
    switch (PQftype(m_result, column)) {
    case kInt2:
    case kInt4:
    case kInt8:
        // fromRawData() copies nothing; that is enough here because the number is converted before
        // the result can go away.
        return QVariant(QByteArray::fromRawData(text, length).toLongLong());
    case kFloat4:
    case kFloat8:
        return QVariant(QByteArray::fromRawData(text, length).toDouble());
    case kBool:
        return QVariant(text[0] == 't');
    case kBytea: {
        if (PQfformat(m_result, column) == 1)
            return QVariant(QByteArray(text, length));
        // In text form the bytes arrive escaped: \x4142 is six characters for the two bytes 41 and
        // 42. The buffer belongs to libpq and is freed with PQfreemem() after the copy.
        size_t size = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
        if (!bytes)
            return QVariant(QString::fromUtf8(text, length));
        QByteArray value(reinterpret_cast<const char *>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return QVariant(value);
    }
    case kDate:
    default:
        return QVariant(QString::fromUtf8(text, length));
    }
}

QByteArray PgResult::bytes(int row, int column) const
{
    // A copy with its length, so zero bytes survive and the array outlives the result. A null cell
    // gives an empty array too; isNull() tells them apart.
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

qint64 PgResult::changedRows() const
{
    // The count comes as text and is empty for statements that count no rows, such as BEGIN, which
    // reads as 0.
    return m_result ? QByteArray(PQcmdTuples(m_result)).toLongLong() : 0;
}

PgConnection::PgConnection(int lockTimeoutMs, bool hearsChanges)
    : m_lockTimeoutMs(lockTimeoutMs), m_hearsChanges(hearsChanges)
{
}

PgConnection::~PgConnection()
{
    close();
}

void PgConnection::open(const QString &uri, const Credentials &credentials)
{
    // Checked before close(), so if this throws, the present connection and its stored URI remain
    // as they were.
    ServerLocation::requireUsableUri(uri);
    close();
    m_uri = uri;
    m_credentials = credentials;
    connect();
}

void PgConnection::connect()
{
    // These arrays need names: the values below are bare pointers into them and must hold until
    // PQconnectdbParams() returns.
    const QByteArray uri = m_uri.toUtf8();
    const QByteArray user = m_credentials.user.toUtf8();
    const QByteArray password = m_credentials.password.toUtf8();
    std::vector<const char *> keywords{"dbname", "client_encoding", "application_name"};
    std::vector<const char *> values{uri.constData(), "UTF8", "pellonar"};
    if (!m_credentials.user.isEmpty()) {
        keywords.push_back("user");
        values.push_back(user.constData());
    }
    if (!m_credentials.password.isEmpty()) {
        keywords.push_back("password");
        values.push_back(password.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // The last argument 1 lets the URI stand in "dbname" and be taken apart. Later keywords
    // override what the URI says, so a user and password from the login win over those written in
    // it.
    m_conn = PQconnectdbParams(keywords.data(), values.data(), 1);
    // Raised before the status is checked, so a failed attempt uses up a number as well. Prepared
    // statements and session settings do not pass from one number to the next.
    ++m_connectionNumber;
    if (PQstatus(m_conn) != CONNECTION_OK)
        throwConnectionError();
    // A statement waits for another workstation's lock at most this long.
    const QByteArray setTimeout = "SET lock_timeout = " + QByteArray::number(m_lockTimeoutMs);
    PgResult set(PQexec(m_conn, setTimeout.constData()));
    if (PQresultStatus(set.get()) != PGRES_COMMAND_OK)
        throwConnectionError();
    // The settings from here on belong to the server session, so they are made again on each
    // connect; without this one a reconnect would quietly allow writing.
    if (m_readOnly) {
        PgResult readOnly(PQexec(m_conn, "SET default_transaction_read_only = on"));
        if (PQresultStatus(readOnly.get()) != PGRES_COMMAND_OK)
            throwConnectionError();
    }
    if (!m_hearsChanges)
        return;
    // Notices sent while no connection stood are not delivered later; listening starts afresh
    // here.
    const QByteArray listen = QByteArray("LISTEN ") + kChangeChannel;
    PgResult listening(PQexec(m_conn, listen.constData()));
    if (PQresultStatus(listening.get()) != PGRES_COMMAND_OK)
        throwConnectionError();
}

const char *const PgConnection::kChangeChannel = "pellonar_changes";

bool PgConnection::takeChangeNotices()
{
    // During a transaction or an unfinished answer nothing is read; waiting notices stay for a
    // later call.
    if (!m_conn || m_inTransaction || PQisBusy(m_conn) || PQstatus(m_conn) != CONNECTION_OK)
        return false;
    if (!PQconsumeInput(m_conn))
        return false;
    bool noticed = false;
    // The queue is emptied in one go, so three commits since the last call give a single true. The
    // sender is not looked at: this connection's own commits count too.
    while (PGnotify *notice = PQnotifies(m_conn)) {
        noticed = true;
        PQfreemem(notice);
    }
    return noticed;
}

void PgConnection::makeReadOnly()
{
    // Set before the statement, since exec() may have to reconnect and connect() then goes by this
    // flag.
    m_readOnly = true;
    exec(QStringLiteral("SET default_transaction_read_only = on"));
}

void PgConnection::throwConnectionError()
{
    // Everything asked of the connection is read before PQfinish() frees it. The connection is
    // given up in every case, so isOpen() is false once this has thrown.
    const QString detail = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QString();
    // Counts as a refused login only when a password was really used and the message speaks of
    // authentication; a server that cannot be reached stays NotConnected.
    const bool refused = m_conn && PQconnectionUsedPassword(m_conn)
        && (detail.contains(QLatin1String("password authentication failed"))
            || detail.contains(QLatin1String("authentication failed")));
    const bool needsPassword = m_conn && PQconnectionNeedsPassword(m_conn);
    PQfinish(m_conn);
    m_conn = nullptr;
    if (refused)
        throw pgErrorFor(QStringLiteral("28P01"), detail, m_lockTimeoutMs);
    if (needsPassword)
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("数据库服务器要求输入密码:请在登录时输入,或写进 libpq 的密码文件(~/.pgpass)。"));
    throw DbError(DbError::Kind::NotConnected, QStringLiteral("无法连接数据库服务器(%1)。").arg(detail));
}

void PgConnection::close()
{
    // The stream lets go before the connection is freed; otherwise its destructor would cancel and
    // read on a dead pointer.
    if (m_stream)
        m_stream->cut();
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

bool PgConnection::isOpen() const
{
    return m_conn != nullptr;
}

void PgConnection::reconnectWhenLost()
{
    // libpq carries one statement at a time, so the rows still under way are read off first. They
    // are kept, and the stream's reader still gets them.
    if (m_stream)
        m_stream->readRest();
    if (m_uri.isEmpty())
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("没有打开数据库。"));
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return;
    // A new connection would know nothing of the writes already made in this transaction, and the
    // rest would be saved without them. The flag stays set, so further statements are refused too
    // until rollback() or commit() clears it.
    if (m_inTransaction)
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("与数据库服务器的连接在保存过程中断开了,这次保存没有完成,输入的内容仍在窗口中。"
                                     "请再保存一次。"));
    close();
    connect();
}

void PgConnection::waitUntilReadable()
{
    // The answer is awaited on the socket, so the windows keep painting while another
    // workstation's lock holds this statement back, or a slow answer comes in pieces: every
    // 10 ms of waiting, not at every piece of a quick answer (a list's rows come in many).
    const bool painting = onMainThread();
    while (PQisBusy(m_conn)) {
        pollfd fd{PQsocket(m_conn), POLLIN, 0};
        const int ready = poll(&fd, 1, 10);
        if (painting) {
            const auto now = std::chrono::steady_clock::now();
            // Events run when 10 ms passed with no data, or when the last run is 10 ms old. With
            // rows coming every millisecond that is about every tenth pass. m_painted is a member,
            // so the interval carries over between calls.
            if (ready == 0 || now - m_painted >= std::chrono::milliseconds(10)) {
                // Keys and clicks wait, but paint and timer handlers run and may use or close this
                // very connection. That is why m_conn is tested again below and why callers must
                // not rely on the state from before the wait.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                m_painted = now;
            }
        }
        // A failed read ends the wait without an error of its own; the caller finds the loss by
        // PQstatus().
        if (!m_conn || !PQconsumeInput(m_conn))
            break;
    }
}

PgResult PgConnection::waitForResult(const QString &what)
{
    waitUntilReadable();
    PgResult last;
    PgResult failure;
    // Read until null, since libpq takes no new statement before that. A script of three
    // statements gives three results and the third is returned; a failure is held separately so
    // that no other result hides it.
    while (PGresult *r = PQgetResult(m_conn)) {
        if (PQresultStatus(r) == PGRES_FATAL_ERROR) {
            failure = PgResult(r);
        } else {
            last = PgResult(r);
        }
    }
    // Asked before the failure: a broken connection also leaves an error result, but often one
    // without a state, which would be told as Other.
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw pgErrorFor(QStringLiteral("08006"), what, m_lockTimeoutMs);
    if (failure.get()) {
        const char *state = PQresultErrorField(failure.get(), PG_DIAG_SQLSTATE);
        throw pgErrorFor(state ? QString::fromLatin1(state) : QString(), primaryMessage(failure.get()),
                         m_lockTimeoutMs);
    }
    return last;
}

PgConnection::Parameters PgConnection::parametersFor(const QVariantList &parameters)
{
    Parameters p;
    p.data.reserve(size_t(parameters.size()));
    for (const QVariant &v : parameters) {
        // A null parameter is sent as a null pointer, while an empty text has a real pointer and
        // length 0, so the server keeps the two apart.
        const bool null = v.isNull() || !v.isValid();
        p.data.push_back(null ? QByteArray() : parameterText(v));
        p.lengths.push_back(int(p.data.back().size()));
        // Byte arrays go in binary format and need no escaping; everything else goes as text whose
        // type the server works out from the statement.
        p.formats.push_back(!null && v.typeId() == QMetaType::QByteArray ? 1 : 0);
    }
    // These pointers lead into the arrays of p.data, so the Parameters object has to live until
    // the statement is sent.
    for (int i = 0; i < parameters.size(); ++i)
        p.values.push_back(parameters[i].isNull() || !parameters[i].isValid() ? nullptr
                                                                              : p.data[size_t(i)].constData());
    return p;
}

void PgConnection::noteSchemaChange(const QString &sql)
{
    qsizetype start = 0;
    while (start < sql.size() && sql[start].isSpace())
        ++start;
    // Six characters hold the longest of the words: "  drop table t" gives "drop t", which begins
    // with DROP. The count rises before the statement runs, so one that then fails is counted as
    // well.
    const QStringView first = QStringView(sql).mid(start, 6);
    for (const QLatin1String word : {QLatin1String("CREATE"), QLatin1String("ALTER"), QLatin1String("DROP")})
        if (first.startsWith(word, Qt::CaseInsensitive)) {
            ++m_schemaChanges;
            return;
        }
}

// Takes one statement only, as the protocol with parameters allows no more; several together go
// through execScript(). The closing 0 asks for cells as text.
PgResult PgConnection::exec(const QString &sql, const QVariantList &parameters)
{
    reconnectWhenLost();
    noteSchemaChange(sql);
    const Parameters p = parametersFor(parameters);
    if (!PQsendQueryParams(m_conn, sql.toUtf8().constData(), int(p.values.size()), nullptr, p.values.data(),
                           p.lengths.data(), p.formats.data(), 0))
        throw pgErrorFor(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(m_conn)), m_lockTimeoutMs);
    return waitForResult(sql);
}

PgResult PgConnection::execBinary(const QString &sql, const QVariantList &parameters)
{
    reconnectWhenLost();
    const Parameters p = parametersFor(parameters);
    // The closing 1 asks for cells in the server's binary form, where whole numbers have their
    // high byte first.
    if (!PQsendQueryParams(m_conn, sql.toUtf8().constData(), int(p.values.size()), nullptr, p.values.data(),
                           p.lengths.data(), p.formats.data(), 1))
        throw pgErrorFor(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(m_conn)), m_lockTimeoutMs);
    return waitForResult(sql);
}

// Runs nothing: the result has no rows and tells only the columns and parameter types. Each of the
// two requests needs its answer collected before the next is sent.
PgResult PgConnection::describe(const QString &sql, int parameterCount)
{
    reconnectWhenLost();
    // The unnamed statement: the next statement sent replaces it.
    std::vector<Oid> untyped(size_t(parameterCount), 0);
    if (!PQsendPrepare(m_conn, "", sql.toUtf8().constData(), parameterCount, untyped.data()))
        throw pgErrorFor(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(m_conn)), m_lockTimeoutMs);
    waitForResult(sql);
    if (!PQsendDescribePrepared(m_conn, ""))
        throw pgErrorFor(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(m_conn)), m_lockTimeoutMs);
    return waitForResult(sql);
}

void PgConnection::prepare(const QByteArray &name, const QString &sql)
{
    reconnectWhenLost();
    if (!PQsendPrepare(m_conn, name.constData(), sql.toUtf8().constData(), 0, nullptr))
        throw pgErrorFor(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(m_conn)), m_lockTimeoutMs);
    waitForResult(sql);
}

// The name is known only to the connection it was prepared on; after a reconnect it has to be
// prepared again.
PgResult PgConnection::execPrepared(const QByteArray &name, const QVariantList &parameters)
{
    reconnectWhenLost();
    const Parameters p = parametersFor(parameters);
    if (!PQsendQueryPrepared(m_conn, name.constData(), int(p.values.size()), p.values.data(), p.lengths.data(),
                             p.formats.data(), 0))
        throw pgErrorFor(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(m_conn)), m_lockTimeoutMs);
    return waitForResult(QString::fromUtf8(name));
}

PgRowStream::PgRowStream(PgConnection &connection, const QString &sql, const QVariantList &parameters)
    : m_connection(&connection)
{
    // Also drains an earlier stream, so at most one is registered on the connection.
    connection.reconnectWhenLost();
    const PgConnection::Parameters p = PgConnection::parametersFor(parameters);
    pg_conn *conn = connection.m_conn;
    connection.noteSchemaChange(sql);
    if (!PQsendQueryParams(conn, sql.toUtf8().constData(), int(p.values.size()), nullptr, p.values.data(),
                           p.lengths.data(), p.formats.data(), 0))
        throw pgErrorFor(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(conn)), connection.m_lockTimeoutMs);
    // Has to stand between sending and the first PQgetResult(); otherwise libpq gathers the whole
    // answer before giving out a row.
    PQsetSingleRowMode(conn);
    connection.m_stream = this;
}

PgRowStream::~PgRowStream()
{
    if (!m_connection)
        return;
    // Rows nobody will read: the server is asked to stop sending them, and what it sent
    // already is read off the connection so that the next statement finds it idle.
    pg_conn *conn = m_connection->m_conn;
    if (conn) {
        if (PGcancel *cancel = PQgetCancel(conn)) {
            char message[256];
            PQcancel(cancel, message, int(sizeof message));
            PQfreeCancel(cancel);
        }
        while (PGresult *r = PQgetResult(conn))
            PQclear(r);
    }
    leaveConnection();
}

void PgRowStream::leaveConnection()
{
    // Clears the entry only if it is still this stream, so a later stream is not unhooked by an
    // older one.
    if (m_connection && m_connection->m_stream == this)
        m_connection->m_stream = nullptr;
    m_connection = nullptr;
}

void PgRowStream::cut()
{
    // A stream already at its end is not harmed by the close. Otherwise next() still hands out the
    // buffered rows and throws this failure after them.
    if (!m_ended)
        m_failure = DbError(DbError::Kind::NotConnected, QStringLiteral("与数据库的连接已经关闭,列表没有读完。"));
    m_ended = true;
    leaveConnection();
}

// Fetches one row; false means the stream has ended or was drained meanwhile. A failure is stored
// and not thrown, because readRest() calls this on behalf of some other statement, which must not
// fail for a broken list. next() throws it to the list's own reader.
bool PgRowStream::take(PgResult &row, bool waitPainting)
{
    // Held as a reference because leaveConnection() clears m_connection while the lock timeout is
    // still needed below.
    PgConnection &connection = *m_connection;
    if (waitPainting) {
        connection.waitUntilReadable();
        // A statement run meanwhile (from a window painting) read the rest already.
        if (m_connection == nullptr)
            return false;
    }
    pg_conn *conn = connection.m_conn;
    PGresult *r = conn ? PQgetResult(conn) : nullptr;
    // In single row mode each row is a result of its own. The one that closes a good answer has
    // another status and no rows, and is kept in m_end.
    if (r && PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
        row = PgResult(r);
        return true;
    }
    // The end of the rows, or a failure: whatever else the server sent is read off.
    PgResult last(r);
    while (PGresult *more = conn ? PQgetResult(conn) : nullptr) {
        if (PQresultStatus(more) == PGRES_FATAL_ERROR)
            last = PgResult(more);
        else
            PQclear(more);
    }
    m_ended = true;
    leaveConnection();
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        m_failure = pgErrorFor(QStringLiteral("08006"), QString(), connection.m_lockTimeoutMs);
    } else if (last.get() && PQresultStatus(last.get()) == PGRES_FATAL_ERROR) {
        const char *state = PQresultErrorField(last.get(), PG_DIAG_SQLSTATE);
        m_failure = pgErrorFor(state ? QString::fromLatin1(state) : QString(), primaryMessage(last.get()),
                               connection.m_lockTimeoutMs);
    } else {
        m_end = std::move(last);
    }
    return false;
}

PgResult PgRowStream::next()
{
    PgResult row;
    // Buffered rows were sent before anything still on the connection, so they go first to keep
    // the order of the query.
    if (!m_buffered.empty()) {
        row = std::move(m_buffered.front());
        m_buffered.pop_front();
        return row;
    }
    if (m_connection && take(row, true))
        return row;
    // Rows that another statement put aside while take() was waiting. The repeated call finds the
    // buffer filled and returns at once.
    if (!m_buffered.empty())
        return next();
    // Thrown once, after the last good row; later calls return an empty result, the sign of the
    // end.
    if (m_failure) {
        const DbError failure = *m_failure;
        m_failure.reset();
        throw failure;
    }
    return PgResult();
}

void PgRowStream::readRest()
{
    PgResult row;
    // Waits without running events, so no handler can start a further statement in the middle of
    // the draining. A row goes to m_keep when one is set, else to the buffer for next().
    while (m_connection && take(row, false)) {
        if (m_keep)
            m_keep(std::move(row));
        else
            m_buffered.push_back(std::move(row));
        row = PgResult();
    }
}

void PgConnection::begin()
{
    // The flag follows the statement: exec() may still reconnect here, which a set flag would
    // forbid, and a failed BEGIN leaves it clear.
    exec(QStringLiteral("BEGIN"));
    m_inTransaction = true;
}

void PgConnection::commit()
{
    // The other connections hear of the commit (the notice is sent only if it commits).
    if (!m_readOnly && m_conn && PQtransactionStatus(m_conn) == PQTRANS_INTRANS)
        exec(QStringLiteral("NOTIFY ") + QLatin1String(kChangeChannel));
    // Whatever the answer, the transaction is over: committed, or rolled back by the server.
    m_inTransaction = false;
    exec(QStringLiteral("COMMIT"));
}

void PgConnection::rollback()
{
    // When the connection is gone the server has already undone the transaction, and a fresh
    // connection would have nothing to roll back.
    const bool lost = !m_conn || PQstatus(m_conn) != CONNECTION_OK;
    m_inTransaction = false;
    ++m_schemaChanges;  // a table made or dropped in the transaction is undone
    if (!lost)
        exec(QStringLiteral("ROLLBACK"));
}

void PgConnection::execScript(const QString &sql)
{
    reconnectWhenLost();
    // Counted without looking at the text, since a later statement of the script may change tables
    // even when the first does not.
    ++m_schemaChanges;
    if (!PQsendQuery(m_conn, sql.toUtf8().constData()))
        throw pgErrorFor(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(m_conn)), m_lockTimeoutMs);
    waitForResult(sql);
}

// The verifier is computed on this side from the password and the role's name, so the statement
// that stores it need not contain the password itself.
QByteArray PgConnection::encryptPassword(const QString &role, const QString &password)
{
    reconnectWhenLost();
    char *verifier =
        PQencryptPasswordConn(m_conn, password.toUtf8().constData(), role.toUtf8().constData(), "scram-sha-256");
    if (!verifier)
        throw DbError(DbError::Kind::Other,
                      QStringLiteral("无法为用户“%1”生成密码校验值(%2)。")
                          .arg(role, QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()));
    const QByteArray result(verifier);
    PQfreemem(verifier);
    return result;
}

QString PgConnection::literal(const QString &text)
{
    reconnectWhenLost();
    const QByteArray utf8 = text.toUtf8();
    // The result brings its own quotes, so it's becomes 'it''s' and the caller adds none. The
    // connection is needed because the escaping depends on its encoding.
    char *quoted = PQescapeLiteral(m_conn, utf8.constData(), size_t(utf8.size()));
    if (!quoted)
        throw DbError(
            DbError::Kind::Other,
            QStringLiteral("无法写出文字常量(%1)。").arg(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()));
    const QString result = QString::fromUtf8(quoted);
    PQfreemem(quoted);
    return result;
}
