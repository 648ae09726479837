/*
 * Runs SQL against one SQLite file that several workstations share, and turns SQLite's result
 * codes into DbError with a message for the user. Reading goes through a cursor that steps a
 * prepared statement row by row; writing goes through a cache of prepared statements keyed by
 * their SQL text. Both ask refuseWritingWhenDamaged() before a statement runs. Once SQLite reports
 * corruption, the engine remembers it and leaves a mark file beside the database, so that other
 * workstations stop writing as well. A file has to be opened first, and close() ends open cursors
 * before it lets go of the connection.
 */
#include "engines/SqliteEngine.h"

#include "engines/DbError.h"
#include "engines/RowStore.h"
#include "engines/SharedFolder.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QSysInfo>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <unistd.h>

namespace {

// Context of SQLite's busy handler, allocated in openFile() and held by the engine as m_busyWait.
// It has to outlive the connection that calls back into it, so close() deletes it after closing
// the connection.
struct BusyWait {
    int timeoutMs;
    QElapsedTimer timer;
    bool waiting = false;  // a statement waits for a lock, letting the event loop in
};

// Waits for another workstation's lock while the window system keeps drawing.
int waitWhileBusy(void *context, int attempt)
{
    auto *wait = static_cast<BusyWait *>(context);
    // SQLite counts the earlier calls for the same lock in `attempt`, so 0 marks the start of a
    // new wait and the time runs from there.
    if (attempt == 0)
        wait->timer.start();
    if (wait->timer.elapsed() >= wait->timeoutMs)
        return 0;
    // Only the application's main thread lets events in. User input is held back so that no click
    // starts a new action in the middle of this statement, but timers can still fire; `waiting`
    // lets changedSinceLastAsked() notice that it was called from in here.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        wait->waiting = true;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        wait->waiting = false;
    }
    QThread::msleep(10);
    return 1;
}

QString engineMessage(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
}

// Where a file's damage mark lies.
QString damageMarkBeside(const QString &path)
{
    return path + QStringLiteral(".damaged");
}

DbError damagedError(const QString &detail)
{
    return DbError(DbError::Kind::Damaged,
                   QStringLiteral("数据库文件已损坏(%1)。为免损坏扩大,本程序从现在起不再向它写入任何数据。"
                                  "请通知所有工作站立即停止工作,用“pellonar-admin check”检查这个文件,"
                                  "并恢复一份完好的备份。")
                       .arg(detail));
}

// Must be called while `db` is still open and before another call on it, since the message text
// belongs to the latest failure.
DbError errorFor(int rc, sqlite3 *db, int busyTimeoutMs)
{
    const QString detail = engineMessage(db);
    // The low byte is the primary code, which groups the extended ones: SQLITE_IOERR_READ is 266,
    // and 266 & 0xFF is 10, SQLITE_IOERR.
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbError(DbError::Kind::Busy,
                       QStringLiteral("数据库正被其他工作站使用,等待 %1 秒后仍未释放,操作没有完成。请稍后再试。")
                           .arg(busyTimeoutMs / 1000.0));
    case SQLITE_FULL:
        return DbError(DbError::Kind::DiskFull, QStringLiteral("磁盘已满,数据没有保存。"));
    case SQLITE_READONLY:
        return DbError(DbError::Kind::ReadOnly, QStringLiteral("数据库文件或其文件夹是只读的,数据没有保存。"));
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        return DbError(DbError::Kind::Other, QStringLiteral("无法读写数据库文件(%1)。").arg(detail));
    case SQLITE_CONSTRAINT:
        return DbError(DbError::Kind::Constraint, QStringLiteral("数据库拒绝了这些数据(%1)。").arg(detail));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return damagedError(detail);
    default:
        break;
    }
    // Whatever code has no case above is reported as a faulty query. Two common texts are
    // translated by cutting off the English prefix: 16 characters for the column form, 15 for the
    // table form, which leaves the name.
    QString reason = detail;
    if (reason.startsWith(QLatin1String("no such column: ")))
        reason = QStringLiteral("没有名为“%1”的字段").arg(reason.mid(16));
    else if (reason.startsWith(QLatin1String("no such table: ")))
        reason = QStringLiteral("没有名为“%1”的表").arg(reason.mid(15));
    return DbError(DbError::Kind::BadQuery, QStringLiteral("查询语句有误:%1。").arg(reason));
}

