#pragma once

#include <QString>
#include <QStringList>

class PgConnection;

// On a database server each user of tblUser is a login role of its own, in the group role of
// its level; the server itself enforces what each level may do. Every role belongs to one
// database: its name starts with the database's part (databasePart), so two offices' databases
// on one cluster share no role, and the same user name may be a user of both. The login role
// of a user is "<part>.<name>", the name with A-Z in lower case (names compare ignoring letter
// case); the user types the name, never the role.
//
// The login roles hold no right beyond their database: no CREATEROLE, CREATEDB or any other
// attribute. Users are made, changed and dropped by functions in the database (schema
// pellonar_users), owned by the database's keeper role, which cannot log in; only the
// database's super administrators (and its owner) may call them. Passwords reach the server
// only as SCRAM verifiers made by libpq.
namespace ServerRoles {

// The database's part of its role names: the name itself when it is a short plain name
// (a-z, 0-9, at most 15 characters, starting with a letter), else "h" and 15 hexadecimal
// digits of its SHA-256.
QString databasePart(const QString &databaseName);
// The group role of a user level (1 super administrator, 2 administrator, 3 ordinary user).
// Throws DbError(Constraint) for any other level.
QString groupRole(const QString &databaseName, int userLevel);
// The role that owns the user administration functions.
QString keeperRole(const QString &databaseName);
// The login role of a user of the database.
QString roleName(const QString &databaseName, const QString &userName);

// Makes the database's group roles, its keeper and the user administration functions when
// they are missing, and grants each level its rights in the database the connection is on
// (again: tables made since get theirs). Run by the database's owner, who needs CREATEROLE
// while it runs; refuses a role of one of those names that the program did not make. Then
// sets up the guards (setUpGuards).
void setUp(PgConnection &connection);

// What the server keeps to whoever writes (guards-postgresql.sql), made anew: every table's
// refusal of writes while the damage mark stands, the function that leaves the mark and the
// one that records a user's activity (a login, an export, a print, a backup) under the
// session's own role, for every level. Needs no CREATEROLE, only the owner's rights: upgrade
// runs it on a database made before them.
void setUpGuards(PgConnection &connection);
// Whether the guards are missing (a database made before them).
bool guardsMissing(PgConnection &connection);

// Refuses (DbError Refused, in Chinese, `what` naming the work) a connection whose role
// cannot run setUp: neither a superuser nor one with CREATEROLE.
void requireSetUpRights(PgConnection &connection, const QString &what);

// The statements run inside the caller's transaction, so a user's row and role change
// together. The name is checked (UserNames) first.
void createUser(PgConnection &connection, const QString &userName, int userLevel, const QString &password);
// Renames the role when the name changed, moves it to the group of `userLevel` and, when
// `password` is not empty, gives it that password. A user without a role gets one (and then
// needs a password).
void changeUser(PgConnection &connection, const QString &oldName, const QString &newName, int userLevel,
                const QString &password);
void dropUser(PgConnection &connection, const QString &userName);

enum class RoleState { None, Ours, Foreign };
// Whether the login role of `userName` exists, and whether the program made it for this
// database (a role the server had before is Foreign and never changed).
RoleState roleState(PgConnection &connection, const QString &userName);

// Roles of this database with more than their level needs, one line each (check): any role
// attribute beyond LOGIN, membership of a role outside the database's groups, a group role
// that can log in, a login role that is a member of the keeper.
QStringList excessRights(PgConnection &connection);

// Moves a database of the earlier scheme (three group roles for the whole cluster, super
// administrators with CREATEROLE) to its own roles: each user's role is renamed to its
// database's name for it (keeping its password), loses every attribute beyond LOGIN and
// the cluster's groups, and joins the database's group of its level; the cluster's groups
// lose their rights in this database. Inside the caller's transaction; setUp first.
// Returns what was done, one line per user.
QStringList moveFromClusterGroups(PgConnection &connection);

}  // namespace ServerRoles
