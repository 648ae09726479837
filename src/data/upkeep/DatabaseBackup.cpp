#include "upkeep/DatabaseBackup.h"

#include "engines/Engines.h"

#include "upkeep/DatabasePresence.h"
#include "engines/DbError.h"
#include "engines/SharedFolder.h"
#include "upkeep/StagedFile.h"
#include "engines/SchemaCheck.h"
#include "schema/Schema.h"
#include "engines/SqliteEngine.h"
#include "engines/RowStore.h"
#include "engines/SqlWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include <unistd.h>

namespace {
const int kLockWaitMs = 10000;

DbError engineError(int rc, sqlite3 *db, const QString &what)
{
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbError(DbError::Kind::Busy,
                       QStringLiteral("%1:数据库正被其他工作站使用,等待 %2 秒后仍未释放。请稍后再试。")
                           .arg(what)
                           .arg(kLockWaitMs / 1000));
    case SQLITE_FULL:
        return DbError(DbError::Kind::DiskFull, QStringLiteral("%1:磁盘已满。").arg(what));
    case SQLITE_READONLY:
        return DbError(DbError::Kind::ReadOnly, QStringLiteral("%1:文件或其文件夹是只读的。").arg(what));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return DbError(DbError::Kind::Other, QStringLiteral("%1:文件已损坏或不是数据库(%2)。").arg(what, detail));
    default:
        return DbError(DbError::Kind::Other, QStringLiteral("%1:%2。").arg(what, detail));
    }
}

// One raw connection, for the engine's backup between two files.
class Connection
{
public:
    Connection(const QString &path, int flags, const QString &what) : m_what(what)
    {
        SharedFolder::GiveJournalsTheDatabaseGroup();
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK)
            throw engineError(rc, m_db, what);
        sqlite3_busy_timeout(m_db, kLockWaitMs);
    }
    ~Connection() { sqlite3_close_v2(m_db); }
    sqlite3 *handle() const { return m_db; }
    const QString &what() const { return m_what; }

private:
    sqlite3 *m_db = nullptr;
    QString m_what;
};

// Pages copied in one step of a backup: 1 MiB of 4 KiB pages, read in a few milliseconds, so
// that the shared lock of a step never keeps a saving workstation waiting long.
constexpr int kPagesPerStep = 256;

DbError stoppedError()
{
    return DbError(DbError::Kind::Stopped, QStringLiteral("备份已停止,没有留下备份文件。"));
}

// Copies every page of `from` into `to`, a step at a time, waiting while another connection
// holds a lock that stands in the way; `progress` is told after each step and may stop.
void copyPages(const Connection &from, const Connection &to, const BackupProgress &progress = {})
{
    sqlite3_backup *backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (!backup)
        throw engineError(sqlite3_errcode(to.handle()), to.handle(), to.what());
    // A step waits for a lock only briefly, so that the progress can stop the copy meanwhile;
    // this loop waits the lock timeout in all.
    if (progress) {
        sqlite3_busy_timeout(from.handle(), 50);
        sqlite3_busy_timeout(to.handle(), 50);
    }
    QElapsedTimer waited;
    waited.start();
    int rc = SQLITE_OK;
    bool stopped = false;
    for (;;) {
        rc = sqlite3_backup_step(backup, progress ? kPagesPerStep : -1);
        const bool busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
        if (rc != SQLITE_OK && !busy)
            break;
        if (progress
            && !progress(sqlite3_backup_pagecount(backup) - sqlite3_backup_remaining(backup),
                         sqlite3_backup_pagecount(backup))) {
            stopped = true;
            break;
        }
        if (busy) {
            if (waited.elapsed() >= kLockWaitMs)
                break;
            QThread::msleep(50);
        } else {
            waited.restart();
        }
    }
    sqlite3_backup_finish(backup);
    if (stopped)
        throw stoppedError();
    if (rc != SQLITE_DONE)
        throw engineError(rc, nullptr, to.what());
}

