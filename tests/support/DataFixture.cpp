#include "DataFixture.h"

#include "AdminCommands.h"
#include "SqliteEngine.h"

#include <QFile>

QString DataFixture::folder() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString DataFixture::path(const QString &name) const
{
    return folder() + name;
}

QString DataFixture::createDatabase(const QString &name)
{
    Admin::CreateDatabase(path(name));
    return path(name);
}

QString DataFixture::createDemo(const QString &name, int companies)
{
    Admin::CreateDemoDatabase(path(name), companies);
    return path(name);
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

void makeVersion1File(const QString &path)
{
    SqliteEngine engine;
    engine.open(path);
    engine.execute(QStringLiteral("DROP INDEX \"tblUser_UserName\""), {});
    engine.execute(QStringLiteral("DROP TABLE \"tblSystem\""), {});
    engine.execute(QStringLiteral("DROP TABLE \"tblHistory\""), {});
    engine.execute(QStringLiteral("PRAGMA user_version = 0"), {});
}
