#include "Fixtures.h"

#include "AdminCommands.h"
#include "DbEngine.h"
#include "Engines.h"
#include "ServerFixture.h"
#include "SharedState.h"
#include "SqliteEngine.h"
#include "clsCurrentDb.h"

#include <QFile>

ProgramFixture::ProgramFixture() : m_platform(&installScriptedPlatform())
{
    m_platform->executable = path(QStringLiteral("pellonar"));
    AttachmentPath.clear();
}

ProgramFixture::~ProgramFixture()
{
    ReleaseCurrentDb();
    m_serverDatabases.clear();
    ClearLoginState();
    setPlatform(nullptr);
}

QString ProgramFixture::folder() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString ProgramFixture::path(const QString &name) const
{
    return folder() + name;
}

bool ProgramFixture::serverEngine()
{
    return qEnvironmentVariable("PELLONAR_TEST_ENGINE") == QLatin1String("postgresql");
}

QString ProgramFixture::newServerDatabase()
{
    if (testServerUri().isEmpty())
        qFatal("PELLONAR_TEST_ENGINE=postgresql needs the cluster of scripts/pg-cluster (PELLONAR_TEST_PG)");
    m_serverDatabases.push_back(std::make_unique<ServerDatabase>());
    m_serverDatabases.back()->admin().close();
    return m_serverDatabases.back()->uri();
}

QString ProgramFixture::createDatabase(const QString &name)
{
    const QString location = serverEngine() ? newServerDatabase() : path(name);
    Admin::CreateDatabase(location);
    return location;
}

QString ProgramFixture::createDemo(const QString &name, int companies)
{
    const QString location = serverEngine() ? newServerDatabase() : path(name);
    Admin::CreateDemoDatabase(location, companies);
    return location;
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

void ProgramFixture::logInAs(const QString &name, int level)
{
    IsLoggedIn = true;
    CurrentUserName = name;
    CurrentUserLevel = level;
}

void makeVersion1File(const QString &path)
{
    SqliteEngine engine;
    engine.open(path);
    engine.execute(QStringLiteral("DROP INDEX \"tblUser_UserName\""), {});
    engine.execute(QStringLiteral("DROP TABLE \"tblSystem\""), {});
    engine.execute(QStringLiteral("PRAGMA user_version = 0"), {});
}

std::unique_ptr<DbEngine> testEngine(const QString &location)
{
    return MakeEngineFor(location, 2000);
}