// The backup into the database in two steps: the first page (which opens the write
// transaction and so shuts other writers out), then the rest.
class RestoreStep
{
public:
    RestoreStep(const Connection &from, const Connection &to, int lockWaitMs) : m_to(to), m_lockWaitMs(lockWaitMs)
    {
        m_backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
        if (!m_backup)
            throw engineError(sqlite3_errcode(to.handle()), to.handle(), to.what());
    }
    ~RestoreStep()
    {
        if (m_backup)
            sqlite3_backup_finish(m_backup);  // rolls back what is not done
    }
    void firstPage()
    {
        step(1);
        if (sqlite3_backup_remaining(m_backup) == 0)
            throw DbError(DbError::Kind::Other, QStringLiteral("备份文件太小,不是本系统的数据库。"));
    }
    void remainingPages()
    {
        step(-1);
        const int rc = sqlite3_backup_finish(m_backup);
        m_backup = nullptr;
        if (rc != SQLITE_OK)
            throw engineError(rc, m_to.handle(), m_to.what());
    }

private:
    void step(int pages)
    {
        QElapsedTimer waited;
        waited.start();
        int rc = SQLITE_OK;
        do {
            rc = sqlite3_backup_step(m_backup, pages);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                QThread::msleep(50);
        } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waited.elapsed() < m_lockWaitMs);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            throw DbError(
                DbError::Kind::Busy,
                QStringLiteral("%1:另一个工作站正在使用数据库。请让其他工作站退出本系统后再恢复。").arg(m_to.what()));
        if (rc != SQLITE_OK && rc != SQLITE_DONE)
            throw engineError(rc, nullptr, m_to.what());
    }

    const Connection &m_to;
    int m_lockWaitMs;
    sqlite3_backup *m_backup = nullptr;
};

void copyDatabase(const QString &source, const QString &destination, const BackupProgress &progress = {})
{
    const Connection from(source, SQLITE_OPEN_READONLY, QStringLiteral("读取数据库“%1”").arg(source));
    const Connection to(destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        QStringLiteral("写入备份“%1”").arg(destination));
    copyPages(from, to, progress);
}

// Copies the bytes of an open database file (its lock held by the caller) to `kept`, checked.
bool sameBytes(const QString &a, const QString &b)
{
    QFile first(a), second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    while (!first.atEnd())
        if (first.read(1 << 20) != second.read(1 << 20))
            return false;
    return second.atEnd();
}

void keepCopyOf(QFile &database, const QString &kept)
{
    if (QFileInfo::exists(kept))
        throw DbError(DbError::Kind::Other, QStringLiteral("“%1”已经存在。").arg(kept));
    if (!database.open(QIODevice::ReadOnly))
        throw DbError(DbError::Kind::Other,
                      QStringLiteral("不能读取数据库“%1”:%2。").arg(database.fileName(), database.errorString()));
    StagedFile copy(kept, StagedFile::Start::EmptyFile);
    copy.shareLike(database.fileName());
    QFile out(copy.path());
    if (!out.open(QIODevice::WriteOnly))
        throw DbError(DbError::Kind::ReadOnly, QStringLiteral("不能写入“%1”:%2。").arg(kept, out.errorString()));
    while (!database.atEnd()) {
        const QByteArray block = database.read(1 << 20);
        if (block.isEmpty() || out.write(block) != block.size())
            throw DbError(DbError::Kind::DiskFull,
                          QStringLiteral("保存原来的数据库“%1”时出错:%2。").arg(kept, out.errorString()));
    }
    // On the disk before the database is overwritten.
    if (!out.flush() || ::fsync(out.handle()) != 0)
        throw DbError(DbError::Kind::DiskFull,
                      QStringLiteral("保存原来的数据库“%1”时出错:%2。").arg(kept, out.errorString()));
    out.close();
    try {
        CheckBackup(copy.path());
    } catch (const DbError &error) {
        // A damaged database, which the restore is there to replace, is kept as it was: the
        // copy must hold its bytes exactly, and takes no damage mark of its own.
        if (error.kind() != DbError::Kind::Damaged || !sameBytes(database.fileName(), copy.path()))
            throw;
        SqliteEngine marked(kLockWaitMs);
        marked.open(copy.path());
        marked.clearDamageMark();
    }
    copy.putInPlace(StagedFile::Existing::Refuse);
}

