#pragma once

#include <QString>

class PgConnection;

// On a database server each user of tblUser is a login role of its own, in the group role of
// its level; the server itself enforces what each level may do. The role of a user is the
// user's name in lower case, as names compare ignoring letter case.
namespace ServerRoles {

// The group role of a user level (1 super administrator, 2 administrator, 3 ordinary user).
// Throws DbError(Constraint) for any other level.
QString groupRole(int userLevel);
QString roleName(const QString &userName);

// Makes the three group roles when the cluster lacks them and grants each its rights in the
// database the connection is on. Needs the database's owner.
void setUpGroups(PgConnection &connection);

// The statements run inside the caller's transaction, so a user's row and role change
// together. Passwords reach the server only as SCRAM verifiers made by libpq.
void createUser(PgConnection &connection, const QString &userName, int userLevel, const QString &password);
// Renames the role when the name changed, moves it to the group of `userLevel` and, when
// `password` is not empty, gives it that password.
void changeUser(PgConnection &connection, const QString &oldName, const QString &newName, int userLevel,
                const QString &password);
void dropUser(PgConnection &connection, const QString &userName);

// Whether the server already has a role for `userName`. Roles belong to the whole server, so
// one may be left from another database, or from one dropped since.
bool roleExists(PgConnection &connection, const QString &userName);

}  // namespace ServerRoles
