/*
 * Drives the login window through its own fields and buttons, then checks the session globals, the
 * messages the scripted platform recorded and the rows of tblUser. Apart from the damaged-file
 * test, each test builds a Fixture, which creates a database, may add two users and drops the
 * connection that this used, before open() shows the window. Rows written after that need another
 * ReleaseCurrentDb() before the window opens. Login state lives in globals that outlast a fixture,
 * so cleanup() ends the session after each test function and data row.
 */
#include "TestMain.h"

#include "engines/DbError.h"
#include "Fixtures.h"
#include "Users.h"
#include "Login.h"
#include "settings/Passwords.h"
#include "records/Recordset.h"
#include "DatabaseLocation.h"
#include "settings/Settings.h"
#include "engines/SqliteEngine.h"
#include "SharedState.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"
#include "frmLogin.h"

#include <QFile>
#include <algorithm>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QPointer>

namespace {
// %1 takes the number of chances left: 9 after the first failure, 1 after the ninth. The tests
// compare the whole text, line break included, so a change of wording in the window has to be
// repeated here.
const QString kWrong = QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有%1机会!");
const QString kLimit =
    QStringLiteral("连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!");

// Members are destroyed in reverse order, so the login window goes before the ProgramFixture whose
// platform it reports to. open() hands out this object's address in a lambda, so a Fixture must
// stay where it was built.
struct Fixture {
    ProgramFixture program;
    std::unique_ptr<frmLogin> login;
    bool frameOpened = false;

    // With false no user is added, and the window takes its first-run path or meets just the rows
    // the test stores itself. The name is stored as "Admin" while many tests type "admin", so they
    // also depend on matching without regard to letter case.
    explicit Fixture(bool withUsers = true)
    {
        program.createDatabase();
        if (withUsers) {
            addUser("Admin", "Secret1", 1);
            addUser("clerk", "plain-pw", 3, false);
        }
        ReleaseCurrentDb();  // the login window makes its own session
    }
    // Prompts and messages of the start have already happened when this returns, so scripted
    // answers must be set before the call. It may be called again: the new window is built first,
    // then replaces the old one. frameOpened is not reset by that.
    void open()
    {
        login = std::make_unique<frmLogin>();
        QObject::connect(login.get(), &frmLogin::loggedIn, [this] { frameOpened = true; });
        login->show();
        QApplication::setActiveWindow(login.get());
        // Only the focus checks need an active window, so a failure here is a warning and the
        // other tests can still run on a desktop that withholds activation.
        if (!QTest::qWaitForWindowActive(login.get()))
            qWarning("the login window did not become active");
    }
    UsrText *user() { return login->findChild<UsrText *>("txtUser"); }
    UsrText *password() { return login->findChild<UsrText *>("txtPws"); }
    // Both fields are overwritten, so nothing left from an earlier attempt matters. The click is
    // delivered directly, and callers may check the outcome as soon as this returns.
    void attempt(const QString &name, const QString &pw)
    {
        user()->setText(name);
        password()->setText(pw);
        QTest::mouseClick(login->findChild<QPushButton *>("IsBOK"), Qt::LeftButton);
    }
    // The list grows over the whole life of the fixture, across several open() calls too. Tests
    // therefore look at the first or last entries, or compare the full list when it must hold
    // nothing else.
    QStringList messages() { return program.platform().messages(); }
};
}  // namespace

class LoginTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { EndSession(); }
    void opensWithTheRememberedName();
    void focusGoesToThePasswordWhenANameIsThere();
    void nameInAnotherLetterCaseLogsIn();
    void enterInThePasswordFieldLogsIn();
    void theRunGoesOnWhileTheFrameOpens();
    void passwordLetterCaseCounts();
    void countsDownTheAttempts();
    void tenthFailureEndsTheProgram();
    void ambiguousNamesCannotLogIn();
    void plainPasswordIsReplacedByItsHash();
    void typedTextNeverChangesTheQuery_data();
    void typedTextNeverChangesTheQuery();
    void userWithoutAUsablePasswordIsRefused_data();
    void userWithoutAUsablePasswordIsRefused();
    void unknownLevelGetsTheFewestRights_data();
    void unknownLevelGetsTheFewestRights();
    void cancelLeavesTheSettingsAlone();
    void firstRunCreatesTheSuperAdministrator();
    void firstRunCancelledEndsTheProgram();
    void superAdministratorsWithoutPasswordGetOneAtTheStart();
    void unusableDatabaseIsReported();
    void endSessionClearsTheUser();
};

