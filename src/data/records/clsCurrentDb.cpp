/*
 * A session owns one engine and takes a query through the same path each time: clean the text,
 * translate it into the engine's SQL, run it with bound values. Connect must succeed first, and it
 * lets a file through only after checks on its tables, version and soundness; otherwise the engine
 * is closed and the reason kept for later queries to throw. Record sets opened here are remembered
 * weakly so that FollowChanges can refresh those still alive. Function-local statics hold the
 * shared session, its locator, the engine factory and the paths already checked, and CurrentDb
 * builds the session from them on first use.
 */
#include "records/clsCurrentDb.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "records/Dialect.h"
#include "records/SliceLoader.h"
#include "engines/Engines.h"
#include "engines/RowStore.h"
#include "engines/SchemaCheck.h"
#include "schema/Schema.h"
#include "settings/Settings.h"
#include "engines/SqlWriter.h"

#include <QDate>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>

namespace {
// How long following waits for a lock another workstation holds before it looks again later.
constexpr int kFollowingBusyWaitMs = 100;

const QString kLastQuickCheck = QStringLiteral("LastQuickCheck");
}  // namespace

// True when no day is stored or the stored text differs from today's ISO text. Since it tests for
// difference and not for age, a day later than today, as after a clock was set back, also makes
// the check due.
bool QuickCheckDue(DbEngine &engine, const QDate &today)
{
    RowStore rows;
    engine.query(Dialect::translate(QStringLiteral("Select [Value] From tblSystem Where [Name] = ?"), engine.sql()),
                 {kLastQuickCheck}, rows);
    return rows.rowCount() == 0
        || rows.value(0, rows.columnIndex(QStringLiteral("Value"))).toString() != today.toString(Qt::ISODate);
}

namespace {
// Builds the error without throwing it, so Connect can also take just its message. An empty
// `found` drops the bracketed detail from the text.
DbError damagedFileRefused(const QString &path, const QString &found)
{
    return DbError(
        DbError::Kind::Damaged,
        QStringLiteral("数据库文件“%1”已损坏%2。本程序没有打开它,也没有向它写入任何数据。"
                       "请通知所有工作站立即停止工作,用“pellonar-admin check”检查这个文件,并恢复一份完好的备份。")
            .arg(path, found.isEmpty() ? QString() : QStringLiteral("(%1)").arg(found)));
}
}  // namespace

void RefuseDamagedFile(DbEngine &engine)
{
    QString problems;
    try {
        problems = engine.quickCheckProblems();
    } catch (const DbError &error) {
        // The check could not even read the file through.
        if (error.kind() != DbError::Kind::Damaged)
            throw;
        problems = QStringLiteral("文件无法读完");
    }
    if (problems.isEmpty())
        return;
    engine.markDamaged(problems.section(QLatin1Char('\n'), 0, 2));
    throw damagedFileRefused(engine.path(),
                             QStringLiteral("打开时的快速检查发现:") + problems.section(QLatin1Char('\n'), 0, 2));
}

void RecordQuickCheck(DbEngine &engine, const QDate &day)
{
    const QString text = day.toString(Qt::ISODate);
    {
        DbTransaction transaction(engine);
        const SqlWriter &sql = engine.sql();
        const QString update =
            sql.updateWhere(QStringLiteral("tblSystem"), {QStringLiteral("Value")}, QStringLiteral("Name"));
        // No changed row means the name is not in the table yet, so it is inserted in the same
        // transaction. The two statements bind the same values in opposite order: value then name
        // for the update, name then value for the insert.
        if (engine.execute(update, {text, kLastQuickCheck}) == 0)
            engine.execute(
                sql.insertRow(QStringLiteral("tblSystem"), {QStringLiteral("Name"), QStringLiteral("Value")}),
                {kLastQuickCheck, text});
        transaction.commit();
    }
}

namespace {
// The databases this run of the program has checked already.
QSet<QString> &checkedInThisRun()
{
    static QSet<QString> checked;
    return checked;
}

std::unique_ptr<clsCurrentDb> &sessionSlot()
{
    static std::unique_ptr<clsCurrentDb> slot;
    return slot;
}

// Read only when CurrentDb creates a session, so a locator installed later takes effect after
// ReleaseCurrentDb.
std::function<QString()> &databaseLocator()
{
    static std::function<QString()> locator = KnownDatabaseLocation;
    return locator;
}

DbEngineFactory &engineFactory()
{
    static DbEngineFactory factory = [](const QString &location) { return MakeEngineFor(location); };
    return factory;
}
}  // namespace