bool sameFile(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}
}  // namespace

// A database on a server is backed up and restored with the server's own tools (ServerBackup).
static void refuseServerDatabase(const QString &location)
{
    if (IsServerLocation(location))
        throw DbError(
            DbError::Kind::NotConnected,
            QStringLiteral(
                "“%1”是数据库服务器上的数据库:请用“pellonar-admin backup”备份、“pellonar-admin restore”"
                "恢复(它们使用服务器的 pg_dump 和 pg_restore),或用 pellonar-admin copy 把它复制为数据库文件。")
                .arg(location));
}

namespace {
// The check of a copy that may be stopped: every few thousand steps of the engine `progress`
// is asked whether to go on; stopping interrupts the statement running.
struct StoppableCheck {
    const BackupProgress *progress;
    bool stopped = false;
    static int onSteps(void *self)
    {
        auto *check = static_cast<StoppableCheck *>(self);
        check->stopped = check->stopped || !(*check->progress)(1, 1);
        return check->stopped ? 1 : 0;
    }
};

BackupSummary checkCopy(const QString &path, const BackupProgress &progress);
BackupSummary summaryOf(SqliteEngine &engine, const QString &absolute);
}  // namespace

BackupSummary CheckBackup(const QString &path)
{
    return checkCopy(path, {});
}

namespace {
BackupSummary checkCopy(const QString &path, const BackupProgress &progress)
{
    refuseServerDatabase(path);
    QString absolute = QFileInfo(path).absoluteFilePath();
    if (QFileInfo(absolute).isDir()) {  // a set: its database copy
        const QFileInfoList files = QDir(absolute).entryInfoList(QDir::Files, QDir::Name);
        if (files.isEmpty())
            throw DbError(DbError::Kind::Other, QStringLiteral("文件夹“%1”中没有数据库备份。").arg(absolute));
        absolute = files.first().absoluteFilePath();
    }
    SqliteEngine engine(kLockWaitMs);
    engine.open(absolute);
    StoppableCheck check{&progress};
    if (progress)
        sqlite3_progress_handler(engine.handle(), 100000, &StoppableCheck::onSteps, &check);
    try {
        return summaryOf(engine, absolute);
    } catch (const DbError &) {
        if (check.stopped)
            throw stoppedError();
        throw;
    }
}

// The integrity, the schema and the rows of each table of an open copy.
BackupSummary summaryOf(SqliteEngine &engine, const QString &absolute)
{
    const QString problems = engine.integrityProblems();
    if (!problems.isEmpty())
        throw DbError(DbError::Kind::Other, QStringLiteral("“%1”没有通过完整性检查:%2").arg(absolute, problems));
    BackupSummary summary;
    summary.schemaVersion = engine.schemaVersion();
    // A copy of an older file is checked against the schema of its own version.
    const int version = std::min(summary.schemaVersion, kCurrentSchemaVersion);
    const QStringList missing = MissingSchemaParts(engine, version);
    if (!missing.isEmpty())
        throw DbError(DbError::Kind::Other,
                      QStringLiteral("“%1”不是本系统的数据库:缺少 %2。")
                          .arg(absolute, missing.mid(0, 5).join(QStringLiteral("、"))));
    summary.bytes = QFileInfo(absolute).size();
    const QStringList present = engine.tableNames();
    for (const QString &table : SchemaTables().keys()) {
        if (!present.contains(table, Qt::CaseInsensitive))
            continue;  // a table of a later version
        RowStore rows;
        engine.query(engine.sql().countRows(table), {}, rows);
        summary.rowCounts.append({table, rows.value(0, 0).toLongLong()});
    }
    return summary;
}
}  // namespace

