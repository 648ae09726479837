/*
 * Gives a test its own database with a random name on the cluster named by PELLONAR_TEST_PG, and
 * removes it afterwards. Every URI is built from the cluster's by changing the database and, if
 * asked, the user. The constructor creates the database and connects to it, createSchema() fills
 * it over that connection, and the destructor drops the database and then its roles.
 */
#include "ServerFixture.h"

#include "engines/ServerRoles.h"
#include "engines/SqlWriter.h"

#include <QRandomGenerator>
#include <QUrl>

QString testServerUri()
{
    return qEnvironmentVariable("PELLONAR_TEST_PG");
}

namespace {

// The cluster's URI ("postgresql:///postgres?host=…&user=postgres") with another database
// and, when given, another user.
QString withDatabase(const QString &name, const QString &user)
{
    const QString cluster = testServerUri();
    const qsizetype question = cluster.indexOf(QLatin1Char('?'));
    QStringList options = question < 0 ? QStringList() : cluster.mid(question + 1).split(QLatin1Char('&'));
    if (!user.isEmpty()) {
        // The cluster's own user must go, or the URI would name two. Encoding the new name keeps a
        // character such as "&" from splitting the options.
        options.removeIf([](const QString &o) { return o.startsWith(QLatin1String("user=")); });
        options << QStringLiteral("user=") + QString::fromUtf8(QUrl::toPercentEncoding(user));
    }
    return QStringLiteral("postgresql:///") + name
        + (options.isEmpty() ? QString() : QLatin1Char('?') + options.join(QLatin1Char('&')));
}

}  // namespace

QString testUserName(const QString &base, const QString &uri)
{
    // postgresql:///NAME?… : the database's name ends the path.
    const QString path = QUrl(uri).path();
    // The last eight characters are random hex digits, so "…89abcdef" turns "clerk" into
    // "clerk89abcdef". Roles are shared by the whole cluster, and this keeps the names of
    // different databases apart.
    return base + path.right(8);
}

ServerDatabase::ServerDatabase()
    : m_name(QStringLiteral("pellonar_test_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')))
{
    PgConnection cluster;
    cluster.open(testServerUri());
    cluster.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(m_name));
    m_admin.open(uri());
}

ServerDatabase::~ServerDatabase()
{
    m_admin.close();
    try {
        PgConnection cluster;
        cluster.open(testServerUri());
        // FORCE ends connections still open to the database. It goes before the roles because
        // PostgreSQL refuses to drop a role that still owns objects or holds privileges.
        cluster.exec(QStringLiteral("DROP DATABASE \"%1\" WITH (FORCE)").arg(m_name));
        // The database's own roles (its part, then "." or "_"), users before their groups.
        const PgResult roles = cluster.exec(
            QStringLiteral("SELECT rolname FROM pg_roles WHERE starts_with(rolname, $1 || '.') "
                           "OR starts_with(rolname, $1 || '_') ORDER BY starts_with(rolname, $1 || '_'), rolname"),
            {ServerRoles::databasePart(m_name)});
        // DROP ROLE takes no parameters, so each name is quoted into the statement.
        for (int r = 0; r < roles.rowCount(); ++r)
            cluster.exec(QStringLiteral("DROP ROLE ")
                         + PostgresSqlWriter().quoteIdentifier(roles.value(r, 0).toString()));
    } catch (const DbError &) {
        // The cluster goes away at the end of the run anyway.
    }
}

QString ServerDatabase::role(const QString &user) const
{
    return ServerRoles::roleName(m_name, user);
}

QString ServerDatabase::uri(const QString &user) const
{
    return withDatabase(m_name, user);
}

void ServerDatabase::createSchema()
{
    for (const QString &statement : PostgresSqlWriter().createSchema())
        m_admin.exec(statement);
    ServerRoles::setUp(m_admin);
}
