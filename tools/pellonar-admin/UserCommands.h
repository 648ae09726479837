#pragma once

#include <QString>
#include <QTextStream>

#include <functional>
#include <optional>

// The users pellonar-admin makes or changes: the super administrator of --admin, and
// reset-password.
namespace Admin {

class Invocation;

// On a database server: makes `name` a super administrator who logs in with `password`: the
// user's row (added when there is none; no password is stored in it) and the user's role, in
// one transaction. Throws DbError; refuses a file location.
void CreateServerAdministrator(const QString &location, const QString &name, const QString &password);
// Refuses (DbError) a NAME that breaks the rules of user names, or for which the server at
// `location` already has the role of this database's user NAME, before anything is written.
void RequireFreeServerLogin(const QString &location, const QString &name);

// In a database file: makes `name` a super administrator who logs in with `password` (stored
// as its hash), adding the user's row when there is none. For a file copied from a server,
// whose users have no passwords there. Throws DbError; refuses a server's location.
void SetFileAdministrator(const QString &path, const QString &name, const QString &password);

// Finds `user` (letter case of the name ignored, as at login), then asks `newPassword` for
// the password and stores its hash. Prints the user's name, never the password. Returns 0, or
// 1 when the user is not there, no password or an empty one was given, or the database cannot
// be written (the reason on `err`; the password is then unchanged).
int ResetPassword(const QString &path, const QString &user, const std::function<std::optional<QString>()> &newPassword,
                  QTextStream &out, QTextStream &err);

// --admin NAME of the commands that make a database. The NAME given (empty when the option is
// not given), refused (UsageError) when it is blank or, with a `fileRefusal`, when the
// location is not a server's.
QString AdministratorNamed(const Invocation &call, const QString &location, const QString &fileRefusal = {});
// What --admin needs is settled before anything is written: the name follows the rules of
// user names, on a server its role in the database may not exist yet, and the password is
// read first. So a
// refusal leaves the target as it was, and the command can simply be run again. Nothing (the
// reason on `err`) when no usable password was given.
std::optional<QString> PasswordForNewAdministrator(const QString &location, const QString &name, QTextStream &err);
// Makes NAME the super administrator of a database on a server (its role) or in a file (its
// password's hash), wipes the password and says so. Returns the exit status.
int MakeAdministrator(const QString &location, const QString &name, QString &password, QTextStream &out);

namespace Commands {
int resetPassword(const Invocation &call, QTextStream &out, QTextStream &err);
}  // namespace Commands

}  // namespace Admin
