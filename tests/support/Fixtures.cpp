#include "Fixtures.h"

#include "AdminCommands.h"
#include "SharedState.h"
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
    return m_databases.folder();
}

QString ProgramFixture::path(const QString &name) const
{
    return m_databases.path(name);
}

QString ProgramFixture::createDatabase(const QString &name)
{
    return m_databases.createDatabase(name);
}

QString ProgramFixture::createDemo(const QString &name, int companies)
{
    return m_databases.createDemo(name, companies);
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
