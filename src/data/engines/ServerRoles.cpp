#include "engines/ServerRoles.h"

#include "engines/DbError.h"
#include "engines/SqlWriter.h"
#include "engines/PgConnection.h"
#include "engines/RolesSql.h"

#include <QStringList>

namespace ServerRoles {

namespace {

const QStringList &groups()
{
    static const QStringList names = {QStringLiteral("pellonar_super_administrators"),
                                      QStringLiteral("pellonar_administrators"),
                                      QStringLiteral("pellonar_ordinary_users")};
    return names;
}

// Role names are identifiers: always quoted, never pasted.
QString role(const QString &userName)
{
    return PostgresSqlWriter().quoteIdentifier(roleName(userName));
}

QString passwordClause(PgConnection &connection, const QString &userName, const QString &password)
{
    return QStringLiteral(" PASSWORD ")
        + connection.literal(QString::fromUtf8(connection.encryptPassword(roleName(userName), password)));
}

// Role attributes are not inherited from groups: a super administrator's role needs its own
// right to make roles for user administration.
QString attributes(int userLevel)
{
    return userLevel == 1 ? QStringLiteral(" LOGIN CREATEROLE") : QStringLiteral(" LOGIN NOCREATEROLE");
}

void leaveEveryGroup(PgConnection &connection, const QString &userName)
{
    const PgResult member = connection.exec(
        QStringLiteral("SELECT g.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                       "JOIN pg_roles u ON u.oid = m.member WHERE u.rolname = $1"),
        {roleName(userName)});
    for (int r = 0; r < member.rowCount(); ++r) {
        const QString group = member.value(r, 0).toString();
        if (groups().contains(group))
            connection.exec(QStringLiteral("REVOKE %1 FROM %2").arg(group, role(userName)));
    }
}

}  // namespace

QString groupRole(int userLevel)
{
    if (userLevel < 1 || userLevel > 3)
        throw DbError(DbError::Kind::Constraint, QStringLiteral("用户级别只能是 1、2 或 3。"));
    return groups().at(userLevel - 1);
}

QString roleName(const QString &userName)
{
    return userName.toLower();
}

void setUpGroups(PgConnection &connection)
{
    connection.execScript(QString::fromUtf8(EmbeddedPostgresRolesSql()));
}

void createUser(PgConnection &connection, const QString &userName, int userLevel, const QString &password)
{
    const QString group = groupRole(userLevel);
    if (password.isEmpty())
        throw DbError(DbError::Kind::Constraint, QStringLiteral("在数据库服务器上,每位用户都必须有密码。"));
    connection.exec(QStringLiteral("CREATE ROLE ") + role(userName) + attributes(userLevel)
                    + passwordClause(connection, userName, password) + QStringLiteral(" IN ROLE ") + group);
}

void changeUser(PgConnection &connection, const QString &oldName, const QString &newName, int userLevel,
                const QString &password)
{
    const QString group = groupRole(userLevel);
    // A user whose row came without a role (copied or imported from a file) gets one with
    // the first password given to them.
    if (!roleExists(connection, oldName)) {
        if (password.isEmpty())
            throw DbError(DbError::Kind::Constraint,
                          QStringLiteral("用户“%1”在数据库服务器上还没有登录用的角色:请为其设置密码。").arg(newName));
        createUser(connection, newName, userLevel, password);
        return;
    }
    if (roleName(oldName) != roleName(newName))
        connection.exec(QStringLiteral("ALTER ROLE ") + role(oldName) + QStringLiteral(" RENAME TO ") + role(newName));
    // A SCRAM verifier does not depend on the role's name: a renamed role keeps its password.
    QString alter = QStringLiteral("ALTER ROLE ") + role(newName) + attributes(userLevel);
    if (!password.isEmpty())
        alter += passwordClause(connection, newName, password);
    connection.exec(alter);
    leaveEveryGroup(connection, newName);
    connection.exec(QStringLiteral("GRANT %1 TO %2").arg(group, role(newName)));
}

void dropUser(PgConnection &connection, const QString &userName)
{
    connection.exec(QStringLiteral("DROP ROLE ") + role(userName));
}

bool roleExists(PgConnection &connection, const QString &userName)
{
    return connection.exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), {roleName(userName)}).rowCount() == 1;
}

}  // namespace ServerRoles
