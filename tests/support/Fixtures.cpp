#include "Fixtures.h"

#include "AdminCommands.h"
#include "SharedState.h"
#include "SqliteEngine.h"
#include "clsCurrentDb.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QTest>
#include <QWidget>

ProgramFixture::ProgramFixture() : m_platform(&installScriptedPlatform())
{
    m_platform->executable = path(QStringLiteral("pellonar"));
    m_platform->configFolder = path(QStringLiteral("home/.config/pellonar/"));
    AttachmentPath.clear();
}

ProgramFixture::~ProgramFixture()
{
    ReleaseCurrentDb();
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

QString ProgramFixture::createDatabase(const QString &name)
{
    Admin::CreateDatabase(path(name));
    return path(name);
}

QString ProgramFixture::createDemo(const QString &name, int companies)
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

void ProgramFixture::logInAs(const QString &name, int level)
{
    IsLoggedIn = true;
    CurrentUserName = name;
    CurrentUserLevel = level;
}

void enterText(QWidget *box, const QString &text)
{
    QString latin;
    auto flushLatin = [&] {
        if (!latin.isEmpty())
            QTest::keyClicks(box, latin);
        latin.clear();
    };
    QString chinese;
    auto flushChinese = [&] {
        if (chinese.isEmpty())
            return;
        QInputMethodEvent commit;
        commit.setCommitString(chinese);
        QApplication::sendEvent(box, &commit);
        chinese.clear();
    };
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            flushChinese();
            latin += c;
        } else {
            flushLatin();
            chinese += c;
        }
    }
    flushLatin();
    flushChinese();
}

void makeVersion1File(const QString &path)
{
    SqliteEngine engine;
    engine.open(path);
    engine.execute(QStringLiteral("DROP INDEX \"tblUser_UserName\""), {});
    engine.execute(QStringLiteral("DROP TABLE \"tblSystem\""), {});
    engine.execute(QStringLiteral("PRAGMA user_version = 0"), {});
}
