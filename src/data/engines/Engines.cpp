/*
 * Picks the engine for a location from its prefix, ignoring case and outer blanks. A server
 * address is checked before a PgEngine is made; everything else counts as a file for SqliteEngine.
 * Nothing is opened here.
 */
#include "engines/Engines.h"

#include "engines/DbError.h"
#include "engines/PgEngine.h"
#include "engines/ServerLocation.h"
#include "engines/SqliteEngine.h"

bool IsServerLocation(const QString &location)
{
    const QString t = location.trimmed();
    return t.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive);
}

std::unique_ptr<DbEngine> MakeEngineFor(const QString &location, int busyTimeoutMs)
{
    if (IsServerLocation(location)) {
        ServerLocation::requireUsableUri(location);
        return std::make_unique<PgEngine>(busyTimeoutMs);
    }
    return std::make_unique<SqliteEngine>(busyTimeoutMs);
}
