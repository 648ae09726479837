#pragma once

#include <QString>

// A database location is either a file path or a PostgreSQL connection URI
// ("postgresql://server/pellonar", "postgresql:///pellonar?host=/run/postgresql"); which it is
// is told by IsServerLocation (Engines.h).
namespace ServerLocation {

// Refuses (DbError NotConnected, in Chinese) a URI libpq cannot read, and one that holds a
// password: locations are written to the settings file and shown in messages, so a password
// never stands in one (the login supplies it, or libpq's password file does).
void requireUsableUri(const QString &uri);

// The database name the URI asks for; empty when it names none.
QString databaseName(const QString &uri);

}  // namespace ServerLocation
