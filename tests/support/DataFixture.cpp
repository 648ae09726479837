/*
 * Makes databases for tests and turns finished database files into old or damaged ones. An
 * environment variable decides whether a new location is a file in the temporary folder or a
 * database on the test cluster, and the admin commands then fill that location. The helpers that
 * age, damage or date a file open it with their own SqliteEngine, so they take file paths, not
 * server URIs.
 */
#include "DataFixture.h"

#include "AdminCommands.h"
#include "engines/DbEngine.h"
#include "engines/Engines.h"
#include "ServerFixture.h"
#include "engines/RowStore.h"
#include "engines/SqliteEngine.h"

#include <QFile>

QString DataFixture::folder() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString DataFixture::path(const QString &name) const
{
    return folder() + name;
}

DataFixture::DataFixture() = default;
// Defined here, where ServerDatabase is a complete type: the header only declares it, and the
// vector of unique_ptr needs the full type to delete its elements.
DataFixture::~DataFixture() = default;

bool DataFixture::serverEngine()
{
    return qEnvironmentVariable("PELLONAR_TEST_ENGINE") == QLatin1String("postgresql");
}

QString DataFixture::newLocation(const QString &name)
{
    if (!serverEngine())
        return path(name);
    if (testServerUri().isEmpty())
        qFatal("PELLONAR_TEST_ENGINE=postgresql needs the cluster of scripts/pg-cluster (PELLONAR_TEST_PG)");
    // The fixture owns the server database and drops it when destroyed, so the returned URI is
    // good only while the fixture lives.
    m_serverDatabases.push_back(std::make_unique<ServerDatabase>());
    m_serverDatabases.back()->admin().close();
    return m_serverDatabases.back()->uri();
}

QString DataFixture::createDatabase(const QString &name)
{
    const QString location = newLocation(name);
    Admin::CreateDatabase(location);
    return location;
}

QString DataFixture::createDemo(const QString &name, int companies)
{
    const QString location = newLocation(name);
    Admin::CreateDemoDatabase(location, companies);
    return location;
}

std::unique_ptr<DbEngine> testEngine(const QString &location)
{
    return MakeEngineFor(location, 2000);
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void makeVersion5File(const QString &path)
{
    SqliteEngine engine;
    engine.open(path);
    // The indexes go before the column, because SQLite refuses to drop a column that an index
    // still uses.
    for (const char *index : {"基本情况表_阶段", "tblHistory_表_日期", "tblHistory_阶段"})
        engine.execute(QStringLiteral("DROP INDEX \"%1\"").arg(QString::fromUtf8(index)), {});
    engine.execute(QStringLiteral("ALTER TABLE \"基本情况表\" DROP COLUMN \"StateSince\""), {});
    engine.setSchemaVersion(5);
}

void makeVersion1File(const QString &path)
{
    makeVersion5File(path);
    SqliteEngine engine;
    engine.open(path);
    engine.execute(QStringLiteral("DROP INDEX \"tblUser_UserName\""), {});
    engine.execute(QStringLiteral("DROP INDEX \"基本情况表_编号\""), {});
    engine.execute(QStringLiteral("DROP TABLE \"tblSystem\""), {});
    engine.execute(QStringLiteral("DROP TABLE \"tblHistory\""), {});
    engine.execute(QStringLiteral("PRAGMA user_version = 0"), {});
}

bool damageCompanyTable(const QString &path)
{
    int rootPage = 0;
    int pageSize = 0;
    {
        // The engine lives only in this block, so it is gone before the file is overwritten as raw
        // bytes below.
        SqliteEngine engine;
        engine.open(path);
        RowStore rows;
        engine.query("SELECT rootpage FROM sqlite_master WHERE name = '基本情况表'", {}, rows);
        rootPage = rows.value(0, 0).toInt();
        RowStore size;
        engine.query("PRAGMA page_size", {}, size);
        pageSize = size.value(0, 0).toInt();
    }
    QFile file(path);
    // Pages count from 1, so page 5 of 4096 bytes starts at byte 16384. A root page of 0 means the
    // table was not found, and page 1 holds the file header, so both are refused.
    if (rootPage <= 1 || !file.open(QIODevice::ReadWrite) || !file.seek(qint64(rootPage - 1) * pageSize))
        return false;
    return file.write(QByteArray(pageSize, '\xEE')) == pageSize;
}

void setLastQuickCheck(const QString &path, const QString &day)
{
    SqliteEngine engine;
    engine.open(path);
    // Empties the whole table, so other values kept in it are lost too.
    engine.execute("DELETE FROM \"tblSystem\"", {});
    engine.execute("INSERT INTO \"tblSystem\" VALUES ('LastQuickCheck', ?)", {day});
}