clsCurrentDb::clsCurrentDb(std::unique_ptr<DbEngine> engine) : m_engine(std::move(engine))
{
}

// Closes explicitly because the engine is shared: a record set that holds it for a moment could
// otherwise keep the connection open past the session.
clsCurrentDb::~clsCurrentDb()
{
    if (m_engine)
        m_engine->close();
}

bool clsCurrentDb::ChecksLogins() const
{
    return m_engine && m_engine->checksLogins();
}

void clsCurrentDb::ConnectAs(const QString &user, const QString &password)
{
    if (!m_engine)
        return;
    m_engine->setLogin(user, password);
    Connect(m_location);
}

void clsCurrentDb::Connect(const QString &path)
{
    m_location = path;
    // The feed refers to the engine and counts from the previous connection, so it goes before the
    // engine is opened again.
    m_feed.reset();
    m_connectionError.clear();
    // Stays NotConnected after a success too; IsConnected tells whether the connection stands, not
    // this kind.
    m_connectionErrorKind = DbError::Kind::NotConnected;
    bool quickCheckRefused = false;
    try {
        // Thrown inside the try so that a missing path is kept and reported like every other
        // failure.
        if (path.isEmpty())
            throw DbError(DbError::Kind::NotConnected, QStringLiteral("没有找到数据库文件。"));
        if (m_use == SessionUse::Reading)
            m_engine->openForReading(path);
        else
            m_engine->open(path);
        // A file that is not the system's at all is named so, whatever its version number.
        const int version = m_engine->schemaVersion();
        // A version above the current one is checked only for the parts this program knows. With
        // seven parts missing, the message names the first five and adds 等.
        const QStringList missing = MissingSchemaParts(*m_engine, std::min(version, kCurrentSchemaVersion));
        if (!missing.isEmpty())
            throw DbError(DbError::Kind::NotConnected,
                          QStringLiteral("“%1”不是本系统的数据库:缺少 %2。")
                              .arg(path,
                                   missing.mid(0, 5).join(QStringLiteral("、"))
                                       + (missing.size() > 5 ? QStringLiteral(" 等") : QString())));
        RequireCurrentSchemaVersion(*m_engine, m_engine->path());
        // Damage another workstation met stops this one too, until check finds the file sound.
        if (m_use == SessionUse::Working) {
            const QString mark = m_engine->damageMark();
            if (!mark.isEmpty()) {
                quickCheckRefused = true;
                throw damagedFileRefused(m_engine->path(),
                                         QStringLiteral("已有工作站发现损坏:") + mark.section(QLatin1Char('\n'), 0, 0));
            }
        }
        const bool quickCheckDue = QuickCheckDue(*m_engine, QDate::currentDate());
        // Either reason is enough: the day is not recorded, or this run has not yet passed this
        // path. A second session on the same file, once the day is recorded, skips the full read.
        if (quickCheckDue || !checkedInThisRun().contains(m_engine->path())) {
            // Raised around the check so that the handler below keeps its detailed message, and
            // lowered afterwards so that damage met in a later step is still reworded.
            quickCheckRefused = true;
            RefuseDamagedFile(*m_engine);
            quickCheckRefused = false;
            checkedInThisRun().insert(m_engine->path());
        }
        // A reading session leaves before the steps that set up sharing and record the day. It has
        // no feed yet; FollowChanges makes one if it is called.
        if (m_use == SessionUse::Reading)
            return;
        m_engine->configureForSharing();
        if (quickCheckDue) {
            try {
                RecordQuickCheck(*m_engine, QDate::currentDate());
            } catch (const DbError &) {
                // The file passed; when the day cannot be kept (another workstation holds
                // the file locked just now), the next connection checks again.
            }
        }
        startFollowing();
    } catch (const DbError &error) {
        // The engine may already be open when a check fails. Closing it makes IsConnected false,
        // and that is what makes later queries throw the kept reason.
        m_engine->close();
        // Damage met on the way, before the check could tell, refuses the file in the same words.
        const bool damagedOnTheWay = error.kind() == DbError::Kind::Damaged && !quickCheckRefused;
        m_connectionError = damagedOnTheWay
            ? damagedFileRefused(QFileInfo(path).absoluteFilePath(), QString()).message()
            : error.message();
        m_connectionErrorKind = error.kind();
    }
}

