#pragma once

#include "engines/PgConnection.h"

#include <QString>

// The throwaway PostgreSQL cluster scripts/test starts (scripts/pg-cluster): its superuser's
// URI, or empty when the tests run without one.
QString testServerUri();

// Skips the calling test when no cluster was started for the run, and fails it when the run
// requires one (scripts/test sets PELLONAR_REQUIRE_PG), so server tests never skip silently
// there.
#define PELLONAR_REQUIRE_SERVER()                                                                                      \
    do {                                                                                                               \
        if (testServerUri().isEmpty()) {                                                                               \
            if (qEnvironmentVariableIsSet("PELLONAR_REQUIRE_PG"))                                                      \
                QFAIL("PELLONAR_TEST_PG is not set: the run has no PostgreSQL cluster");                               \
            QSKIP("no PostgreSQL cluster for this run (scripts/pg-cluster starts one)");                               \
        }                                                                                                              \
    } while (false)

// A user name for the database at `uri` on the test cluster: `base` with the database's own
// ending, so the names in the messages of tests running side by side tell their database.
QString testUserName(const QString &base, const QString &uri);

// A new empty database on the test cluster, dropped again (with every connection to it and
// its roles: groups, keeper and users) when the fixture ends. Its name is unique, so
// tests may run in parallel.
class ServerDatabase
{
public:
    ServerDatabase();
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    QString name() const { return m_name; }
    // The ending of its test users' names.
    QString userSuffix() const { return m_name.right(8); }
    // The login role of the user `user` of this database (ServerRoles::roleName).
    QString role(const QString &user) const;
    // The URI of this database as the cluster's superuser; `user` names another role.
    QString uri(const QString &user = QString()) const;
    // A connection as the superuser.
    PgConnection &admin() { return m_admin; }
    // The database with the schema and the user levels' group roles, as `create` makes it.
    void createSchema();

private:
    QString m_name;
    PgConnection m_admin;
};