BackupSummary BackupDatabase(const QString &source, const QString &destination, BackupTarget target,
                             const BackupProgress &progress)
{
    refuseServerDatabase(source);
    refuseServerDatabase(destination);
    const QString from = QFileInfo(source).absoluteFilePath();
    const QString to = QFileInfo(destination).absoluteFilePath();
    if (detectDatabaseFile(from) != DatabaseFileKind::Sqlite)
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("“%1”不是本系统的数据库文件。").arg(from));
    if (sameFile(from, to))
        throw DbError(DbError::Kind::Other, QStringLiteral("备份不能写在数据库文件本身上。"));
    if (QFileInfo(to).isDir())
        throw DbError(DbError::Kind::Other, QStringLiteral("“%1”是一个文件夹。").arg(to));
    if (target == BackupTarget::NewFile && QFileInfo::exists(to))
        throw DbError(DbError::Kind::Other, QStringLiteral("“%1”已经存在,备份不会覆盖它。").arg(to));
    StagedFile::removeLeftoversIn(QFileInfo(from).absolutePath());
    StagedFile::removeLeftoversIn(QFileInfo(to).absolutePath());
    StagedFile copy(to, StagedFile::Start::EmptyFile);
    copy.shareLike(from);
    copyDatabase(from, copy.path(), progress);
    const BackupSummary summary = checkCopy(copy.path(), progress);
    // Stopped during the check: the copy is not kept.
    if (progress && !progress(1, 1))
        throw stoppedError();
    copy.putInPlace(target == BackupTarget::NewFile ? StagedFile::Existing::Refuse : StagedFile::Existing::Replace);
    return summary;
}

namespace {
// The file now holds a checked backup: damage a workstation met in the content it replaced no
// longer stands, and the restore's own record may be written.
// The newest history ID of the database a restore replaced; damaged pages where the history
// lies leave the restored database's own.
qint64 newestHistoryIdKept(const QString &kept)
{
    try {
        return NewestHistoryId(kept);
    } catch (const DbError &error) {
        if (error.kind() != DbError::Kind::Damaged)
            throw;
        SqliteEngine marked(kLockWaitMs);
        marked.open(kept);
        marked.clearDamageMark();
        return 0;
    }
}

void liftDamageMark(const QString &database)
{
    SqliteEngine engine(kLockWaitMs);
    engine.open(database);
    if (!engine.damageMark().isEmpty())
        engine.clearDamageMark();
}
}  // namespace

QString RestoreDatabase(const QString &backup, const QString &database, const QDateTime &now, int lockWaitMs,
                        const QString &restoredBy)
{
    refuseServerDatabase(backup);
    refuseServerDatabase(database);
    const QString from = QFileInfo(backup).absoluteFilePath();
    const QString to = QFileInfo(database).absoluteFilePath();
    if (sameFile(from, to))
        throw DbError(DbError::Kind::Other, QStringLiteral("备份和数据库是同一个文件。"));
    if (detectDatabaseFile(to) != DatabaseFileKind::Sqlite)
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("“%1”不是本系统的数据库文件。").arg(to));
    if (detectDatabaseFile(from) != DatabaseFileKind::Sqlite)
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("“%1”不是本系统的数据库文件。").arg(from));
    if (DatabasePresence::OthersPresent(to))
        throw DbError(
            DbError::Kind::Busy,
            QStringLiteral("还有工作站登录着本系统、打开着数据库“%1”。请让其他工作站退出本系统后再恢复。").arg(to));

    StagedFile::removeLeftoversIn(QFileInfo(to).absolutePath());
    // The backup is checked as a copy beside the database, where it can be opened for writing.
    StagedFile staged(to, StagedFile::Start::EmptyFile);
    copyDatabase(from, staged.path());
    const int version = CheckBackup(staged.path()).schemaVersion;
    if (version != kCurrentSchemaVersion)
        throw DbError(DbError::Kind::Other,
                      QStringLiteral("备份“%1”的表结构是第 %2 版,本程序使用第 %3 版,恢复后将无法打开。"
                                     "请先复制这份备份,用“pellonar-admin upgrade”升级副本,再用升级后的副本恢复。")
                          .arg(from)
                          .arg(version)
                          .arg(kCurrentSchemaVersion));

    const QFileInfo info(to);
    const QString kept = info.absoluteDir().filePath(
        info.completeBaseName() + QStringLiteral(".恢复前-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"))
        + (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix()));
    // Declared first so that it is closed last: closing a second handle of the file while the
    // engine holds its lock would drop that lock.
    QFile current(to);
    const Connection source(staged.path(), SQLITE_OPEN_READONLY, QStringLiteral("读取备份“%1”").arg(from));
    const Connection target(to, SQLITE_OPEN_READWRITE, QStringLiteral("恢复数据库“%1”").arg(to));
    sqlite3_busy_timeout(target.handle(), lockWaitMs);
    RestoreStep restore(source, target, lockWaitMs);
    // The first page takes the database's exclusive lock: no workstation reads or saves until
    // the restore is done, and the file holds exactly the last saved state, which is kept.
    restore.firstPage();
    keepCopyOf(current, kept);
    restore.remainingPages();
    liftDamageMark(to);
    const qint64 newest = std::max(newestHistoryIdKept(kept), NewestHistoryId(to));
    RecordRestore(to, newest + 1, restoredBy, from, kept, now);
    return kept;
}