// Holds one prepared statement for the time of its use. A statement prepared here is finalized at
// the end; one that belongs to the cache is only reset, which ends its run and makes it ready for
// the next. It can't be copied, as two owners would finalize the same statement twice.
class Statement
{
public:
    // Wraps a statement prepared earlier; it is reset, not finalized, when done.
    Statement(sqlite3 *db, sqlite3_stmt *cached, int busyTimeoutMs)
        : m_db(db), m_timeout(busyTimeoutMs), m_stmt(cached), m_owned(false)
    {
        // sqlite3_reset() alone keeps the old bindings, and a parameter left unbound would then
        // run with the value of an earlier call.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Statement(sqlite3 *db, const QString &sql, int busyTimeoutMs) : m_db(db), m_timeout(busyTimeoutMs)
    {
        const QByteArray text = sql.toUtf8();
        const char *tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, &tail);
        if (rc != SQLITE_OK)
            throw errorFor(rc, db, busyTimeoutMs);
        // SQLite prepares just the first statement and points `tail` at the rest. "SELECT 1; "
        // passes, while "SELECT 1; SELECT 2" is refused instead of silently losing its second
        // half.
        if (tail && QByteArray(tail).trimmed().size() > 0) {
            // The destructor does not run when a constructor throws, so the statement is finalized
            // by hand here.
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw DbError(DbError::Kind::BadQuery, QStringLiteral("查询语句有误:一次只能执行一条语句。"));
        }
        if (!m_stmt)
            throw DbError(DbError::Kind::BadQuery, QStringLiteral("查询语句是空的。"));
    }
    ~Statement()
    {
        if (m_owned)
            sqlite3_finalize(m_stmt);
        else
            sqlite3_reset(m_stmt);
    }
    // Hands the statement over to a cache.
    sqlite3_stmt *release()
    {
        // From here on the destructor only resets the statement; whoever keeps the pointer must
        // finalize it.
        m_owned = false;
        return m_stmt;
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(const QVariantList &parameters)
    {
        // SQLite would treat a missing parameter as null without complaint, so the counts have to
        // agree before anything is bound.
        const int expected = sqlite3_bind_parameter_count(m_stmt);
        if (expected != parameters.size())
            throw DbError(
                DbError::Kind::BadQuery,
                QStringLiteral("查询语句有误:需要 %1 个参数,实际给了 %2 个。").arg(expected).arg(parameters.size()));
        for (int i = 0; i < parameters.size(); ++i)
            bindOne(i + 1, parameters[i]);
    }

    // SQLITE_ROW or SQLITE_DONE; throws on anything else.
    int step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw errorFor(rc, m_db, m_timeout);
        return rc;
    }

    sqlite3_stmt *get() const { return m_stmt; }

private:
    void bindOne(int index, const QVariant &v)
    {
        int rc = SQLITE_OK;
        // Checked before the other types because it carries its text as bytes already, which go in
        // unchanged, without the way through QString.
        if (v.userType() == qMetaTypeId<StoredText>()) {
            const QByteArray &bytes = v.value<StoredText>().bytes;
            rc = sqlite3_bind_text(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        } else if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(m_stmt, index);
        } else if (holdsWholeNumber(v)) {
            rc = sqlite3_bind_int64(m_stmt, index, v.toLongLong());
        } else if (holdsRealNumber(v)) {
            rc = sqlite3_bind_double(m_stmt, index, v.toDouble());
        } else {
            switch (v.typeId()) {
            case QMetaType::QByteArray: {
                // SQLITE_TRANSIENT has SQLite copy the bytes at once; this local buffer is gone
                // when the function returns, before the statement is stepped.
                const QByteArray bytes = v.toByteArray();
                rc = sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDate: {
                const QByteArray text = v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
                rc = sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray text = v.toString().toUtf8();
                rc = sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            throw errorFor(rc, m_db, m_timeout);
    }

    sqlite3 *m_db;
    int m_timeout;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_owned = true;
};

bool hasAnyWriteBit(const QFileInfo &info)
{
    return info.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther);
}

bool isWritable(const QFileInfo &info)
{
    // Both tests are needed: access() grants the superuser writing even where the mode has no
    // write bit, and the mode alone does not say whether the bit that is set applies to this user.
    return hasAnyWriteBit(info) && ::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK) == 0;
}

[[noreturn]] void refuse(DbError::Kind kind, const QString &message)
{
    throw DbError(kind, message);
}

}  // namespace

// Reads the rows of one query while its statement stays open. The engine lists its open cursors so
// that close() can cut them, and a cursor strikes itself off when it ends, so neither side keeps a
// pointer to the other once one is gone.
class SqliteCursor : public QueryCursor
{
public:
    SqliteCursor(SqliteEngine *engine, const QString &sql, const QVariantList &parameters)
        : m_engine(engine), m_statement(std::in_place, engine->m_db, sql, engine->m_busyTimeoutMs)
    {
        engine->refuseWritingWhenDamaged(m_statement->get());
        m_statement->bind(parameters);
        m_stmt = m_statement->get();
        const int count = sqlite3_column_count(m_stmt);
        m_columns.reserve(count);
        for (int c = 0; c < count; ++c) {
            RowStore::Column column;
            column.name = QString::fromUtf8(sqlite3_column_name(m_stmt, c));
            column.declaredType = QString::fromUtf8(sqlite3_column_decltype(m_stmt, c));
            column.kind = fieldKindFromDeclaredType(column.declaredType);
            column.table = QString::fromUtf8(sqlite3_column_table_name(m_stmt, c));
            column.origin = QString::fromUtf8(sqlite3_column_origin_name(m_stmt, c));
            m_columns.push_back(column);
        }
        // Last, because a constructor that throws earlier runs no destructor and would leave a
        // dead pointer in the list.
        m_engine->m_cursors.push_back(this);
    }
    ~SqliteCursor() override { abandon(); }

    // The connection is closing: reading on is an error, not the end of the rows.
    void cut()
    {
        abandon();
        m_cut = true;
    }

