/*
 * Chooses an engine by the form of a location alone: a server address is refused with
 * NotConnected, and any other text, even an empty one, gives an SqliteEngine still to be opened.
 */
#include "Engines.h"

#include "DbError.h"
#include "SqliteEngine.h"

bool IsServerLocation(const QString &location)
{
    const QString t = location.trimmed();
    return t.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive);
}

std::unique_ptr<DbEngine> MakeEngineFor(const QString &location, int busyTimeoutMs)
{
    if (IsServerLocation(location))
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("“%1”是数据库服务器的地址,本程序的这个版本只能打开数据库文件。").arg(location));
    return std::make_unique<SqliteEngine>(busyTimeoutMs);
}
