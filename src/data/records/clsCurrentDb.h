#pragma once

#include "engines/DbError.h"
#include "records/ChangeFeed.h"
#include "records/Recordset.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class DbEngine;
class QDate;
class QueryCursor;

// The one database session of a run: owns the connection through an engine and runs the
// system's queries. A connection that could not be opened leaves the session unconnected;
// every query then fails with the reason.
// What a session is for: working (reading and writing), or reading alone.
enum class SessionUse { Working, Reading };

class clsCurrentDb
{
public:
    explicit clsCurrentDb(std::unique_ptr<DbEngine> engine);
    ~clsCurrentDb();
    clsCurrentDb(const clsCurrentDb &) = delete;
    clsCurrentDb &operator=(const clsCurrentDb &) = delete;

    // Opens the database at `path` (the engine's location); a failure is kept and reported
    // by every later query.
    void Connect(const QString &path);
    bool IsConnected() const;
    // Whether the database checks each user's password itself (a database server): the
    // session then waits for the login, which connects as the user with ConnectAs.
    bool ChecksLogins() const;
    // Connects to the session's location as `user` with `password`; a failure is kept as
    // Connect keeps it, its kind in ConnectionErrorKind (LoginRefused for a wrong password).
    void ConnectAs(const QString &user, const QString &password);
    DbError::Kind ConnectionErrorKind() const { return m_connectionErrorKind; }
    QString ConnectionError() const { return m_connectionError; }
    QString DatabasePath() const;

    // Runs an Access-dialect query: blanks around it are removed, then every ";" wherever it
    // stands. Values given in `parameters` are bound to the "?" marks in order. Throws
    // DbError on failure.
    RecordsetPtr OpenRecordset(const QString &strSql, int CursorType = adOpenKeyset, int LockType = adLockOptimistic);
    RecordsetPtr OpenRecordset(const QString &strSql, const QVariantList &parameters, int CursorType = adOpenKeyset,
                               int LockType = adLockOptimistic);

    // As OpenRecordset, with only the first `firstRows` rows read; the record set reads the
    // rest when asked (Recordset::LoadMore, LoadRestInBackground) or when it needs them.
    RecordsetPtr OpenRecordsetInSlices(const QString &strSql, int firstRows, int LockType = adLockOptimistic);

    // Runs an Access-dialect query (cleaned and translated as OpenRecordset does) for reading
    // its rows as the engine produces them. Throws DbError on failure.
    std::unique_ptr<QueryCursor> OpenCursor(const QString &strSql, const QVariantList &parameters = {});

    // Runs an Access-dialect statement that returns no rows (cleaned and translated as
    // OpenRecordset does); returns the number of rows it changed. Throws DbError.
    qint64 Execute(const QString &strSql, const QVariantList &parameters = {});

    DbEngine &Engine() { return *m_engine; }

    // Looks whether this program or another workstation changed the database since the last
    // look (cheap when nothing did) and brings every open record set that follows it up to
    // date (Recordset::ApplyChanges). Returns what changed, for windows that show more than a
    // record set. Does nothing while a statement of the session is under way (it looks again
    // at the next call). Throws DbError.
    DatabaseChanges FollowChanges();

private:
    void startFollowing();
    void follow(const RecordsetPtr &recordset, const QString &engineSql, const QVariantList &parameters);
    std::vector<std::weak_ptr<Recordset>> m_followed;
    std::unique_ptr<ChangeFeed> m_feed;
    DatabaseChanges m_retryChanges;  // not shown yet: another workstation's lock was in the way
    bool m_following = false;
    friend std::unique_ptr<clsCurrentDb> ConnectSession(const QString &location, SessionUse use);
    std::shared_ptr<DbEngine> m_engine;
    SessionUse m_use = SessionUse::Working;
    QString m_location;
    QString m_connectionError;
    DbError::Kind m_connectionErrorKind = DbError::Kind::NotConnected;
};

// SQLite's quick check reads the whole file: the session runs it on the first connection of
// each day (the day is kept in the file) and on the first connection of every run of a
// program, so that a file damaged since the last check accepts no write.
bool QuickCheckDue(DbEngine &engine, const QDate &today);
// Throws DbError(Damaged) when the engine's quick check finds damage.
void RefuseDamagedFile(DbEngine &engine);
void RecordQuickCheck(DbEngine &engine, const QDate &day);

// The shared session, created at first use: connects to the database the locator names.
clsCurrentDb &CurrentDb();
bool CurrentDbExists();
// Closes the connection and drops the session; the next use creates a new one.
void ReleaseCurrentDb();
// How the shared session finds its database. By default the location known without asking
// (KnownDatabaseLocation); the desktop installs its own, which may ask the user.
void SetDatabaseLocator(std::function<QString()> locator);
// A session connected to the database at `location` with the engine that location needs
// (see MakeEngineFor); when it cannot be opened, an unconnected session that reports why.
// With SessionUse::Reading the connection writes nothing, not even the day of the quick
// check, and works on a file the user may only read.
std::unique_ptr<clsCurrentDb> ConnectSession(const QString &location, SessionUse use = SessionUse::Working);
// Replaces how the engine of a new session is made from its location (tests use a short lock
// wait).
using DbEngineFactory = std::function<std::unique_ptr<DbEngine>(const QString &location)>;
void SetDbEngineFactory(DbEngineFactory factory);
// The query as OpenRecordset runs it: trimmed, every ";" removed.
QString CleanQueryText(const QString &strSql);
