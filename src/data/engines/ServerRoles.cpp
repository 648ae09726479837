/*
 * Names, creates, changes and inspects the PostgreSQL roles that stand for the users in tblUser.
 * Role names are built on databasePart, and the functions that work on a connection ask the server
 * which database they are in instead of taking its name from the caller. createUser, changeUser
 * and dropUser each hand the work to a function in the schema pellonar_users, so setUp has to come
 * before them. roleState and excessRights only read, while moveFromClusterGroups alters roles
 * directly and grants groups that setUp must already have made.
 */
#include "engines/ServerRoles.h"

#include "engines/DbError.h"
#include "engines/PgConnection.h"
#include "engines/RolesSql.h"
#include "engines/SqlWriter.h"
#include "engines/UserNames.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace ServerRoles {

namespace {

// Placeholder in the embedded scripts; setUp and setUpGuards replace it with the database's part,
// as plain text, before the script runs.
const QString kPartToken = QStringLiteral("%PART%");

// Asks the server, so role names follow the database really connected to, even when the connection
// address names none.
QString currentDatabase(PgConnection &connection)
{
    return connection.exec(QStringLiteral("SELECT current_database()")).value(0, 0).toString();
}

// For statements such as GRANT and ALTER ROLE, where a name is an identifier and cannot be sent as
// a $1 parameter.
QString quoted(const QString &identifier)
{
    return PostgresSqlWriter().quoteIdentifier(identifier);
}

// A to Z in lower case, nothing else: the server's functions fold names the same way.
QString foldCase(const QString &name)
{
    // Adding 32 turns A (65) into a (97), and "ÄB" becomes "Äb". QString::toLower would change the
    // Ä as well and so give a role name that differs from the server's.
    QString folded = name;
    for (QChar &c : folded)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return folded;
}

// Callers send this result in place of the password, so the clear text stands in no statement made
// here.
QString verifier(PgConnection &connection, const QString &role, const QString &password)
{
    return QString::fromUtf8(connection.encryptPassword(role, password));
}

// Index 0 is the group of level 1, so the queries bind groups[0] to groups[2] in level order.
QStringList groupsOf(const QString &databaseName)
{
    return {groupRole(databaseName, 1), groupRole(databaseName, 2), groupRole(databaseName, 3)};
}

}  // namespace