    // Ends the cursor: its statement is finalized and no more rows are read.
    void abandon()
    {
        // m_engine is null once the cursor has left the list, so a second call changes nothing
        // more, such as the destructor's after the last row.
        if (m_engine) {
            auto &list = m_engine->m_cursors;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
            m_engine = nullptr;
        }
        m_statement.reset();
        m_stmt = nullptr;
        m_atEnd = true;
    }

    const QVector<RowStore::Column> &columns() const override { return m_columns; }
    bool atEnd() const override { return m_atEnd; }

    bool next() override
    {
        // Asked before m_atEnd, since cut() sets both and the plain end would pass a broken-off
        // list for a complete one.
        if (m_cut)
            throw DbError(DbError::Kind::NotConnected, QStringLiteral("与数据库的连接已经关闭,列表没有读完。"));
        if (m_atEnd)
            return false;
        try {
            if (m_statement->step() == SQLITE_ROW)
                return true;
        } catch (const DbError &error) {
            // Has to come before abandon(), which clears m_engine and with it the way to record
            // the damage.
            if (m_engine)
                m_engine->noteDamage(error);
            abandon();
            throw;
        } catch (...) {
            abandon();
            throw;
        }
        // Done: the statement lets go of its read lock now, not when the cursor goes.
        abandon();
        return false;
    }

