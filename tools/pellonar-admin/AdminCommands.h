#pragma once

#include "AccessImport.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QTextStream>

#include <functional>
#include <optional>

// The database work of pellonar-admin, usable from tests and benchmarks too.
namespace Admin {

// A new empty database with the schema and the place list. Throws DbError.
void CreateDatabase(const QString &path);

// A new database with `companies` sample companies spread over every workflow state, and
// sample appeals, experts and sign-off records. No users: the first login creates the
// super administrator. Throws DbError.
void CreateDemoDatabase(const QString &path, int companies,
                        const std::function<void(int done)> &progress = {});

// On a database server: makes `name` a super administrator who logs in with `password`: the
// user's row (added when there is none; no password is stored in it) and the user's role, in
// one transaction. Throws DbError; refuses a file location.
void CreateServerAdministrator(const QString &location, const QString &name, const QString &password);
// Refuses (DbError) a NAME for which the server at `location` already has a role, before
// anything is written: the role may belong to another database on the same server.
void RequireFreeServerLogin(const QString &location, const QString &name);

// In a database file: makes `name` a super administrator who logs in with `password` (stored
// as its hash), adding the user's row when there is none. For a file copied from a server,
// whose users have no passwords there. Throws DbError; refuses a server's location.
void SetFileAdministrator(const QString &path, const QString &name, const QString &password);

// Copies every table and row of the database at `from` into a new database at `to` (a file
// that does not exist yet, or an empty database on a server), keys kept, in one transaction
// on the target; the row counts of both are compared before the commit. Prints a line per
// table. Returns the exit status.
int CopyDatabase(const QString &from, const QString &to, QTextStream &out, QTextStream &err);

// One value as the sql command prints it: dates as YYYY-MM-DD, null as empty, and a tab,
// line break or backslash inside written as \t, \n, \\.
QString FormatValue(const QVariant &value);

enum class SqlWrites { Refused, Allowed };

// Runs one Access-dialect query and prints a header line and one line per row as
// tab-separated UTF-8, each row as soon as the engine produces it (values formatted as
// FormatValue does; an expression's column headed as the query writes it). A statement that
// would write is refused unless `writes` allows it; one that returns no rows then prints how
// many rows it changed. Returns the exit status: 0, or 1 when the query failed or was
// refused (the reason is written to `err`; rows printed before a failure halfway stay printed).
int RunSql(const QString &path, const QString &query, QIODevice &out, QTextStream &err,
           SqlWrites writes = SqlWrites::Refused);

// Integrity check, schema version and schema check, and the rows that stop an older file
// from being upgraded; prints what it found. Returns 0 when the file is sound and of the
// current version.
int CheckDatabase(const QString &path, QTextStream &out, QTextStream &err);

// Moves a file of an older schema version to the current one in one transaction, after
// writing a copy beside it ("Data.mdb.v1-YYYYMMDD-HHMMSS"). Refuses, listing them, when
// rows break a rule of the new version; then nothing is written. Returns the exit status.
int UpgradeDatabase(const QString &path, QTextStream &out, QTextStream &err);

// Where the upgrade keeps the copy of a file of `version` made at `when`.
QString UpgradeCopyPath(const QString &path, int version, const QDateTime &when);

// Finds `user` (letter case of the name ignored, as at login), then asks `newPassword` for
// the password and stores its hash. Prints the user's name, never the password. Returns 0, or
// 1 when the user is not there, no password or an empty one was given, or the database cannot
// be written (the reason on `err`; the password is then unchanged).
int ResetPassword(const QString &path, const QString &user,
                  const std::function<std::optional<QString>()> &newPassword, QTextStream &out, QTextStream &err);

// What `pellonar-admin import` was asked to do.
struct ImportRequest {
    QString source;            // the Access file, never changed
    QString target;            // the new database (a file or an empty server database); empty with check
    QString codePage;          // overrides a Jet 3 header's code page
    bool check = false;        // only read and report
    bool acceptDamaged = false;
    bool acceptForeign = false;  // a file holding none of the system's tables
};

// Converts (or only checks) an Access file, prints the report to `out`, and returns the exit
// status: 0, or 1 when the file could not be read or converted, or is damaged and
// acceptDamaged was not given (the reason is written to `err`; nothing is written then).
int RunImport(const ImportRequest &request, QTextStream &out, QTextStream &err,
              const AccessImport::Progress &progress = {});

}  // namespace Admin
