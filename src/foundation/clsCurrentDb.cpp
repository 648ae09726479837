/*
 * Keeps the program's single database session and turns SQL text into recordsets. CurrentDb
 * creates the session on first use: the factory makes the engine, LocateDatabase finds the path,
 * and Connect opens it and checks the schema. Connect stores a DbError instead of letting it out,
 * and OpenRecordset raises its message when a query is tried. ReleaseCurrentDb drops the session,
 * so the next CurrentDb starts over.
 */
#include "clsCurrentDb.h"

#include "DbError.h"
#include "Dialect.h"
#include "Schema.h"
#include "Settings.h"
#include "SqliteEngine.h"

#include <algorithm>

namespace {
std::unique_ptr<clsCurrentDb> &sessionSlot()
{
    static std::unique_ptr<clsCurrentDb> slot;
    return slot;
}

std::function<std::unique_ptr<DbEngine>()> &engineFactory()
{
    static std::function<std::unique_ptr<DbEngine>()> factory = [] {
        return std::unique_ptr<DbEngine>(std::make_unique<SqliteEngine>());
    };
    return factory;
}
}  // namespace

clsCurrentDb::clsCurrentDb(std::unique_ptr<DbEngine> engine) : m_engine(std::move(engine)) {}

clsCurrentDb::~clsCurrentDb()
{
    if (m_engine)
        m_engine->close();
}

// A DbError from any step closes the engine and leaves its message in m_connectionError, so
// callers find out through IsConnected or the next OpenRecordset. An empty path takes the same
// route.
void clsCurrentDb::Connect(const QString &path)
{
    m_connectionError.clear();
    try {
        if (path.isEmpty())
            throw DbError(DbError::Kind::NotConnected, QStringLiteral("没有找到数据库文件。"));
        m_engine->open(path);
        // A file that is not the system's at all is named so, whatever its version number.
        const int version = m_engine->schemaVersion();
        const QStringList missing = MissingSchemaParts(*m_engine, std::min(version, kCurrentSchemaVersion));
        if (!missing.isEmpty())
            throw DbError(DbError::Kind::NotConnected,
                          QStringLiteral("“%1”不是本系统的数据库:缺少 %2。")
                              .arg(path, missing.mid(0, 5).join(QStringLiteral("、"))
                                             + (missing.size() > 5 ? QStringLiteral(" 等") : QString())));
        RequireCurrentSchemaVersion(*m_engine, m_engine->path());
        m_engine->configureForSharing();
    } catch (const DbError &error) {
        m_engine->close();
        m_connectionError = error.message();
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
    const QString sql = Dialect::translate(CleanQueryText(strSql));
    auto rows = std::make_shared<RowStore>();
    m_engine->query(sql, parameters, *rows);
    // The recordset receives a weak pointer to the engine, so handing it out does not by itself
    // prolong the connection.
    auto recordset = std::make_shared<Recordset>(std::weak_ptr<DbEngine>(m_engine), std::move(rows), Recordset::QPrivateSignal());
    recordset->m_readOnly = LockType == adLockReadOnly;
    return recordset;
}

clsCurrentDb &CurrentDb()
{
    auto &slot = sessionSlot();
    if (!slot) {
        // The slot is filled before connecting: a session that failed to connect stays there, and
        // later calls return it without looking for the database again until ReleaseCurrentDb.
        slot = std::make_unique<clsCurrentDb>(engineFactory()());
        slot->Connect(LocateDatabase());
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

// The factory is used only when a session is created, so a session already running keeps its old
// engine.
void SetDbEngineFactory(std::function<std::unique_ptr<DbEngine>()> factory)
{
    engineFactory() = std::move(factory);
}