    RowStore::CellType type(int column) const override
    {
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER:
            return RowStore::Integer;
        case SQLITE_FLOAT:
            return RowStore::Real;
        case SQLITE_TEXT:
            return RowStore::Text;
        case SQLITE_BLOB:
            return RowStore::Blob;
        default:
            return RowStore::Null;
        }
    }
    qint64 integer(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    double real(int column) const override { return sqlite3_column_double(m_stmt, column); }
    const char *bytes(int column, int *size) const override
    {
        // The data is fetched before its size, as fetching text may convert it to UTF-8 and the
        // size is then that of the converted text. The pointer holds until the next step or the
        // end of the statement.
        const char *data = sqlite3_column_type(m_stmt, column) == SQLITE_BLOB
            ? static_cast<const char *>(sqlite3_column_blob(m_stmt, column))
            : reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        *size = sqlite3_column_bytes(m_stmt, column);
        return data;
    }

    void readRow(std::vector<RowStore::Cell> &cells) const override
    {
        // Each cell's value is read once, through the value itself: the column functions
        // would look the cell up again for its type, its text and its length.
        cells.resize(m_columns.size());
        for (int c = 0; c < int(cells.size()); ++c) {
            RowStore::Cell &cell = cells[size_t(c)];
            sqlite3_value *value = sqlite3_column_value(m_stmt, c);
            switch (sqlite3_value_type(value)) {
            case SQLITE_INTEGER:
                cell.type = RowStore::Integer;
                cell.integer = sqlite3_value_int64(value);
                break;
            case SQLITE_FLOAT:
                cell.type = RowStore::Real;
                cell.real = sqlite3_value_double(value);
                break;
            case SQLITE_TEXT:
                cell.type = RowStore::Text;
                cell.bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
                cell.size = sqlite3_value_bytes(value);
                break;
            case SQLITE_BLOB:
                cell.type = RowStore::Blob;
                cell.bytes = static_cast<const char *>(sqlite3_value_blob(value));
                cell.size = sqlite3_value_bytes(value);
                break;
            default:
                cell.type = RowStore::Null;
                break;
            }
        }
    }

    int appendRows(RowStore &rows, int maxRows) override
    {
        const int columns = int(m_columns.size());
        int read = 0;
        // The limit is tested before next(), which would otherwise step onto a row that is then
        // never appended. With 250 rows and maxRows 100, calls return 100, 100 and 50; fewer than
        // asked means the end was reached.
        while (read < maxRows && next()) {
            readRow(m_cells);
            m_row.reset(columns);
            for (const RowStore::Cell &cell : m_cells) {
                switch (cell.type) {
                case RowStore::Integer:
                    m_row.addInteger(cell.integer);
                    break;
                case RowStore::Real:
                    m_row.addReal(cell.real);
                    break;
                case RowStore::Text:
                    m_row.addText(cell.bytes, cell.size);
                    break;
                case RowStore::Blob:
                    m_row.addBlob(cell.bytes, cell.size);
                    break;
                case RowStore::Null:
                    m_row.addNull();
                    break;
                }
            }
            rows.appendRow(m_row);
            ++read;
        }
        return read;
    }

private:
    SqliteEngine *m_engine;
    std::optional<Statement> m_statement;
    sqlite3_stmt *m_stmt = nullptr;
    QVector<RowStore::Column> m_columns;
    RowStore::RowBuilder m_row;
    mutable std::vector<RowStore::Cell> m_cells;
    bool m_atEnd = false;
    bool m_cut = false;
};

// Tells what a file is from its first bytes, not from its extension. A folder or a file that can't
// be opened for reading counts as Missing too.
DatabaseFileKind detectDatabaseFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return DatabaseFileKind::Missing;
    const QByteArray head = file.read(100);
    if (head.isEmpty())
        return DatabaseFileKind::Empty;
    if (head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return DatabaseFileKind::Sqlite;
    const QByteArray jet = head.mid(4, 15);
    if (jet == "Standard Jet DB" || jet == "Standard ACE DB")
        return DatabaseFileKind::Access;
    return DatabaseFileKind::Other;
}

SqliteEngine::SqliteEngine(int busyTimeoutMs) : m_busyTimeoutMs(busyTimeoutMs)
{
    SharedFolder::GiveJournalsTheDatabaseGroup();
}

SqliteEngine::~SqliteEngine()
{
    close();
}

void SqliteEngine::open(const QString &path)
{
    openFile(path, false);
}

void SqliteEngine::openForReading(const QString &path)
{
    openFile(path, true);
}

// Refuses early, with a clear message, what SQLite would report only later or vaguely: a foreign
// file, or a file or folder without write permission. Opening for reading skips the permission
// checks. The connection becomes the engine's once it is open, and the probe query at the end then
// shows whether it can be used; if that fails, close() lets go of it again.
void SqliteEngine::openFile(const QString &path, bool forReading)
{
    close();
    // Reset for the new file. Damage found in an earlier session is not forgotten by this, since
    // its mark beside the file is looked for before each writing statement.
    m_damageFound = false;
    m_writesRefused = false;
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    switch (detectDatabaseFile(absolute)) {
    case DatabaseFileKind::Missing:
        refuse(DbError::Kind::NotConnected, QStringLiteral("找不到数据库文件“%1”。").arg(absolute));
    case DatabaseFileKind::Empty:
        refuse(DbError::Kind::NotConnected, QStringLiteral("数据库文件“%1”是空的,不是本系统的数据库。").arg(absolute));
    case DatabaseFileKind::Access:
        refuse(
            DbError::Kind::NotConnected,
            QStringLiteral(
                "“%1”是 Access 数据库文件,本系统不能直接打开。请先用“pellonar-admin import”把它转换为本系统的数据库。")
                .arg(absolute));
    case DatabaseFileKind::Other:
        refuse(DbError::Kind::NotConnected, QStringLiteral("“%1”不是本系统的数据库文件。").arg(absolute));
    case DatabaseFileKind::Sqlite:
        break;
    }
    if (!forReading && !isWritable(info))
        refuse(DbError::Kind::ReadOnly,
               QStringLiteral("数据库文件“%1”是只读的,不能在其中保存数据。请让管理员开放写入权限。").arg(absolute));
    const QFileInfo folder(info.absolutePath());
    if (!forReading && !isWritable(folder))
        refuse(DbError::Kind::ReadOnly,
               QStringLiteral("数据库所在的文件夹“%1”不允许写入,无法保存数据(保存时需要在那里建立临时日志文件)"
                              "。请让管理员开放写入权限。")
                   .arg(folder.absoluteFilePath()));

    // The absolute path, never a URI: a URI could switch locking off.
    const QByteArray name = QFile::encodeName(absolute);
    sqlite3 *db = nullptr;
    // One connection is used by one thread only: SQLite's own mutex would be pure cost.
    const int rc =
        sqlite3_open_v2(name.constData(), &db,
                        (forReading ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The error takes its text from `db`, so it is made before the handle is closed. A failed
        // open can still hand back a handle that needs closing.
        const DbError error = errorFor(rc, db, m_busyTimeoutMs);
        sqlite3_close(db);
        throw error;
    }
    // SQLite falls back to reading only when the system denies writing, and still reports success,
    // so the mode has to be asked for.
    if (!forReading && sqlite3_db_readonly(db, "main") == 1) {
        sqlite3_close(db);
        refuse(DbError::Kind::ReadOnly,
               QStringLiteral("数据库文件“%1”只能以只读方式打开,不能在其中保存数据。").arg(absolute));
    }
    m_db = db;
    m_path = absolute;
    m_writesRefused = forReading;
    auto *wait = new BusyWait{m_busyTimeoutMs, {}};
    sqlite3_busy_handler(m_db, waitWhileBusy, wait);
    sqlite3_extended_result_codes(m_db, 0);
    m_busyWait = wait;
    try {
        // Reading the schema proves the file is a sound database and not held locked.
        RowStore probe;
        query(QStringLiteral("SELECT count(*) FROM sqlite_master"), {}, probe);
    } catch (const DbError &error) {
        close();
        if (error.kind() == DbError::Kind::Busy)
            throw DbError(DbError::Kind::Busy,
                          QStringLiteral("数据库文件“%1”正被其他工作站锁定,等待 %2 秒后仍未释放。请稍后再试。")
                              .arg(absolute)
                              .arg(m_busyTimeoutMs / 1000.0));
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("无法打开数据库文件“%1”:%2").arg(absolute, error.message()));
    }
}

void SqliteEngine::createEmpty(const QString &location)
{
    // Outside the try: when the file already exists this throws, and the removal below must not
    // touch a file that was there before.
    createDatabase(location, {});
    try {
        open(location);
    } catch (...) {
        QFile::remove(QFileInfo(location).absoluteFilePath());
        throw;
    }
}

QStringList SqliteEngine::dropIndexes()
{
    RowStore indexes;
    // Indexes without SQL text are those SQLite makes itself for UNIQUE and PRIMARY KEY; they
    // can't be dropped. The list is read to its end before the first drop, so no open read stands
    // in the way of changing the schema.
    query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), {}, indexes);
    const int nameColumn = indexes.columnIndex(QStringLiteral("name"));
    const int sqlColumn = indexes.columnIndex(QStringLiteral("sql"));
    QStringList statements;
    for (int r = 0; r < indexes.rowCount(); ++r) {
        statements << indexes.value(r, sqlColumn).toString();
        execute(QStringLiteral("DROP INDEX ") + m_writer.quoteIdentifier(indexes.value(r, nameColumn).toString()), {});
    }
    return statements;
}

