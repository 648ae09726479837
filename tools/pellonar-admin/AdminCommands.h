#pragma once

#include "AccessImport.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QTextStream>

#include <functional>

// The database work of pellonar-admin, usable from tests and benchmarks too.
namespace Admin {

// A new empty database with the schema and the place list. Throws DbError.
void CreateDatabase(const QString &path);

// A new database with `companies` sample companies spread over every workflow state, and
// sample appeals, experts and sign-off records. No users: the first login creates the
// super administrator. Throws DbError.
void CreateDemoDatabase(const QString &path, int companies,
                        const std::function<void(int done)> &progress = {});

// One value as the sql command prints it: dates as YYYY-MM-DD, null as empty, and a tab,
// line break or backslash inside written as \t, \n, \\.
QString FormatValue(const QVariant &value);

// Runs one Access-dialect query and prints a header line and one line per row as
// tab-separated UTF-8, each row as soon as the engine produces it (values formatted as
// FormatValue does). Returns the exit status: 0, or 1 when the query failed (the reason is
// written to `err`; rows printed before a failure halfway stay printed).
int RunSql(const QString &path, const QString &query, QIODevice &out, QTextStream &err);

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

// What `pellonar-admin import` was asked to do.
struct ImportRequest {
    QString source;            // the Access file, never changed
    QString target;            // the new database; empty with check
    QString codePage;          // overrides a Jet 3 header's code page
    bool check = false;        // only read and report
    bool acceptDamaged = false;
};

// Converts (or only checks) an Access file, prints the report to `out`, and returns the exit
// status: 0, or 1 when the file could not be read or converted, or is damaged and
// acceptDamaged was not given (the reason is written to `err`; nothing is written then).
int RunImport(const ImportRequest &request, QTextStream &out, QTextStream &err,
              const AccessImport::Progress &progress = {});

}  // namespace Admin