void LoginTest::opensWithTheRememberedName()
{
    Fixture f;
    f.open();
    QCOMPARE(f.user()->Text(), QStringLiteral("admin"));  // nothing stored: the default
    QVERIFY(f.login->windowTitle().startsWith("Orlenvia系统登陆-2006 版 "));
    QVERIFY(f.login->windowFlags() & Qt::WindowStaysOnTopHint);
    // No close, minimize or maximize box, and no resizing: a fixed dialog.
    QVERIFY(!(f.login->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)));
    QCOMPARE(f.login->minimumSize(), f.login->maximumSize());
    QCOMPARE(f.password()->textBox()->echoMode(), QLineEdit::Password);
    const QRect screen = f.program.platform().screen;
    // Centred across, but with only a quarter of the spare height above: a 400 pixel high window
    // on an 800 pixel screen starts at 100. One pixel of tolerance absorbs integer division.
    QVERIFY(qAbs(f.login->frameGeometry().left() - (screen.width() - f.login->frameGeometry().width()) / 2) <= 1);
    QVERIFY(qAbs(f.login->frameGeometry().top() - (screen.height() - f.login->frameGeometry().height()) / 4) <= 1);
    WriteIniValue("UserName", "张三");
    // This second window is not shown: the remembered name is already in its field after
    // construction.
    frmLogin again;
    QCOMPARE(again.findChild<UsrText *>("txtUser")->Text(), QStringLiteral("张三"));
}

void LoginTest::focusGoesToThePasswordWhenANameIsThere()
{
    Fixture f;
    f.open();
    QTRY_VERIFY(f.password()->textBox()->hasFocus());
    f.login.reset();
    // A stored empty name is not the same as no stored name. The latter gives the default "admin"
    // and puts the focus on the password; the former leaves the name field empty and focused.
    WriteIniValue("UserName", "");
    f.open();
    QTRY_VERIFY(f.user()->textBox()->hasFocus());
}

// The fixture stored "Admin". The session and the settings keep the spelling that was typed, while
// the level comes from the stored row.
void LoginTest::nameInAnotherLetterCaseLogsIn()
{
    Fixture f;
    f.open();
    f.attempt("ADMIN", "Secret1");
    QVERIFY(f.frameOpened);
    QVERIFY(IsLoggedIn);
    QCOMPARE(CurrentUserName, QStringLiteral("ADMIN"));  // as typed
    QCOMPARE(CurrentUserLevel, 1);
    QCOMPARE(ReadIniValue("UserName"), QStringLiteral("ADMIN"));
    QVERIFY(!f.login->isVisible());
    QVERIFY(!f.program.platform().endRequested);
    QVERIFY(f.messages().isEmpty());
    QVERIFY(f.password()->Text().isEmpty());  // the password does not stay in the box
}

// The frame's first reads may wait for a server and let the event loop in after the login
// window has closed and before the frame shows (the frame reads the counts of its buttons):
// the run goes on, it does not end for want of a window.
void LoginTest::theRunGoesOnWhileTheFrameOpens()
{
    Fixture f;
    f.open();
    QPointer<QWidget> frame;
    // Connected after the fixture's own handler, so frameOpened is already true when this one lets
    // the event loop in. At that moment no window is visible, which is the gap in which the
    // application could quit.
    QObject::connect(f.login.get(), &frmLogin::loggedIn, [&] {
        QCoreApplication::processEvents();  // as a statement waiting for the server does
        frame = new QWidget;
        frame->show();
    });
    // This flag belongs to the whole application and is put back after exec(), so that later tests
    // find it unchanged.
    const bool quits = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(true);
    // Posted as a timer so the login happens inside exec(), where a quit takes effect. The exit
    // code 7 can only come from the second timer; an early quit for lack of windows would return
    // 0.
    QTimer::singleShot(0, [&] {
        f.attempt("Admin", "Secret1");
        QTimer::singleShot(100, [] { QCoreApplication::exit(7); });
    });
    const int status = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(quits);
    QVERIFY(f.frameOpened);
    QCOMPARE(status, 7);  // 0: the run ended by itself
    QVERIFY(frame && frame->isVisible());
    // The frame has no parent, so nothing else deletes it.
    delete frame.data();
}