QString databasePart(const QString &databaseName)
{
    // A plain name stays readable: "pellonar" gives pellonar_level1 and pellonar.user1. A capital,
    // a hyphen or a sixteenth character sends the name to the hash below.
    static const QRegularExpression plain(QStringLiteral("^[a-z][a-z0-9]{0,14}$"));
    if (plain.match(databaseName).hasMatch())
        return databaseName;
    // 15 hexadecimal digits keep 60 bits of the digest. With the "h" the part has 16 characters,
    // one more than a plain name may have, so the two kinds cannot coincide. Another length or
    // hash would give new names, and the roles already on a server would no longer be found.
    const QByteArray hash = QCryptographicHash::hash(databaseName.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("h") + QString::fromLatin1(hash.left(15));
}

QString groupRole(const QString &databaseName, int userLevel)
{
    // createUser and changeUser call this function for this exception alone, so the check has to
    // stay even where the name is not used.
    if (userLevel < 1 || userLevel > 3)
        throw DbError(DbError::Kind::Constraint, QStringLiteral("用户级别只能是 1、2 或 3。"));
    return databasePart(databaseName) + QStringLiteral("_level") + QString::number(userLevel);
}

QString keeperRole(const QString &databaseName)
{
    return databasePart(databaseName) + QStringLiteral("_keeper");
}

QString roleName(const QString &databaseName, const QString &userName)
{
    // The dot sets login roles apart from the _level and _keeper roles: excessRights recognises a
    // login role by the part followed by a dot.
    return databasePart(databaseName) + QLatin1Char('.') + foldCase(userName);
}

void requireSetUpRights(PgConnection &connection, const QString &what)
{
    // Any role may read pg_roles, so the question can be asked by a connection that has no rights
    // yet. The refusal below says that nothing was changed, so callers must run this before their
    // first change.
    const PgResult role = connection.exec(
        QStringLiteral("SELECT current_user, rolsuper OR rolcreaterole FROM pg_roles WHERE rolname = current_user"));
    if (role.rowCount() == 1 && role.value(0, 1).toBool())
        return;
    throw DbError(DbError::Kind::Refused,
                  QStringLiteral("%1要建立或改动这个数据库自己的角色,连接所用的角色“%2”却没有 CREATEROLE:"
                                 "请以数据库的所有者连接,并请服务器的管理员暂时给它 CREATEROLE"
                                 "(ALTER ROLE … CREATEROLE,完成后再 NOCREATEROLE)。没有做任何改动,数据库保持原样。")
                      .arg(what, role.rowCount() == 1 ? role.value(0, 0).toString() : QString()));
}

void setUp(PgConnection &connection)
{
    // Comes first so that a role without CREATEROLE gets a clear refusal instead of a server error
    // partway through the script.
    requireSetUpRights(connection, QStringLiteral("设置数据库"));
    const QString part = databasePart(currentDatabase(connection));
    connection.execScript(QString::fromUtf8(EmbeddedPostgresRolesSql()).replace(kPartToken, part));
    setUpGuards(connection);
}

void setUpGuards(PgConnection &connection)
{
    const QString part = databasePart(currentDatabase(connection));
    connection.execScript(QString::fromUtf8(EmbeddedPostgresGuardsSql()).replace(kPartToken, part));
}

bool guardsMissing(PgConnection &connection)
{
    // to_regprocedure gives NULL for an absent function instead of raising an error. The last
    // condition looks at each ordinary ('r') and partitioned ('p') table in public, so a single
    // table made after the guards, and lacking the trigger, is enough to make the answer true.
    return connection
        .exec(QStringLiteral("SELECT to_regprocedure('public.pellonar_record_activity(text, text)') IS NULL "
                             "OR to_regprocedure('public.pellonar_mark_damaged(text)') IS NULL "
                             "OR EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                             "AND n.nspname = 'public' WHERE c.relkind IN ('r', 'p') AND NOT EXISTS (SELECT 1 "
                             "FROM pg_trigger g WHERE g.tgrelid = c.oid "
                             "AND g.tgname = 'pellonar_refuse_writes_when_damaged'))"))
        .value(0, 0)
        .toBool();
}

void createUser(PgConnection &connection, const QString &userName, int userLevel, const QString &password)
{
    // Name, level and password are checked before the first query: in PostgreSQL a failed
    // statement blocks the caller's transaction until it is rolled back, while a refusal here
    // leaves it usable.
    UserNames::require(userName);
    // Called only for the exception it throws outside 1 to 3. The returned name is dropped, so the
    // database name given does not matter.
    groupRole(QString(), userLevel);
    if (password.isEmpty())
        throw DbError(DbError::Kind::Constraint, QStringLiteral("在数据库服务器上,每位用户都必须有密码。"));
    // The role name is needed only to make the verifier. The server's function is given the user
    // name and works out the role itself, so its naming has to agree with roleName.
    const QString role = roleName(currentDatabase(connection), userName);
    connection.exec(QStringLiteral("SELECT pellonar_users.create_user($1, $2, $3)"),
                    {userName, userLevel, verifier(connection, role, password)});
}

void changeUser(PgConnection &connection, const QString &oldName, const QString &newName, int userLevel,
                const QString &password)
{
    UserNames::require(newName);
    groupRole(QString(), userLevel);
    // Made from the new name, since that is the role the user logs in with after a rename.
    const QString role = roleName(currentDatabase(connection), newName);
    // An empty password is sent as NULL, which leaves the role's password as it is, so no verifier
    // is made for it.
    connection.exec(QStringLiteral("SELECT pellonar_users.change_user($1, $2, $3, $4)"),
                    {oldName, newName, userLevel,
                     password.isEmpty() ? QVariant() : QVariant(verifier(connection, role, password))});
}

void dropUser(PgConnection &connection, const QString &userName)
{
    // There is no UserNames check here, so a name those rules would refuse still reaches the
    // function.
    connection.exec(QStringLiteral("SELECT pellonar_users.drop_user($1)"), {userName});
}

RoleState roleState(PgConnection &connection, const QString &userName)
{
    const QString database = currentDatabase(connection);
    const QStringList groups = groupsOf(database);
    // No row means that the role does not exist. Ours takes all three signs: not a superuser, the
    // comment naming this database, and membership in one of its three groups. A role without a
    // comment makes the comparison NULL, not true, and so does not count as ours.
    // moveFromClusterGroups writes the same comment text, which must stay identical in both
    // places.
    const PgResult role = connection.exec(
        QStringLiteral(
            "SELECT NOT r.rolsuper AND shobj_description(r.oid, 'pg_authid') = 'Pellonar: ' || current_database() "
            "AND EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
            "WHERE m.member = r.oid AND g.rolname IN ($2, $3, $4)) FROM pg_roles r WHERE r.rolname = $1"),
        {roleName(database, userName), groups[0], groups[1], groups[2]});
    if (role.rowCount() == 0)
        return RoleState::None;
    return role.value(0, 0).toBool() ? RoleState::Ours : RoleState::Foreign;
}

QStringList excessRights(PgConnection &connection)
{
    const QString database = currentDatabase(connection);
    const QString part = databasePart(database);
    const QStringList groups = groupsOf(database);
    const QString keeper = keeperRole(database);
    QStringList lines;
    // Attributes: a user role needs LOGIN alone, a group and the keeper not even that.
    const PgResult attributes = connection.exec(
        QStringLiteral(
            "SELECT r.rolname, concat_ws(' ', CASE WHEN r.rolsuper THEN 'SUPERUSER' END, "
            "CASE WHEN r.rolcreaterole AND r.rolname <> $2 THEN 'CREATEROLE' END, "
            "CASE WHEN r.rolcreatedb THEN 'CREATEDB' END, CASE WHEN r.rolreplication THEN 'REPLICATION' END, "
            "CASE WHEN r.rolbypassrls THEN 'BYPASSRLS' END, "
            "CASE WHEN r.rolcanlogin AND NOT starts_with(r.rolname, $1 || '.') THEN 'LOGIN' END) "
            "FROM pg_roles r WHERE starts_with(r.rolname, $1 || '.') OR r.rolname IN ($2, $3, $4, $5) ORDER BY 1"),
        {part, keeper, groups[0], groups[1], groups[2]});
    // concat_ws skips NULLs, so a role with nothing surplus yields an empty string and adds no
    // line. The query leaves out CREATEROLE for the keeper and LOGIN for names that begin with the
    // part and a dot, as those are expected there.
    for (int r = 0; r < attributes.rowCount(); ++r)
        if (!attributes.value(r, 1).toString().isEmpty())
            lines << QStringLiteral("角色“%1”有多余的属性:%2")
                         .arg(attributes.value(r, 0).toString(), attributes.value(r, 1).toString());
    // Memberships: a user role is in its level's group only; nobody is in the keeper.
    const PgResult memberships = connection.exec(
        QStringLiteral("SELECT u.rolname, g.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                       "JOIN pg_roles u ON u.oid = m.member "
                       "WHERE (starts_with(u.rolname, $1 || '.') OR u.rolname IN ($3, $4, $5) OR g.rolname = $2) "
                       "AND NOT (starts_with(u.rolname, $1 || '.') AND g.rolname IN ($3, $4, $5)) ORDER BY 1, 2"),
        {part, keeper, groups[0], groups[1], groups[2]});
    // A login role in one of the three level groups is passed over here, whatever its level; the
    // next query compares the group with the level.
    for (int r = 0; r < memberships.rowCount(); ++r)
        lines << QStringLiteral("角色“%1”是角色“%2”的成员,这超出了它的级别所需")
                     .arg(memberships.value(r, 0).toString(), memberships.value(r, 1).toString());
    // A user role in a group above its user's level, or in more than one group.
    const PgResult levels = connection.exec(
        QStringLiteral("SELECT u.\"UserName\", u.\"UserLevel\", string_agg(g.rolname, '、' ORDER BY g.rolname) "
                       "FROM \"tblUser\" u JOIN pg_roles r ON r.rolname = $1 || '.' || "
                       "translate(u.\"UserName\"::text, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') "
                       "JOIN pg_auth_members m ON m.member = r.oid JOIN pg_roles g ON g.oid = m.roleid "
                       "WHERE g.rolname IN ($2, $3, $4) GROUP BY u.\"ID\", u.\"UserName\", u.\"UserLevel\" "
                       "HAVING count(*) > 1 OR min(g.rolname) <> $1 || '_level' || u.\"UserLevel\" ORDER BY u.\"ID\""),
        {part, groups[0], groups[1], groups[2]});
    // For a level 3 user whose role is in pellonar_level1, min gives pellonar_level1, which
    // differs from pellonar_level3, so the user is listed. Membership in two groups is caught by
    // the count even when one of them is right. The translate call must fold names exactly as
    // foldCase does, or the join finds no role.
    for (int r = 0; r < levels.rowCount(); ++r)
        lines << QStringLiteral("用户“%1”是第 %2 级,角色却在 %3 中")
                     .arg(levels.value(r, 0).toString(), levels.value(r, 1).toString(), levels.value(r, 2).toString());
    // Rights on tables given to a user's role itself, beside its group's.
    const PgResult direct =
        connection.exec(QStringLiteral("SELECT r.rolname, c.relname, a.privilege_type FROM pg_class c "
                                       "JOIN pg_namespace n ON n.oid = c.relnamespace AND n.nspname = 'public' "
                                       "CROSS JOIN LATERAL aclexplode(c.relacl) a JOIN pg_roles r ON r.oid = a.grantee "
                                       "WHERE starts_with(r.rolname, $1 || '.') ORDER BY 1, 2, 3"),
                        {part});
    // aclexplode returns one row per grantee and privilege, and none for a table whose relacl is
    // NULL, so tables with default rights add nothing.
    for (int r = 0; r < direct.rowCount(); ++r)
        lines << QStringLiteral("角色“%1”自己有表 %2 的 %3 权限(应只从级别的组角色得到权限)")
                     .arg(direct.value(r, 0).toString(), direct.value(r, 1).toString(), direct.value(r, 2).toString());
    // Roles of the earlier scheme, shared by the whole cluster.
    const PgResult earlier = connection.exec(QStringLiteral(
        "SELECT u.\"UserName\", r.rolname, r.rolcreaterole FROM \"tblUser\" u JOIN pg_roles r ON r.rolname = "
        "lower(u.\"UserName\"::text) "
        "WHERE EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid WHERE m.member = r.oid "
        "AND g.rolname IN ('pellonar_super_administrators', 'pellonar_administrators', 'pellonar_ordinary_users')) "
        "ORDER BY u.\"ID\""));
    // These roles carry the bare user name in lower case, without the database's part, so the
    // prefix tests above do not find them.
    for (int r = 0; r < earlier.rowCount(); ++r)
        lines << QStringLiteral("用户“%1”的角色“%2”属于整个服务器共用的旧用户组%3:请用 pellonar-admin upgrade 升级")
                     .arg(earlier.value(r, 0).toString(), earlier.value(r, 1).toString(),
                          earlier.value(r, 2).toBool() ? QStringLiteral(",并有 CREATEROLE") : QString());
    return lines;
}

QStringList moveFromClusterGroups(PgConnection &connection)
{
    static const QStringList clusterGroups = {QStringLiteral("pellonar_super_administrators"),
                                              QStringLiteral("pellonar_administrators"),
                                              QStringLiteral("pellonar_ordinary_users")};
    const QString database = currentDatabase(connection);
    QStringList done;
    const PgResult users =
        connection.exec(QStringLiteral("SELECT \"UserName\", \"UserLevel\" FROM \"tblUser\" ORDER BY \"ID\""));
    for (int u = 0; u < users.rowCount(); ++u) {
        const QString name = users.value(u, 0).toString();
        const int level = int(users.value(u, 1).toLongLong());
        // The earlier roles were named by the whole name in lower case, not by foldCase, so the
        // old name is not simply the new one without its part.
        const QString oldRole = name.toLower();
        // Only a role of the earlier scheme: in one of its groups, so made by the program.
        const PgResult member = connection.exec(
            QStringLiteral("SELECT g.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                           "JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = $1 AND NOT r.rolsuper "
                           "AND g.rolname IN ($2, $3, $4)"),
            {oldRole, clusterGroups[0], clusterGroups[1], clusterGroups[2]});
        // Passes over, without a line in the result, a user with no role of the earlier scheme, a
        // level outside 1 to 3 (for which groupRole would throw), or a name the present rules
        // refuse.
        if (member.rowCount() == 0 || level < 1 || level > 3 || !UserNames::refusal(name).isEmpty())
            continue;
        const QString newRole = roleName(database, name);
        // Checked before anything is revoked: renaming onto an existing name would fail, and the
        // old role is to keep its groups when it cannot be moved.
        if (connection.exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), {newRole}).rowCount() > 0) {
            done << QStringLiteral("用户“%1”:服务器上已经有角色“%2”,旧角色“%3”保持原样,请为该用户重设密码。")
                        .arg(name, newRole, oldRole);
            continue;
        }
        // A role may be in more than one of the old groups, so each membership found is revoked.
        for (int g = 0; g < member.rowCount(); ++g)
            connection.exec(
                QStringLiteral("REVOKE %1 FROM %2").arg(quoted(member.value(g, 0).toString()), quoted(oldRole)));
        // A SCRAM verifier does not depend on the role's name: the renamed role keeps its password.
        connection.exec(QStringLiteral("ALTER ROLE %1 RENAME TO %2").arg(quoted(oldRole), quoted(newRole)));
        // INHERIT makes the group's rights count at once, without SET ROLE. From here on the role
        // has to be addressed by its new name.
        connection.exec(QStringLiteral("ALTER ROLE %1 LOGIN NOCREATEDB NOCREATEROLE INHERIT").arg(quoted(newRole)));
        connection.exec(QStringLiteral("GRANT %1 TO %2").arg(quoted(groupRole(database, level)), quoted(newRole)));
        // roleState looks for this comment to tell the role from a foreign one. COMMENT takes no
        // parameters, hence the quoted literal.
        connection.exec(QStringLiteral("COMMENT ON ROLE %1 IS %2")
                            .arg(quoted(newRole), connection.literal(QStringLiteral("Pellonar: ") + database)));
        done << QStringLiteral("用户“%1”:角色“%2”改为“%3”").arg(name, oldRole, newRole);
    }
    // The cluster's groups keep no right in this database; one no database uses any more goes.
    for (const QString &group : clusterGroups) {
        // An old group may be gone already, for instance dropped when the last other database was
        // moved, and REVOKE fails on a role that does not exist.
        if (connection.exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), {group}).rowCount() == 0)
            continue;
        // The revokes come before the drop, since a right still held in this database would itself
        // keep the group from being dropped.
        connection.exec(QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM %1").arg(quoted(group)));
        connection.exec(QStringLiteral("REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM %1").arg(quoted(group)));
        connection.exec(QStringLiteral("REVOKE ALL ON DATABASE %1 FROM %2").arg(quoted(database), quoted(group)));
        // Other databases may still grant rights to the group, and then DROP ROLE fails. The
        // exception block confines that failure to a subtransaction; as a plain statement it would
        // abort the caller's whole transaction. Other errors still get through.
        connection.exec(
            QStringLiteral("DO $$ BEGIN DROP ROLE %1; EXCEPTION WHEN dependent_objects_still_exist THEN NULL; END $$")
                .arg(quoted(group)));
    }
    // Holds the users moved as well as those left alone because the new role name was taken.
    return done;
}

}  // namespace ServerRoles