qint64 NewestHistoryId(const QString &database)
{
    SqliteEngine engine(kLockWaitMs);
    engine.open(QFileInfo(database).absoluteFilePath());
    RowStore rows;
    engine.query(
        QStringLiteral("SELECT max(%1) FROM %2")
            .arg(engine.sql().quoteIdentifier(QStringLiteral("ID")), engine.sql().quoteIdentifier(Schema::kHistory)),
        {}, rows);
    return rows.rowCount() == 1 ? rows.value(0, 0).toLongLong() : 0;
}

RestoreLosses LossesSince(const QString &backup, const QString &database)
{
    RestoreLosses losses;
    const qint64 backupNewest = NewestHistoryId(backup);
    SqliteEngine engine(kLockWaitMs);
    engine.open(QFileInfo(database).absoluteFilePath());
    const SqlWriter &sql = engine.sql();
    RowStore changes;
    engine.query(QStringLiteral(
                     "SELECT count(*), count(DISTINCT CASE WHEN %1 = ? THEN %2 END) FROM %3 WHERE %4 > ? AND %1 <> ''")
                     .arg(sql.quoteIdentifier(QStringLiteral("表")), sql.quoteIdentifier(QStringLiteral("记录ID")),
                          sql.quoteIdentifier(Schema::kHistory), sql.quoteIdentifier(QStringLiteral("ID"))),
                 {Schema::kUsers, backupNewest}, changes);
    losses.changes = changes.value(0, 0).toLongLong();
    losses.usersChanged = changes.value(0, 1).toLongLong();
    return losses;
}

void RecordRestore(const QString &database, qint64 historyId, const QString &restoredBy, const QString &backup,
                   const QString &kept, const QDateTime &now)
{
    SqliteEngine engine(kLockWaitMs);
    engine.open(QFileInfo(database).absoluteFilePath());
    const QStringList columns = {QStringLiteral("ID"),   QStringLiteral("日期"), QStringLiteral("时间"),
                                 QStringLiteral("用户"), QStringLiteral("操作"), QStringLiteral("表"),
                                 QStringLiteral("说明")};
    engine.execute(engine.sql().insertRow(Schema::kHistory, columns),
                   {historyId, now.date().toString(Qt::ISODate), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                    restoredBy, QStringLiteral("恢复数据库"), QString(),
                    QStringLiteral("%1 用备份“%2”恢复了数据库;恢复前的数据库保存为“%3”。")
                        .arg(restoredBy.isEmpty() ? QStringLiteral("(未知用户)") : restoredBy, backup, kept)});
}