void LoginTest::enterInThePasswordFieldLogsIn()
{
    Fixture f;
    f.open();
    f.user()->setText("clerk");
    f.password()->setFocus();
    QTRY_VERIFY(f.password()->textBox()->hasFocus());
    // The keys go to the inner line edit, which holds the focus, and not to the UsrText around it.
    QTest::keyClicks(f.password()->textBox(), "plain-pw");
    QTest::keyClick(f.password()->textBox(), Qt::Key_Return);
    QTRY_VERIFY(f.frameOpened);
    QCOMPARE(CurrentUserLevel, 3);
}

void LoginTest::passwordLetterCaseCounts()
{
    Fixture f;
    f.open();
    f.attempt("admin", "secret1");
    QVERIFY(!IsLoggedIn);
    // Comparing the whole list also proves that exactly one message appeared.
    QCOMPARE(f.messages(), QStringList{kWrong.arg(9)});
    QVERIFY(f.password()->textBox()->hasFocus());
    QVERIFY(f.password()->Text().isEmpty());  // the typed password is not kept
    QVERIFY(!QFile::exists(SettingsFilePath()));  // stored only after a success
}

void LoginTest::countsDownTheAttempts()
{
    Fixture f;
    f.open();
    f.attempt("", "");  // an empty name counts too
    f.attempt("nobody", "x");
    // Two failures above and seven here make nine, so the messages run from 9 chances down to 1
    // and the next attempt is the last one allowed.
    for (int i = 0; i < 7; ++i)
        f.attempt("admin", "wrong");
    QCOMPARE(f.login->FailedAttempts(), 9);
    QCOMPARE(f.messages().first(), kWrong.arg(9));
    QCOMPARE(f.messages().last(), kWrong.arg(1));
    QVERIFY(!f.program.platform().endRequested);
    f.attempt("admin", "Secret1");  // the last chance still works
    QVERIFY(IsLoggedIn);
}

void LoginTest::tenthFailureEndsTheProgram()
{
    Fixture f;
    f.open();
    for (int i = 0; i < 10; ++i)
        f.attempt("admin", "wrong");
    // Ten failures give ten messages: the tenth shows the limit text in place of a countdown that
    // would have reached 0.
    QCOMPARE(f.messages().size(), 10);
    QCOMPARE(f.messages().last(), kLimit);
    QVERIFY(f.program.platform().endRequested);
    QVERIFY(!IsLoggedIn);
    QVERIFY(!f.frameOpened);
}

void LoginTest::ambiguousNamesCannotLogIn()
{
    // The file itself refuses a second user of one name, so the name stays unambiguous.
    Fixture f;
    try {
        addUser("ADMIN", "Other22", 2);
        QFAIL("a second user named like an existing one was stored");
    } catch (const DbError &error) {
        // The kind tells a refused duplicate from other database errors, such as a file that
        // cannot be opened.
        QCOMPARE(error.kind(), DbError::Kind::Constraint);
    }
    ReleaseCurrentDb();
    f.open();
    f.attempt("admin", "Secret1");
    QVERIFY(IsLoggedIn);
    // Level 1 belongs to the original Admin; the refused row would have brought level 2.
    QCOMPARE(CurrentUserLevel, 1);
}

namespace {
// Writes the row with plain SQL so that a test can store values such as a null password or a text
// level. The bound parameters keep a null QVariant distinct from an empty string. CurrentDb() may
// open the current connection just to learn the path, so callers release it before they open the
// login window.
void storeUserRow(const QString &name, const QVariant &password, const QVariant &level)
{
    SqliteEngine engine;
    engine.open(CurrentDb().DatabasePath());
    engine.execute("INSERT INTO \"tblUser\" (\"UserName\", \"Password\", \"UserLevel\") VALUES (?, ?, ?)",
                   {name, password, level});
}
}  // namespace

void LoginTest::userWithoutAUsablePasswordIsRefused_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("null") << QVariant();
    QTest::newRow("empty") << QVariant(QString(""));
}

void LoginTest::userWithoutAUsablePasswordIsRefused()
{
    QFETCH(QVariant, stored);
    Fixture f;
    storeUserRow("nopw", stored, 1);
    ReleaseCurrentDb();
    f.open();
    // An empty typed password must not count as equal to an empty or null stored one. The message
    // sends the user to the administrator instead of counting down.
    f.attempt("nopw", "");
    QVERIFY(!IsLoggedIn);
    QCOMPARE(f.messages().size(), 1);
    QVERIFY2(f.messages()[0].contains("管理员") && f.messages()[0].contains("设置密码"), qPrintable(f.messages()[0]));
    f.attempt("nopw", "anything");
    QVERIFY(!IsLoggedIn);
}