void SqliteEngine::setWaitForDisk(bool wait)
{
    // OFF hands data to the system without waiting for the disk, which speeds up bulk work but can
    // leave a broken file after a power failure. The setting belongs to this connection and can't
    // be changed inside a transaction.
    execute(wait ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=OFF"), {});
}

void SqliteEngine::configureForSharing()
{
    // A rollback journal: WAL does not work on network shares and stays once set.
    execute(QStringLiteral("PRAGMA journal_mode=DELETE"), {});
    execute(QStringLiteral("PRAGMA synchronous=FULL"), {});
}

void SqliteEngine::close()
{
    // Each cut() takes its cursor off the list, which ends the loop. Cursors and cached statements
    // go before the connection, because sqlite3_close_v2() would keep it alive until the last
    // statement is finalized.
    while (!m_cursors.empty())
        m_cursors.back()->cut();
    for (sqlite3_stmt *statement : std::as_const(m_cachedStatements))
        sqlite3_finalize(statement);
    m_cachedStatements.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    delete static_cast<BusyWait *>(m_busyWait);
    m_busyWait = nullptr;
    m_dataVersion = -1;
    m_keyColumns.clear();
}

void SqliteEngine::continueKeyCounter(const QString &table, const QString &key)
{
    // Sets the counter from the keys now in the table: with 42 as the largest, the next new row
    // gets 43. coalesce() turns the null of an empty table into 0, and its numbering then starts
    // at 1. The sqlite_sequence table exists only once some table has an AUTOINCREMENT key.
    RowStore rows;
    query(QStringLiteral("SELECT coalesce(max(%1), 0) AS \"largest\" FROM %2")
              .arg(m_writer.quoteIdentifier(key), m_writer.quoteIdentifier(table)),
          {}, rows);
    const qint64 largest = rows.value(0, rows.columnIndex(QStringLiteral("largest"))).toLongLong();
    // An AUTOINCREMENT key continues after the largest key sqlite_sequence remembers.
    execute(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"), {table});
    if (largest > 0)
        execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"), {table, largest});
}

void SqliteEngine::noteDamage(const DbError &error)
{
    // One error can pass here twice on its way up, from next() and then from query(); the flag
    // keeps it to a single line in the mark.
    if (error.kind() != DbError::Kind::Damaged || m_damageFound)
        return;
    m_damageFound = true;
    markDamaged(error.message());
}

void SqliteEngine::markDamaged(const QString &found)
{
    m_damageFound = true;
    if (m_path.isEmpty())
        return;
    // Written in one go; a mark that could not be written leaves this workstation refusing.
    QFile mark(damageMarkBeside(m_path));
    if (mark.open(QIODevice::WriteOnly | QIODevice::Append)) {
        mark.write(QStringLiteral("%1 %2:%3\n")
                       .arg(QDateTime::currentDateTime().toString(Qt::ISODate), QSysInfo::machineHostName(), found)
                       .toUtf8());
        mark.close();
    }
}

QString SqliteEngine::damageMark()
{
    if (m_path.isEmpty())
        return QString();
    QFile mark(damageMarkBeside(m_path));
    if (!mark.exists())
        return QString();
    // A mark that exists but can't be read, or is empty, still counts as one, so the answer names
    // the file; an empty answer means there is no mark.
    if (!mark.open(QIODevice::ReadOnly))
        return QStringLiteral("(标记文件“%1”)").arg(mark.fileName());
    const QString text = QString::fromUtf8(mark.read(4096)).trimmed();
    return text.isEmpty() ? QStringLiteral("(标记文件“%1”)").arg(mark.fileName()) : text;
}

void SqliteEngine::clearDamageMark()
{
    // For use once the file is sound again. The flag falls only after the mark is gone, so a
    // failed removal leaves the engine refusing to write.
    QFile mark(damageMarkBeside(m_path));
    if (mark.exists() && !mark.remove())
        throw DbError(DbError::Kind::ReadOnly,
                      QStringLiteral("不能删除损坏标记“%1”:%2。").arg(mark.fileName(), mark.errorString()));
    m_damageFound = false;
}

std::unique_ptr<QueryCursor> SqliteEngine::openQuery(const QString &sql, const QVariantList &parameters)
{
    if (!m_db)
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("没有连接到数据库。"));
    try {
        // Building the cursor prepares and binds but reads no row yet; damage met while reading is
        // noted by the cursor's next().
        return std::make_unique<SqliteCursor>(this, sql, parameters);
    } catch (const DbError &error) {
        noteDamage(error);
        throw;
    }
}

void SqliteEngine::query(const QString &sql, const QVariantList &parameters, RowStore &rows)
{
    if (!m_db)
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("没有连接到数据库。"));
    try {
        SqliteCursor cursor(this, sql, parameters);
        rows.setColumns(cursor.columns());
        cursor.appendRows(rows, std::numeric_limits<int>::max());
    } catch (const DbError &error) {
        noteDamage(error);
        throw;
    }
}