bool clsCurrentDb::IsConnected() const
{
    return m_engine && m_engine->isOpen();
}

QString clsCurrentDb::DatabasePath() const
{
    return m_engine ? m_engine->path() : QString();
}

// Trimming comes first, so "Select 1 ;" becomes "Select 1 " with its last blank left. A ";" inside
// a quoted literal is removed as well, so a value that may contain one has to be passed as a
// parameter.
QString CleanQueryText(const QString &strSql)
{
    QString text = strSql.trimmed();
    text.remove(QLatin1Char(';'));
    return text;
}

RecordsetPtr clsCurrentDb::OpenRecordset(const QString &strSql, int CursorType, int LockType)
{
    return OpenRecordset(strSql, QVariantList(), CursorType, LockType);
}

RecordsetPtr clsCurrentDb::OpenRecordset(const QString &strSql, const QVariantList &parameters,
                                         int /*CursorType: always a client-held copy*/, int LockType)
{
    if (!IsConnected())
        throw DbError(DbError::Kind::NotConnected,
                      m_connectionError.isEmpty() ? QStringLiteral("没有连接到数据库。") : m_connectionError);
    const QString sql = Dialect::translate(CleanQueryText(strSql), m_engine->sql());
    auto rows = std::make_shared<RowStore>();
    m_engine->query(sql, parameters, *rows);
    // The record set gets only a weak hold on the engine, so it does not keep the connection alive
    // once the session is gone.
    auto recordset =
        std::make_shared<Recordset>(std::weak_ptr<DbEngine>(m_engine), std::move(rows), Recordset::QPrivateSignal());
    recordset->m_readOnly = LockType == adLockReadOnly;
    follow(recordset, sql, parameters);
    return recordset;
}

RecordsetPtr clsCurrentDb::OpenRecordsetInSlices(const QString &strSql, int firstRows, int LockType)
{
    auto rows = std::make_shared<RowStore>();
    // OpenCursor throws when unconnected, so it must run before m_engine is used below. Loader and
    // record set share one row store: rows read later appear in the record set without copying.
    auto loader = std::make_unique<SliceLoader>(OpenCursor(strSql), rows);
    const QString sql = Dialect::translate(CleanQueryText(strSql), m_engine->sql());
    loader->read(firstRows, -1);
    auto recordset =
        std::make_shared<Recordset>(std::weak_ptr<DbEngine>(m_engine), std::move(rows), Recordset::QPrivateSignal());
    recordset->m_readOnly = LockType == adLockReadOnly;
    // When the first slice already held everything, the loader and its cursor end with this
    // function.
    if (!loader->atEnd())
        recordset->startLoading(std::move(loader));
    follow(recordset, sql, {});
    return recordset;
}

void clsCurrentDb::follow(const RecordsetPtr &recordset, const QString &engineSql, const QVariantList &parameters)
{
    recordset->setSource(engineSql, parameters);
    // Expired entries are dropped at each opening so the list does not grow with closed record
    // sets: four entries with two expired become three after the new one is added.
    m_followed.erase(std::remove_if(m_followed.begin(), m_followed.end(),
                                    [](const std::weak_ptr<Recordset> &r) { return r.expired(); }),
                     m_followed.end());
    m_followed.push_back(recordset);
}

void clsCurrentDb::startFollowing()
{
    // Changes are counted from the moment of connecting, whenever the first look comes.
    m_feed = std::make_unique<ChangeFeed>(*m_engine);
    try {
        m_feed->poll();
    } catch (const DbError &) {
        m_feed.reset();  // the first look marks the start instead
    }
}

