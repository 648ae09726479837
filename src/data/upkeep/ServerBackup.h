#pragma once

#include "upkeep/DatabaseBackup.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// Backups of a database on a PostgreSQL server, with the server's own tools: pg_dump writes
// the database in its custom format (one consistent snapshot, while workstations keep
// working), pg_restore reads it back. Both run as programs with an argument list, never
// through a shell; the URI they get holds no password (ServerLocation refuses one), so they
// find it where libpq looks: the password file (~/.pgpass, PGPASSFILE) or PGPASSWORD in the
// environment. Every function throws DbError with a Chinese message.
namespace ServerBackup {

// Writes the database at `uri` into the new file `destination` (under a temporary name beside
// it until checked), then checks it (CheckDump). Refuses a destination that exists.
BackupSummary Backup(const QString &uri, const QString &destination);

// Reads a dump through pg_restore: its table of contents (--list) must name every table of
// the schema, and its whole content must read back; returns its size, schema version and the
// rows of each table as the dump holds them.
BackupSummary CheckDump(const QString &dump);

// What a restore did.
struct Restored {
    QString kept;  // the dump of the database as it was before
    BackupSummary summary;  // the database as it is now
    QStringList usersWithoutRole;  // users of tblUser who have no login role on the server
};

// Puts the checked dump `dump` (of the current schema version) in place of the database at
// `uri`: refuses while another session is connected to that database (pg_stat_activity);
// keeps the database as it is in a dump beside `dump` ("<name>.恢复前-yyyyMMdd-HHmmss.dump");
// then pg_restore replaces every object in one transaction, so a restore that fails leaves
// the database as it was. Then the database's roles, user administration functions and
// rights are set up again (ServerRoles::setUp, so the one restoring needs what create needs).
// The login roles are not part of a dump: users of the restored rows without a role of this
// database are returned.
// The restored database gets a history row naming `restoredBy`, the dump and the kept dump,
// after the newest history ID the replaced database had (its sequence set past it).
Restored Restore(const QString &dump, const QString &uri, const QDateTime &now = QDateTime::currentDateTime(),
                 const QString &restoredBy = QString());

// The file name a backup into a folder gets: "<database>-yyyyMMdd-HHmmss.dump".
QString BackupFileName(const QString &uri, const QDateTime &now);

}  // namespace ServerBackup