qint64 SqliteEngine::execute(const QString &sql, const QVariantList &parameters)
{
    try {
        return executeStatement(sql, parameters);
    } catch (const DbError &error) {
        noteDamage(error);
        throw;
    }
}

void SqliteEngine::refuseWritingWhenDamaged(sqlite3_stmt *statement) const
{
    // Reading goes on in a damaged file, so that what is left can still be read out.
    if (sqlite3_stmt_readonly(statement))
        return;
    if (m_damageFound)
        throw damagedError(QStringLiteral("本次运行中已发现损坏"));
    // Damage another workstation met: its mark lies beside the file.
    if (!m_path.isEmpty() && QFileInfo::exists(damageMarkBeside(m_path)))
        throw damagedError(QStringLiteral("已有工作站发现损坏并留下标记“%1”").arg(damageMarkBeside(m_path)));
    if (m_writesRefused)
        throw DbError(DbError::Kind::WriteRefused, QStringLiteral("这条语句会修改数据库,而连接是只读的。"));
}

void SqliteEngine::refuseWrites()
{
    if (!m_db)
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("没有连接到数据库。"));
    // The engine's own guard as well, for whatever the check before each statement misses.
    executeStatement(QStringLiteral("PRAGMA query_only = ON"), {});
    m_writesRefused = true;
}

qint64 SqliteEngine::executeStatement(const QString &sql, const QVariantList &parameters)
{
    if (!m_db)
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("没有连接到数据库。"));
    // The cache is keyed by the exact SQL text, so values belong in `parameters`; written into the
    // text, each would make an entry of its own.
    sqlite3_stmt *cached = m_cachedStatements.value(sql, nullptr);
    std::optional<Statement> statement;
    if (cached) {
        statement.emplace(m_db, cached, m_busyTimeoutMs);
    } else {
        statement.emplace(m_db, sql, m_busyTimeoutMs);
        // At 64 entries the whole cache is emptied, then the new statement goes in. It was
        // prepared before this, so faulty SQL costs no entries.
        if (m_cachedStatements.size() >= 64) {
            for (sqlite3_stmt *old : std::as_const(m_cachedStatements))
                sqlite3_finalize(old);
            m_cachedStatements.clear();
        }
        m_cachedStatements.insert(sql, statement->release());
    }
    refuseWritingWhenDamaged(statement->get());
    statement->bind(parameters);
    // The engine's count of changed rows stays that of the last insert, update or delete:
    // a statement of another kind (Create Table) changed none.
    const sqlite3_int64 changedBefore = sqlite3_total_changes64(m_db);
    while (statement->step() == SQLITE_ROW) { }
    return sqlite3_total_changes64(m_db) == changedBefore ? 0 : sqlite3_changes64(m_db);
}

// Runs one statement for every row, its cells bound in column order. It opens no transaction:
// outside one, each row commits by itself, and a failure leaves the rows before it stored.
void SqliteEngine::executeForEach(const QString &sql, const RowStore &rows)
{
    if (!m_db)
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("没有连接到数据库。"));
    sqlite3_stmt *stmt = m_cachedStatements.value(sql, nullptr);
    if (!stmt) {
        Statement prepared(m_db, sql, m_busyTimeoutMs);
        stmt = prepared.release();
        m_cachedStatements.insert(sql, stmt);
    }
    refuseWritingWhenDamaged(stmt);
    if (sqlite3_bind_parameter_count(stmt) != rows.columnCount())
        throw DbError(DbError::Kind::BadQuery,
                      QStringLiteral("查询语句有误:需要 %1 个参数,实际给了 %2 个。")
                          .arg(sqlite3_bind_parameter_count(stmt))
                          .arg(rows.columnCount()));
    std::vector<RowStore::Cell> cells;
    for (int r = 0; r < rows.rowCount(); ++r) {
        Statement statement(m_db, stmt, m_busyTimeoutMs);  // reset, bindings cleared
        rows.readRow(r, cells);
        for (int c = 0; c < int(cells.size()); ++c) {
            const RowStore::Cell &cell = cells[size_t(c)];
            int rc = SQLITE_OK;
            switch (cell.type) {
            case RowStore::Integer:
                rc = sqlite3_bind_int64(stmt, c + 1, cell.integer);
                break;
            case RowStore::Real:
                rc = sqlite3_bind_double(stmt, c + 1, cell.real);
                break;
            case RowStore::Text:
                // SQLITE_STATIC spares the copy, so the bytes must stay where they are until the
                // step below has run.
                rc = sqlite3_bind_text(stmt, c + 1, cell.bytes, cell.size, SQLITE_STATIC);
                break;
            case RowStore::Blob:
                rc = sqlite3_bind_blob(stmt, c + 1, cell.bytes, cell.size, SQLITE_STATIC);
                break;
            case RowStore::Null:
                break;  // bindings start cleared
            }
            if (rc != SQLITE_OK)
                throw errorFor(rc, m_db, m_busyTimeoutMs);
        }
        try {
            statement.step();
        } catch (const DbError &error) {
            noteDamage(error);
            throw;
        }
    }
}