DatabaseChanges clsCurrentDb::FollowChanges()
{
    // The flag turns away a nested call, such as one made by a window reacting to a record set
    // being updated.
    if (!IsConnected() || m_following)
        return {};
    m_following = true;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_following};
    if (!m_feed)
        m_feed = std::make_unique<ChangeFeed>(*m_engine);
    // Following never keeps the windows waiting on another workstation's lock: it gives up at
    // once and looks again at the next turn, with what it could not show yet.
    struct ShortWait {
        DbEngine &engine;
        int before;
        // Runs on every way out, exceptions included, so ordinary statements get their former wait
        // back.
        ~ShortWait() { engine.setBusyTimeout(before); }
    } shortWait{*m_engine, m_engine->setBusyTimeout(kFollowingBusyWaitMs)};
    // Copied, not moved: if the poll below finds the database busy, the changes still owed remain
    // in m_retryChanges.
    DatabaseChanges changes = m_retryChanges;
    try {
        changes.add(m_feed->poll());
    } catch (const DbError &error) {
        if (error.kind() != DbError::Kind::Busy)
            throw;
        return {};
    }
    // Emptied before the loop, which fills it again with what is still owed.
    m_retryChanges = {};
    if (changes.isEmpty())
        return changes;
    // A window may close a record set, or open one, while another is brought up to date.
    std::vector<RecordsetPtr> open;
    for (const auto &weak : m_followed)
        if (RecordsetPtr recordset = weak.lock())
            open.push_back(recordset);
    std::optional<DbError> failure;
    for (const RecordsetPtr &recordset : open) {
        try {
            recordset->ApplyChanges(changes);
        } catch (const DbError &error) {
            if (error.kind() == DbError::Kind::Busy) {
                // The retry is kept for the whole session, not per record set. If A succeeds and B
                // is busy, the next call hands these changes to both, so ApplyChanges must bear
                // seeing them twice.
                m_retryChanges.add(changes);
                continue;
            }
            // The first failure waits until the loop ends, so one broken record set does not keep
            // the others from being updated.
            if (!failure)
                failure = error;
        }
    }
    if (failure)
        throw *failure;
    return changes;
}

std::unique_ptr<QueryCursor> clsCurrentDb::OpenCursor(const QString &strSql, const QVariantList &parameters)
{
    if (!IsConnected())
        throw DbError(DbError::Kind::NotConnected,
                      m_connectionError.isEmpty() ? QStringLiteral("没有连接到数据库。") : m_connectionError);
    return m_engine->openQuery(Dialect::translate(CleanQueryText(strSql), m_engine->sql()), parameters);
}

qint64 clsCurrentDb::Execute(const QString &strSql, const QVariantList &parameters)
{
    if (!IsConnected())
        throw DbError(DbError::Kind::NotConnected,
                      m_connectionError.isEmpty() ? QStringLiteral("没有连接到数据库。") : m_connectionError);
    return m_engine->execute(Dialect::translate(CleanQueryText(strSql), m_engine->sql()), parameters);
}

// A session that failed to connect stays in the slot as well, so later calls return it without
// trying again until ReleaseCurrentDb. References obtained earlier are invalid after that release.
clsCurrentDb &CurrentDb()
{
    auto &slot = sessionSlot();
    if (!slot) {
        slot = ConnectSession(databaseLocator()());
    }
    return *slot;
}

bool CurrentDbExists()
{
    return sessionSlot() != nullptr;
}

void ReleaseCurrentDb()
{
    sessionSlot().reset();
}

std::unique_ptr<clsCurrentDb> ConnectSession(const QString &location, SessionUse use)
{
    std::unique_ptr<DbEngine> engine;
    try {
        engine = engineFactory()(location);
    } catch (const DbError &error) {
        // Without an engine the session must not reach Connect, which uses m_engine unchecked; the
        // query methods test it through IsConnected and throw this message.
        auto session = std::make_unique<clsCurrentDb>(nullptr);
        session->m_connectionError = error.message();
        return session;
    }
    auto session = std::make_unique<clsCurrentDb>(std::move(engine));
    // Set before Connect, which chooses by it how to open the file and which steps to take.
    session->m_use = use;
    if (session->ChecksLogins()) {
        // Connected by the login, as the user.
        session->m_location = location;
        session->m_connectionError = QStringLiteral("还没有登录,没有连接到数据库服务器。");
        return session;
    }
    session->Connect(location);
    return session;
}

void SetDatabaseLocator(std::function<QString()> locator)
{
    databaseLocator() = std::move(locator);
}

void SetDbEngineFactory(DbEngineFactory factory)
{
    engineFactory() = std::move(factory);
}