void LoginTest::unknownLevelGetsTheFewestRights_data()
{
    QTest::addColumn<QVariant>("level");
    // The levels in use are 1 to 3. 0 and 4 lie just outside on either side, and "1x" would pass
    // for 1 if only its leading digit were read.
    QTest::newRow("null") << QVariant();
    QTest::newRow("0") << QVariant(0);
    QTest::newRow("4") << QVariant(4);
    QTest::newRow("text") << QVariant(QString("1x"));
}

void LoginTest::unknownLevelGetsTheFewestRights()
{
    QFETCH(QVariant, level);
    Fixture f;
    storeUserRow("odd", Passwords::Hash("Odd-pw1"), level);
    ReleaseCurrentDb();
    f.open();
    f.attempt("odd", "Odd-pw1");
    QVERIFY(IsLoggedIn);
    // The login itself succeeds; only the rights fall back to level 3, which may not change data.
    QCOMPARE(CurrentUserLevel, 3);
    QVERIFY(!MayChangeData());
}

void LoginTest::plainPasswordIsReplacedByItsHash()
{
    Fixture f;
    f.open();
    f.attempt("clerk", "plain-pw");
    QVERIFY(IsLoggedIn);
    const QString stored =
        CurrentDb().OpenRecordset("Select * From tblUser Where UserName = 'clerk'")->Fields("Password").toString();
    QVERIFY(stored.startsWith("$argon2id$"));
    QVERIFY(Passwords::Matches("plain-pw", stored));
    // The hash was made from the password exactly as typed, so letter case still counts after the
    // replacement.
    QVERIFY(!Passwords::Matches("PLAIN-PW", stored));
}

void LoginTest::typedTextNeverChangesTheQuery_data()
{
    QTest::addColumn<QString>("name");
    // Pasted into a quoted SQL literal, this name would turn the condition into one that holds for
    // every row. The percent sign below would do the same in a Like comparison.
    QTest::newRow("apostrophe") << "admin' Or '1'='1";
    QTest::newRow("semicolon") << "admin;";
    QTest::newRow("brackets") << "[admin]";
    QTest::newRow("hash and percent") << "#adm%";
    QTest::newRow("like wildcard") << "%";
    QTest::newRow("500 characters") << QString(500, QChar(u'名'));
}

void LoginTest::typedTextNeverChangesTheQuery()
{
    QFETCH(QString, name);
    Fixture f;
    f.open();
    // "Secret1" is the real password of Admin, so a name that was wrongly resolved to that user
    // would log in here.
    f.attempt(name, "Secret1");
    QVERIFY(!IsLoggedIn);
    QCOMPARE(f.messages(), QStringList{kWrong.arg(9)});
    f.attempt(name, "' Or '1'='1");
    QVERIFY(!IsLoggedIn);
    QCOMPARE(f.messages().size(), 2);
}

void LoginTest::cancelLeavesTheSettingsAlone()
{
    Fixture f;
    f.open();
    f.user()->setText("someone");
    QTest::mouseClick(f.login->findChild<QPushButton *>("IsBCancel"), Qt::LeftButton);
    QVERIFY(f.program.platform().endRequested);
    QVERIFY(!f.frameOpened);
    QVERIFY(!QFile::exists(SettingsFilePath()));
}

void LoginTest::firstRunCreatesTheSuperAdministrator()
{
    Fixture f(false);
    ScriptedPlatform &p = f.program.platform();
    // The answers are used up in order. Three names are refused (blank, with a line break,
    // reserved) and "chief" is accepted. An empty password is refused before its repetition is
    // asked for, so it takes one answer where the other tries take two.
    p.inputAnswers = {QString("  "), QString("po\nstgres"), QString("postgres"), QString("chief")};
    p.passwordAnswers = {QString("one"), QString("two"),  // mismatched
                         QString(""),  // empty
                         QString("Pass!"), QString("Pass!")};
    f.open();
    QCOMPARE(
        f.messages(),
        (QStringList{"用户名不能为空!", "用户名中不能有换行、制表符等控制字符,请删去它们。",
                     "“postgres”是数据库服务器保留的名字,不能作用户名,请换一个。", "两次输入的密码不一致,请重新输入!",
                     "密码不能为空!", "已建立超级管理员“chief”,请用它登录。"}));
    QCOMPARE(f.user()->Text(), QStringLiteral("chief"));
    const RecordsetPtr users = CurrentDb().OpenRecordset("Select * From tblUser");
    QCOMPARE(users->RecordCount(), 1);
    QCOMPARE(users->Fields("UserLevel").toInt(), 1);
    QCOMPARE(users->Fields("UserID").toInt(), 1);
    QVERIFY(users->Fields("Password").toString().startsWith("$argon2id$"));
    for (const auto &prompt : p.prompts)
        QVERIFY(!prompt.extra.contains("Pass!") && !prompt.text.contains("Pass!"));
    f.attempt("chief", "Pass!");
    QVERIFY(IsLoggedIn);
    QCOMPARE(CurrentUserLevel, 1);
}

