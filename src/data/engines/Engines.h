#pragma once

#include <QString>

#include <memory>

class DbEngine;

// Whether a database location names a database server (a "postgresql://" or "postgres://"
// connection URI) rather than a database file.
bool IsServerLocation(const QString &location);

// The engine that opens a database location: a file path opens with SQLite. Throws
// DbError(NotConnected) for a location no engine of this program can open.
std::unique_ptr<DbEngine> MakeEngineFor(const QString &location, int busyTimeoutMs = 10000);
