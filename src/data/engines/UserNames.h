#pragma once

#include <QString>
#include <QStringList>

// The rules every user name follows, on a file and on a server alike, checked before anything
// is written (user administration, import, copy, create --admin, reset-password). On a server
// a user's login role is the name after the database's part (ServerRoles), so a name must fit
// the server's role names with that part, and must be none of the names the server keeps for
// itself. The server's user administration functions check the same rules again.
namespace UserNames {

// The most bytes (UTF-8) a user name may take: a role name has 63, the database's part 17.
constexpr int kMaxBytes = 46;

// Why `name` cannot be a user's name, as a Chinese message saying what to change; empty
// when it can.
QString refusal(const QString &name);

// One line for each of `names` (users brought by a copy or an import) that breaks the rules:
// such a user can have no login role on a server until replaced by one of a sound name.
QStringList problems(const QStringList &names);

// Throws DbError(Constraint) with refusal(name) when it is not empty.
void require(const QString &name);

}  // namespace UserNames
