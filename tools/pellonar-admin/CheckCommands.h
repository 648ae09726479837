#pragma once

#include <QDateTime>
#include <QString>
#include <QTextStream>

// pellonar-admin check and upgrade: the state of a database and its move to this version.
namespace Admin {

class Invocation;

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

namespace Commands {
int check(const Invocation &call, QTextStream &out, QTextStream &err);
int upgrade(const Invocation &call, QTextStream &out, QTextStream &err);
}  // namespace Commands

}  // namespace Admin