// SQLite does not count BEGIN IMMEDIATE as read-only, so an engine that refuses writes stops here
// already, before any row is touched.
void SqliteEngine::beginTransaction()
{
    // Takes the write lock at once, so a conflicting workstation waits here and not halfway.
    execute(QStringLiteral("BEGIN IMMEDIATE"), {});
}

void SqliteEngine::commit()
{
    execute(QStringLiteral("COMMIT"), {});
    m_committedSinceAsked = true;
}

bool SqliteEngine::changedSinceLastAsked()
{
    if (!m_db || !sqlite3_get_autocommit(m_db))
        return false;
    // True when called from an event let in by waitWhileBusy(): another statement is still in the
    // middle of its step, so no query is started.
    if (m_busyWait && static_cast<BusyWait *>(m_busyWait)->waiting)
        return false;
    RowStore version;
    query(QStringLiteral("PRAGMA data_version"), {}, version);
    const qint64 now = version.rowCount() == 1 ? version.storedValue(0, 0).toLongLong() : -1;
    // The first call has nothing to compare with (-1) and reports only this engine's own commits.
    // After that, 7 then 7 is no change, and 7 then 8 means another connection committed.
    const bool changed = m_committedSinceAsked || (m_dataVersion >= 0 && now != m_dataVersion);
    m_dataVersion = now;
    m_committedSinceAsked = false;
    return changed;
}

void SqliteEngine::rollback()
{
    // SQLite rolls back by itself after some errors, a full disk among them, and a second ROLLBACK
    // would fail; autocommit being on tells that no transaction is left. The result is ignored, so
    // this can be called while another error is being handled.
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::optional<QString> SqliteEngine::keyColumn(const QString &table)
{
    // Gives the table's key only when it is a single column declared INTEGER; a composite key or
    // none gives nullopt. Either answer is kept in m_keyColumns until close().
    const QString lookup = table.toLower();
    if (m_keyColumns.contains(lookup))
        return m_keyColumns.value(lookup);
    RowStore info;
    query(QStringLiteral("PRAGMA table_info(") + m_writer.quoteIdentifier(table) + QLatin1Char(')'), {}, info);
    const int nameColumn = info.columnIndex(QStringLiteral("name"));
    const int typeColumn = info.columnIndex(QStringLiteral("type"));
    const int pkColumn = info.columnIndex(QStringLiteral("pk"));
    std::optional<QString> key;
    int keyParts = 0;
    for (int r = 0; r < info.rowCount(); ++r) {
        if (info.value(r, pkColumn).toLongLong() > 0) {
            ++keyParts;
            if (info.value(r, typeColumn).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                key = info.value(r, nameColumn).toString();
        }
    }
    if (keyParts != 1)
        key.reset();
    m_keyColumns.insert(lookup, key);
    return key;
}

QStringList SqliteEngine::tableNames()
{
    RowStore rows;
    // The backslash makes the underscore literal; as a LIKE wildcard it would stand for any
    // character. This leaves out SQLite's own tables, such as sqlite_sequence.
    query(QStringLiteral(
              "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"),
          {}, rows);
    QStringList names;
    for (int r = 0; r < rows.rowCount(); ++r)
        names << rows.value(r, rows.columnIndex(QStringLiteral("name"))).toString();
    return names;
}

QStringList SqliteEngine::columnNames(const QString &table)
{
    RowStore info;
    query(QStringLiteral("PRAGMA table_info(") + m_writer.quoteIdentifier(table) + QLatin1Char(')'), {}, info);
    QStringList names;
    const int nameColumn = info.columnIndex(QStringLiteral("name"));
    for (int r = 0; r < info.rowCount(); ++r)
        names << info.value(r, nameColumn).toString();
    return names;
}

namespace {

// A column's kind from its declared type and collation, as the writer declares each kind.
Schema::ColumnKind sqliteColumnKind(const QString &declared, const QString &collation)
{
    // Tested by parts of the name, so the order counts: DATETIME also contains DATE and has to be
    // asked first. SMALLINT and BIGINT both become Integer. The collation matters only for what is
    // left, which is taken as text.
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("BOOL")))
        return Schema::ColumnKind::Boolean;
    if (t.contains(QLatin1String("INT")))
        return Schema::ColumnKind::Integer;
    if (t.contains(QLatin1String("DATETIME")) || t.contains(QLatin1String("TIMESTAMP")))
        return Schema::ColumnKind::DateTime;
    if (t.contains(QLatin1String("DATE")))
        return Schema::ColumnKind::Date;
    if (t.contains(QLatin1String("BLOB")) || t.contains(QLatin1String("BINARY")))
        return Schema::ColumnKind::Blob;
    if (t.contains(QLatin1String("NUM")) || t.contains(QLatin1String("DEC")) || t.contains(QLatin1String("MONEY"))
        || t.contains(QLatin1String("CURRENCY")))
        return Schema::ColumnKind::Decimal;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")))
        return Schema::ColumnKind::Real;
    return collation.compare(QLatin1String("NOCASE"), Qt::CaseInsensitive) == 0 ? Schema::ColumnKind::Text
                                                                                : Schema::ColumnKind::ExactText;
}

}  // namespace