void LoginTest::firstRunCancelledEndsTheProgram()
{
    Fixture f(false);
    f.program.platform().inputAnswers = {QString("chief")};
    // nullopt stands for a cancelled prompt. The name was already accepted by then, yet no row may
    // be written before the password is complete.
    f.program.platform().passwordAnswers = {std::nullopt};
    f.open();
    QVERIFY(f.program.platform().endRequested);
    QCOMPARE(CurrentDb().OpenRecordset("Select * From tblUser")->RecordCount(), 0);
}

// A database from an earlier installation where no super administrator had a password: the
// start asks for one (cancelling ends the program and asks again at the next start), while an
// ordinary user without a password waits for the administrator.
void LoginTest::superAdministratorsWithoutPasswordGetOneAtTheStart()
{
    Fixture f(false);
    // Both level 1 users lack a password, and the one inserted first is asked for. Once that user
    // has one, the start goes on, although the second still has none.
    storeUserRow("来宾", QString(""), 3);
    storeUserRow("老张", QVariant(), 1);
    storeUserRow("老李", QString(""), 1);
    ReleaseCurrentDb();
    ScriptedPlatform &p = f.program.platform();
    p.passwordAnswers = {std::nullopt};
    f.open();
    QVERIFY(p.endRequested);
    QVERIFY(std::any_of(p.prompts.begin(), p.prompts.end(), [](const auto &prompt) {
        return prompt.kind == "password" && prompt.text.contains("请为超级管理员“老张”设置密码");
    }));
    QVERIFY(!Passwords::IsUsable(
        CurrentDb().OpenRecordset("Select * From tblUser Where UserName = '老张'")->Fields("Password")));

    // The platform object is the same for both starts, so the flag set by the cancelled one has to
    // be cleared.
    p.endRequested = false;
    p.passwordAnswers = {QString("one"), QString("two"), QString("New-pw1"), QString("New-pw1")};
    ReleaseCurrentDb();
    f.open();
    QVERIFY(!p.endRequested);
    QCOMPARE(f.messages().mid(f.messages().size() - 2),
             (QStringList{"两次输入的密码不一致,请重新输入!", "已为超级管理员“老张”设置密码,请用它登录。"}));
    QCOMPARE(f.user()->Text(), QStringLiteral("老张"));
    f.attempt("来宾", "");
    QVERIFY(!IsLoggedIn);
    QVERIFY(f.messages().last().contains("请管理员在“系统用户管理”中为其设置密码"));
    f.attempt("老张", "New-pw1");
    QVERIFY(IsLoggedIn);
    QCOMPARE(CurrentUserLevel, 1);
}

void LoginTest::unusableDatabaseIsReported()
{
    ProgramFixture program;
    // The file exists but holds plain text, so this covers wrong content and not a missing
    // database. A Fixture would not do, since it creates a valid one.
    QFile file(program.path("Data.mdb"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a database");
    file.close();
    frmLogin login;
    login.show();
    QCOMPARE(program.platform().messages().size(), 1);
    QVERIFY(program.platform().messages().first().contains("不是本系统的数据库文件"));
    QVERIFY(program.platform().endRequested);
    QCOMPARE(program.platform().endCode, 1);
}

void LoginTest::endSessionClearsTheUser()
{
    Fixture f;
    f.open();
    f.attempt("admin", "Secret1");
    // Checked first so that the cleared values below are known to come from EndSession(). Level 0
    // is none of the levels a user can log in with.
    QVERIFY(IsLoggedIn && CurrentDbExists());
    EndSession();
    QVERIFY(!IsLoggedIn);
    QVERIFY(CurrentUserName.isEmpty());
    QCOMPARE(CurrentUserLevel, 0);
    QVERIFY(!CurrentDbExists());
}

// The test class is declared in this source file, so the code that moc generates for it is
// included here, after the class.
PELLONAR_TEST(LoginTest)
#include "LoginTest.moc"
