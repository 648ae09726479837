#include "Fixtures.h"

#include "AdminCommands.h"
#include "engines/Engines.h"
#include "settings/Settings.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <cstdlib>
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
    // The connection and the login are global and would carry over into the next test. The
    // database is let go here, before the member that owns its folder is destroyed.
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
    return pointSettingsAt(m_databases.createDatabase(name));
}

QString ProgramFixture::createDemo(const QString &name, int companies)
{
    return pointSettingsAt(m_databases.createDemo(name, companies));
}

QString ProgramFixture::pointSettingsAt(const QString &location)
{
    // A file named Data.mdb beside the program is found there; a database on the server is
    // named in the settings file, as an office sets it up.
    if (IsServerLocation(location))
        WriteIniValue(QString::fromUtf8(kDatabaseLocationKey), location);
    return location;
}

void ProgramFixture::logInAs(const QString &name, int level)
{
    // On a server the session connects at the login: as the test cluster's own user here.
    if (serverEngine() && CurrentDb().ChecksLogins() && !CurrentDb().IsConnected())
        CurrentDb().ConnectAs(QString(), QString());
    IsLoggedIn = true;
    CurrentUserName = name;
    CurrentUserLevel = level;
}

// Splits the text into runs: "ab中文c" is sent as the keys a and b, one commit of "中文", then the key
// c.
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
            // Sending the other run first keeps the characters in their order.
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

int frameLineRow(QGroupBox *frame, int x)
{
    // On a scaled screen the picture has more pixels than the frame has units, so x is scaled up
    // and the row found is scaled back: at a ratio of 2, column 10 is read at pixel 20 and pixel
    // row 14 is returned as 7.
    const QImage picture = frame->grab().toImage();
    const QColor background = frame->palette().color(frame->backgroundRole());
    for (int y = 0; y < picture.height(); ++y) {
        const QColor c = picture.pixelColor(x * picture.width() / frame->width(), y);
        if (std::abs(c.lightness() - background.lightness()) > 24)
            return y * frame->height() / picture.height();
    }
    return -1;
}

bool labelUncovered(QLabel *label)
{
    // Where the text's ink lies, drawn at the label's bottom (or centred).
    const QFontMetrics metrics = label->fontMetrics();
    const QRect ink = metrics.tightBoundingRect(label->text());
    // With a label 30 high and a font of height 16 and ascent 12, centred text has its baseline at
    // 7 + 12 = 19. The ink's top is negative above the baseline, so -10 puts it 9 below the
    // label's top.
    const int baseline = label->alignment() & Qt::AlignBottom
        ? label->height() - metrics.descent()
        : (label->height() - metrics.height()) / 2 + metrics.ascent();
    const QRect text(label->x(), label->y() + baseline + ink.top(), label->width(), ink.height());
    // A box in front of the label (later in the stacking order) must not overlap the ink.
    const QObjectList &stack = label->parentWidget()->children();
    for (qsizetype i = stack.indexOf(label) + 1; i < stack.size(); ++i) {
        const auto *box = qobject_cast<const QWidget *>(stack.at(i));
        if (box && !box->isWindow() && box->geometry().intersects(text))
            return false;
    }
    // A negative top means the ink starts above the parent's edge, where it is cut off.
    return text.top() >= 0;
}