QVector<Schema::Column> SqliteEngine::tableColumns(const QString &table)
{
    RowStore info;
    query(QStringLiteral("PRAGMA table_info(") + m_writer.quoteIdentifier(table) + QLatin1Char(')'), {}, info);
    const std::optional<QString> key = keyColumn(table);
    const QByteArray tableName = table.toUtf8();
    QVector<Schema::Column> columns;
    for (int r = 0; r < info.rowCount(); ++r) {
        const QString name = info.value(r, info.columnIndex(QStringLiteral("name"))).toString();
        const char *collation = nullptr;
        sqlite3_table_column_metadata(m_db, "main", tableName.constData(), name.toUtf8().constData(), nullptr,
                                      &collation, nullptr, nullptr, nullptr);
        Schema::Column column(name,
                              sqliteColumnKind(info.value(r, info.columnIndex(QStringLiteral("type"))).toString(),
                                               QString::fromUtf8(collation ? collation : "")));
        // The declared type of a key is plain INTEGER, so it is told from other integers by
        // keyColumn().
        if (key && *key == name)
            column.kind = Schema::ColumnKind::Key;
        columns << column;
    }
    return columns;
}

QString SqliteEngine::integrityProblems()
{
    return checkProblems(QStringLiteral("PRAGMA integrity_check"));
}

QString SqliteEngine::quickCheckProblems()
{
    // Faster than integrity_check because it does not compare the indexes with the contents of
    // their tables.
    return checkProblems(QStringLiteral("PRAGMA quick_check"));
}

int SqliteEngine::schemaVersion()
{
    RowStore rows;
    query(QStringLiteral("PRAGMA user_version"), {}, rows);
    const int stored =
        rows.rowCount() > 0 ? rows.value(0, rows.columnIndex(QStringLiteral("user_version"))).toInt() : 0;
    // 0 is what a new file holds before a version was ever set; it is taken as version 1.
    return stored == 0 ? 1 : stored;
}

void SqliteEngine::setSchemaVersion(int version)
{
    // A pragma takes no parameters; the number is ours, never a user's text.
    execute(QStringLiteral("PRAGMA user_version = %1").arg(version), {});
}

QString SqliteEngine::checkProblems(const QString &pragma)
{
    RowStore rows;
    query(pragma, {}, rows);
    QStringList problems;
    // The check's one column is named after the check.
    for (int r = 0; r < rows.rowCount(); ++r)
        problems << rows.value(r, 0).toString();
    // A sound file yields the single row ok, given back as an empty text; otherwise each row
    // becomes one line of the answer.
    if (problems == QStringList{QStringLiteral("ok")})
        return QString();
    return problems.join(QLatin1Char('\n'));
}

void SqliteEngine::createDatabase(const QString &path, const QStringList &statements)
{
    // Works on a connection of its own and leaves the engine's untouched. When opening the new
    // file or running the script fails, the file is removed again, so a repeat does not meet a
    // half-made one.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (QFileInfo::exists(absolute))
        throw DbError(DbError::Kind::Other, QStringLiteral("文件“%1”已经存在,不会覆盖它。").arg(absolute));
    // Created exclusively, so a file that appeared meanwhile is never taken over.
    QFile file(absolute);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw DbError(DbError::Kind::Other, QStringLiteral("无法建立文件“%1”:%2").arg(absolute, file.errorString()));
    file.close();
    sqlite3 *db = nullptr;
    const QByteArray name = QFile::encodeName(absolute);
    int rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const DbError error = errorFor(rc, db, 0);
        sqlite3_close(db);
        QFile::remove(absolute);
        throw error;
    }
    char *message = nullptr;
    // Writing the header makes the file a database even before its first table.
    QString script = QStringLiteral("PRAGMA journal_mode=DELETE;PRAGMA user_version=0;");
    // One transaction: a file whose tables were not all made holds none of them.
    if (!statements.isEmpty())
        script += QStringLiteral("BEGIN;") + statements.join(QStringLiteral(";\n")) + QStringLiteral(";COMMIT;");
    const QByteArray sql = script.toUtf8();
    rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString reason = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
        QFile::remove(absolute);
        throw DbError(DbError::Kind::Other, QStringLiteral("建立数据库失败:%1").arg(reason));
    }
    sqlite3_close(db);
}

int SqliteEngine::setBusyTimeout(int milliseconds)
{
    // The earlier value is returned so that a caller can put it back. An open connection takes up
    // the new one through its BusyWait.
    const int before = m_busyTimeoutMs;
    m_busyTimeoutMs = milliseconds;
    if (m_busyWait)
        static_cast<BusyWait *>(m_busyWait)->timeoutMs = milliseconds;
    return before;
}
