#include "TestMain.h"

#include "Journey.h"
#include "ProgramStart.h"
#include "SharedState.h"
#include "frmLogin.h"
#include "mdiFrm.h"

#include <QApplication>
#include <QDate>
#include <QLocale>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

// The first minute of a new database: the login window asks for the first super
// administrator, the password is typed and Enter pressed, and the main frame opens over the
// whole screen with its menus and buttons.
class LoginJourney : public QObject
{
    Q_OBJECT
private slots:
    void firstLoginOpensTheFrameOverTheScreen();
    void minimizedLoginWindowComesBack();
};

void LoginJourney::firstLoginOpensTheFrameOverTheScreen()
{
    Journey j;
    mdiFrm *frame = j.logIn();
    QVERIFY(frame);
    QCOMPARE(CurrentUserName, QStringLiteral("admin"));
    QCOMPARE(CurrentUserLevel, 1);
    QVERIFY(frame->isMaximized());
    const QRect screen = frame->screen()->availableGeometry();
    QVERIFY2(
        frame->frameGeometry().width() >= screen.width() - 2,
        qPrintable(
            QStringLiteral("frame %1 wide on a screen of %2").arg(frame->frameGeometry().width()).arg(screen.width())));
    QVERIFY(frame->menuBar()->isVisible());
    for (const char *name : {"IsB1", "isB2", "isB3", "isB4", "isB5", "isButton2"}) {
        auto *button = frame->findChild<QPushButton *>(QString::fromLatin1(name));
        QVERIFY(button);
        QVERIFY2(!button->visibleRegion().isEmpty(), name);
    }
    // The new administrator was told to log in, then the edition notice greeted them once.
    const QStringList shown = j.messagesSince(0);
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown.first().startsWith(QStringLiteral("已建立超级管理员")));
    // The program's own icon on its windows; Qt's own texts and dates in Chinese.
    const QList<QSize> sizes = frame->windowIcon().availableSizes();
    QVERIFY2(sizes.contains(QSize(48, 48)), qPrintable(QString::number(sizes.size())));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"), QStringLiteral("文件夹"));
    QVERIFY2(QLocale().toString(QDate(2006, 12, 22), QLocale::LongFormat).contains(QStringLiteral("12月")),
             qPrintable(QLocale().toString(QDate(2006, 12, 22), QLocale::LongFormat)));
    j.picture(QStringLiteral("frame"));
}

// The window manager offers a minimize box on the login window (openbox draws one on every
// window): minimizing it must not leave the user with no window of the program on the screen.
void LoginJourney::minimizedLoginWindowComesBack()
{
    Journey j;
    frmLogin *login = OpenLoginWindow();
    QVERIFY(QTest::qWaitForWindowActive(login, Journey::kPatience));
    Journey::settle();
    // What the title bar's minimize box asks of the window manager.
    login->windowHandle()->showMinimized();
    Journey::settle(600);
    QVERIFY(Journey::waitUntil([&] { return login->isVisible() && !login->isMinimized(); }));
    QVERIFY(QTest::qWaitForWindowExposed(login, Journey::kPatience));
    login->close();
}

PELLONAR_TEST(LoginJourney)
#include "LoginJourney.moc"
