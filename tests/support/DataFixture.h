#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class DbEngine;
class ServerDatabase;

// A temporary folder for database files, for tests of the data library alone.
class DataFixture
{
public:
    DataFixture();
    ~DataFixture();

    QString folder() const;  // ends in "/"
    QString path(const QString &name) const;

    // A new database made as `pellonar-admin create` makes it: a file, or, when the test runs
    // on the server (serverEngine()), a new database of the test cluster; its location.
    QString createDatabase(const QString &name = QStringLiteral("Data.mdb"));
    // A new demo database with `companies` sample companies.
    QString createDemo(const QString &name, int companies);

    // Whether this test run puts its databases on the PostgreSQL cluster
    // (PELLONAR_TEST_ENGINE=postgresql).
    static bool serverEngine();

private:
    QString newLocation(const QString &name);
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<ServerDatabase>> m_serverDatabases;
};

// Bytes of a file, to prove nothing was written to it.
QByteArray fileBytes(const QString &path);
// Writes a file with these bytes; false when it cannot be written.
bool writeBytes(const QString &path, const QByteArray &bytes);

// Overwrites the root page of the company table of a database file, as a failing disk or
// network would; false when the file could not be damaged.
bool damageCompanyTable(const QString &path);
// Records `day` (yyyy-MM-dd) as the day of the file's last quick check, so that a damaged file
// opens and its damage shows only while working.
void setLastQuickCheck(const QString &path, const QString &day);

// Takes from a database made by createDatabase what version 6 added (StateSince and its
// index, the history's indexes by day and by stage), leaving a file of version 5.
void makeVersion5File(const QString &path);
// Turns a database made by createDatabase back into a file of the first schema version, as
// the first installations wrote it (no version number, no unique user names).
void makeVersion1File(const QString &path);

// The engine for a test's database location, with a short lock wait: SQLite for a file, the
// server's for a URI.
std::unique_ptr<DbEngine> testEngine(const QString &location);

// For the cases that exercise something only one engine has (SQLite's raw handle, bytes that
// are not UTF-8, which the server refuses to store at all): skipped, with the reason, in the
// run on the server.
#define PELLONAR_SQLITE_ONLY(reason)                                                                                   \
    do {                                                                                                               \
        if (DataFixture::serverEngine())                                                                               \
            QSKIP("SQLite only: " reason);                                                                             \
    } while (false)
