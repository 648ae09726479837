/*
 * Drives the user administration window, and in three tests the about window and home page notice,
 * through real widgets and checks the messages, the focus and the rows left in the database.
 * Fixture builds a database with the one super administrator "chief" and opens the window on it;
 * its helpers fill fields, click buttons and edit grid cells. Workstation changes the same file
 * through a second connection, so a test can make the window's list out of date or hold a lock
 * against it. Questions are answered by a scripted platform, so an answer must be queued before
 * the click that raises the question.
 */
#include "TestMain.h"

#include "Fixtures.h"
#include "Users.h"
#include "Helpers.h"
#include "Login.h"
#include "settings/Passwords.h"
#include "records/Recordset.h"
#include "SharedState.h"
#include "engines/SqliteEngine.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"
#include "frmAbout.h"
#include "frmLogin.h"
#include "frmUser.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {
// Another workstation: its own connection to the same file.
struct Workstation {
    // A connection apart from the one behind CurrentDb(). Its statements bypass the window's
    // checks, so it can also store values the window would refuse.
    SqliteEngine engine;
    explicit Workstation(const QString &path) { engine.open(path); }
    void run(const QString &sql) { engine.execute(sql, {}); }
};

// The starting point of the window tests: "chief" at level 1 is the only row in tblUser, so
// expected counts start from 1.
struct Fixture {
    ProgramFixture program;
    // Turns null when the window deletes itself, as it does after IsBCancel, so the destructor
    // then deletes nothing. Tests also put a new window here after deleting the old one.
    QPointer<frmUser> window;
    Fixture()
    {
        program.createDatabase();
        program.logInAs("chief", 1);
        // Added before the window is made, so that its list has the row. A test that calls addUser
        // later has to open a new window to see that user.
        addUser("chief", "Boss#1", 1);
        window = new frmUser;
        window->show();
        QApplication::setActiveWindow(window);
        // Focus checks and typed keys need an active window. A failure here only warns, and the
        // test goes on.
        if (!QTest::qWaitForWindowActive(window))
            qWarning("the window did not become active");
    }
    ~Fixture() { delete window.data(); }
    UsrText *name() { return window->findChild<UsrText *>("UsrUserName"); }
    QLineEdit *password(int i) { return window->findChild<QLineEdit *>(QString("txtPws1(%1)").arg(i)); }
    QComboBox *level() { return window->findChild<QComboBox *>("ComUserLevel"); }
    QTableView *grid() { return window->findChild<QTableView *>("dgUser"); }
    void click(const char *button) { QTest::mouseClick(window->findChild<QPushButton *>(button), Qt::LeftButton); }
    // Setting texts moves no focus, so filling alone does not set off the name check that runs on
    // leaving the field. The level is set as edit text, which lets a test give one that is not a
    // valid choice, such as a single space.
    void fill(const QString &user, const QString &first, const QString &second, const QString &levelText)
    {
        name()->setText(user);
        password(0)->setText(first);
        password(1)->setText(second);
        level()->setEditText(levelText);
    }
    // Reads the database afresh instead of the window's own recordset, so it shows what was really
    // written. The name is bound as a parameter, so one with an apostrophe can be looked up too.
    RecordsetPtr stored(const QString &user)
    {
        return CurrentDb().OpenRecordset("Select * From tblUser Where UserName = ?", {user});
    }
    QStringList messages() { return program.platform().messages(); }
    // Moves to a cell of the list and types a value into it, ending with Enter.
    void typeIntoCell(const QString &user, int column, const QString &text)
    {
        QTableView *view = grid();
        view->setFocus();
        // A QTRY_VERIFY that fails here returns from this helper only. The calling test carries
        // on, already marked as failed.
        QTRY_VERIFY(view->hasFocus());
        view->setCurrentIndex(view->model()->index(rowOf(user), column));
        QTest::keyClicks(view, text);
        // The typed key opens an editor whose parent is the grid's viewport. Enter must go to that
        // editor, not to the grid, so the helper waits until the editor has the focus.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->parentWidget() == view->viewport());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(view->hasFocus());  // the editor closes once the value is taken
    }
    // Compares column 1, the user name, exactly and with letter case. Gives -1 when the name is
    // not listed. Rows are looked up again after each change, since adding or deleting a user can
    // move them.
    int rowOf(const QString &user)
    {
        QAbstractItemModel *m = grid()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->data(m->index(r, 1)).toString() == user)
                return r;
        return -1;
    }
};
}  // namespace

class UserAdminTest : public QObject
{
    Q_OBJECT
private slots:
    void captionCarriesTheBanner();
    // QTest runs this after each test function and each data row, even when a check has returned
    // early, so no login carries over into the next test.
    void cleanup() { EndSession(); }
    void addsAUserWithAHashedPassword();
    void refusals_data();
    void refusals();
    void duplicateNameInAnotherLetterCase();
    void theLastSuperAdministratorStays();
    void cancelKeepsTheUser();
    void gridShowsAMaskAndChangesThePassword();
    void emptyPasswordInTheGridIsRefused();
    void secondWorkstationAddedTheNameMeanwhile();
    void secondWorkstationWritesTheNameBetweenCheckAndWrite();
    void twoWorkstationsDeletingEachOthersSuperAdministrator();
    void twoWorkstationsLoweringEachOthersSuperAdministrator();
    void levelIsCorrectedInTheList();
    void aboutWindowAndEditionNotice();
    void buildWithoutHomePageOpensNoPage();
    void systemInformationTool();
};

void UserAdminTest::addsAUserWithAHashedPassword()
{
    Fixture f;
    // The level offered when the window opens, before anything is chosen.
    QCOMPARE(f.level()->currentText(), QStringLiteral("普通用户"));
    QVERIFY(f.window->findChild<QLabel *>("lblLabel1")->text().contains("超级管理员 : 添加删除用户"));
    f.fill("clerk", "s3cret", "s3cret", "管理员");
    f.click("IsBAddUser");
    QVERIFY(f.messages().isEmpty());
    RecordsetPtr row = f.stored("clerk");
    QCOMPARE(row->RecordCount(), 1);
    // The chosen text 管理员 is stored as the number 2; 超级管理员 is 1 and 普通用户 is 3.
    QCOMPARE(row->Fields("UserLevel").toInt(), 2);
    QCOMPARE(row->Fields("UserID").toInt(), 2);
    QVERIFY(row->Fields("Password").toString().startsWith("$argon2id$"));
    // An Argon2 hash holds its own random salt and differs each time, so it is verified with
    // Matches and not compared with a fixed text.
    QVERIFY(Passwords::Matches("s3cret", row->Fields("Password").toString()));
    QCOMPARE(CurrentDb().OpenRecordset("Select * From tblUser")->RecordCount(), 2);  // one row written, whole
    QCOMPARE(f.stored("chief")->Fields("UserLevel").toInt(), 1);
    // The fields are emptied, the level kept, and the new user listed.
    QVERIFY(f.name()->Text().isEmpty());
    QVERIFY(f.password(0)->text().isEmpty() && f.password(1)->text().isEmpty());
    QCOMPARE(f.level()->currentText(), QStringLiteral("管理员"));
    QVERIFY(f.rowOf("clerk") >= 0);
}

// Each row gives the four inputs, the one message expected and the object name of the widget that
// must have the focus afterwards. The rows also fix the order of the checks: the first has an
// empty name as well as differing passwords, and the mismatch is what gets reported.
void UserAdminTest::refusals_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("levelText");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("mismatch before anything") << ""
                                              << "a"
                                              << "b"
                                              << "管理员"
                                              << "输入的密码二次不一致,请确认!"
                                              << "txtPws1(0)";
    // Two empty passwords are equal, so they pass the mismatch check and are caught as a missing
    // entry, with the focus on the second box.
    QTest::newRow("both empty") << "clerk"
                                << ""
                                << ""
                                << "管理员"
                                << "必填项,不允许为空!"
                                << "txtPws1(1)";
    QTest::newRow("no name") << ""
                             << "x"
                             << "x"
                             << "管理员"
                             << "必填项,不允许为空!"
                             << "txtText1";
    // Name and passwords are valid here, so only the level can be the cause of the refusal.
    QTest::newRow("invalid level") << "clerk"
                                   << "x"
                                   << "x"
                                   << " "
                                   << "请选择合法的职位!"
                                   << "ComUserLevel";
    // The rules of user names (UserNames), told before anything is written.
    QTest::newRow("pasted line break") << "张\n三"
                                       << "x"
                                       << "x"
                                       << "管理员"
                                       << "用户名中不能有换行、制表符等控制字符,请删去它们。"
                                       << "txtText1";
    QTest::newRow("server's own name") << "pg_monitor"
                                       << "x"
                                       << "x"
                                       << "管理员"
                                       << "“pg_monitor”是数据库服务器保留的名字,不能作用户名,请换一个。"
                                       << "txtText1";
}

void UserAdminTest::refusals()
{
    QFETCH(QString, user);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, levelText);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    Fixture f;
    f.fill(user, first, second, levelText);
    f.click("IsBAddUser");
    QCOMPARE(f.messages(), QStringList{message});
    // The focus may move only once events are handled, so this is retried rather than checked
    // once.
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), focus);
    // Still just "chief": a refusal writes nothing.
    QCOMPARE(CurrentDb().OpenRecordset("Select * From tblUser")->RecordCount(), 1);
}

void UserAdminTest::duplicateNameInAnotherLetterCase()
{
    Fixture f;
    f.fill("CHIEF", "x", "x", "普通用户");
    f.click("IsBAddUser");
    QCOMPARE(f.messages(), QStringList{"库里已经有改用名,请输入新的用户名称!"});
    // The count and the empty filter are checked on the window's own recordset, so a search for
    // the duplicate may not leave the list narrowed.
    QCOMPARE(f.window->users()->RecordCount(), 1);  // all users shown again
    QCOMPARE(f.window->users()->Filter(), QString());
    // A name with an apostrophe is refused before it reaches any statement (a role name, on a
    // server, could not hold it plainly).
    f.fill("o'brien", "x", "x", "普通用户");
    f.click("IsBAddUser");
    QCOMPARE(f.messages().last(), QStringLiteral("用户名中不能有引号(\" 或 '),请删去它们。"));
    QCOMPARE(f.stored("o'brien")->RecordCount(), 0);
    QCOMPARE(CurrentDb().OpenRecordset("Select * From tblUser")->RecordCount(), 1);
    // Leaving the name field for another field checks it at once.
    f.name()->setFocus();
    QTRY_VERIFY(f.name()->textBox()->hasFocus());
    f.name()->setText("Chief");
    f.password(0)->setFocus();
    // One message each for "CHIEF", "o'brien" and now "Chief". The count is not retried, so the
    // check has to run during the setFocus call itself.
    QCOMPARE(f.messages().size(), 3);
    QTRY_VERIFY(f.name()->textBox()->hasFocus());
}

// With one user at level 1 the deletion is refused without a question. Once "deputy" is added at
// level 1 there are two, so "chief" can go after a confirmation, and then "deputy" is the one who
// must stay.
void UserAdminTest::theLastSuperAdministratorStays()
{
    Fixture f;
    f.grid()->setCurrentIndex(f.grid()->model()->index(f.rowOf("chief"), 1));
    f.click("IsBDel");
    QCOMPARE(f.messages(), QStringList{"不能删除唯一一个超级管理员!"});
    f.fill("deputy", "x", "x", "超级管理员");
    f.click("IsBAddUser");
    f.grid()->setCurrentIndex(f.grid()->model()->index(f.rowOf("chief"), 1));
    f.program.platform().messageAnswers = {AnswerOK};
    f.click("IsBDel");
    QCOMPARE(f.messages().last(), QStringLiteral("您确认要删除 用户:chief的相关信息?"));
    QCOMPARE(f.program.platform().prompts.back().extra, QStringLiteral("33"));
    QCOMPARE(f.stored("chief")->RecordCount(), 0);
    // 删除 again: the user now current is the one asked about.
    f.click("IsBDel");
    QCOMPARE(f.messages().last(), QStringLiteral("不能删除唯一一个超级管理员!"));
    QCOMPARE(f.stored("deputy")->RecordCount(), 1);
}

void UserAdminTest::cancelKeepsTheUser()
{
    Fixture f;
    f.fill("clerk", "x", "x", "普通用户");
    f.click("IsBAddUser");
    f.grid()->setCurrentIndex(f.grid()->model()->index(f.rowOf("clerk"), 1));
    f.program.platform().messageAnswers = {AnswerCancel};
    f.click("IsBDel");
    QCOMPARE(f.stored("clerk")->RecordCount(), 1);
    // The window is deleted through the event loop, so the null pointer is waited for. The single
    // message counted below is the earlier deletion question.
    f.click("IsBCancel");
    QTRY_VERIFY(f.window.isNull());
    QCOMPARE(f.messages().size(), 1);  // leaving the fields checks nothing while closing
}

void UserAdminTest::gridShowsAMaskAndChangesThePassword()
{
    Fixture f;
    addUser("clerk", "old-pw", 3);
    // "clerk" was added behind the open window, so the window is made again to list that user.
    delete f.window.data();
    f.window = new frmUser;
    f.window->show();
    QAbstractItemModel *model = f.grid()->model();
    const int row = f.rowOf("clerk");
    const QModelIndex password = model->index(row, 2);
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("用户名"));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("密码"));
    QCOMPARE(model->data(password).toString(), QStringLiteral("******"));
    // The edit value is empty, so an editor opens blank and neither the hash nor the mask can be
    // taken for a new password.
    QVERIFY(model->data(password, Qt::EditRole).toString().isEmpty());
    QVERIFY(!(model->flags(model->index(row, 1)) & Qt::ItemIsEditable));
    QVERIFY(model->flags(model->index(row, 3)) & Qt::ItemIsEditable);  // the level can be corrected
    QVERIFY(model->setData(password, "new-pw"));
    f.grid()->setCurrentIndex(model->index(f.rowOf("chief"), 1));  // leaving the row writes it
    const QString stored = f.stored("clerk")->Fields("Password").toString();
    QVERIFY(stored.startsWith("$argon2id$"));
    QCOMPARE(model->data(password).toString(), QStringLiteral("******"));
    delete f.window.data();

    // The new password logs in; the old one no longer does.
    EndSession();
    // The session was ended first because IsLoggedIn is shared state: a login left from the
    // fixture would spoil the check after the wrong password.
    frmLogin login;
    login.show();
    login.findChild<UsrText *>("txtUser")->setText("clerk");
    login.findChild<UsrText *>("txtPws")->setText("old-pw");
    QTest::mouseClick(login.findChild<QPushButton *>("IsBOK"), Qt::LeftButton);
    QVERIFY(!IsLoggedIn);
    // Only the password is entered again; the name field keeps "clerk" after the failed attempt.
    login.findChild<UsrText *>("txtPws")->setText("new-pw");
    QTest::mouseClick(login.findChild<QPushButton *>("IsBOK"), Qt::LeftButton);
    QVERIFY(IsLoggedIn);
    QCOMPARE(CurrentUserLevel, 3);
}

void UserAdminTest::emptyPasswordInTheGridIsRefused()
{
    Fixture f;
    QAbstractItemModel *model = f.grid()->model();
    const QString before = f.stored("chief")->Fields("Password").toString();
    // An editor opens blank on a password cell, so closing it without typing would hand over this
    // empty value. Refusing it keeps the old hash.
    QVERIFY(!model->setData(model->index(f.rowOf("chief"), 2), ""));
    QCOMPARE(f.messages(), QStringList{"密码不能为空!"});
    QCOMPARE(f.stored("chief")->Fields("Password").toString(), before);
}

void UserAdminTest::secondWorkstationAddedTheNameMeanwhile()
{
    Fixture f;  // the list is read now
    Workstation other(CurrentDb().DatabasePath());
    other.run("INSERT INTO \"tblUser\" (\"UserName\", \"Password\", \"UserLevel\") VALUES ('zhang', 'x', 3)");
    // The window's list still lacks "zhang", so the duplicate can only be found by asking the
    // database, and without regard to letter case.
    f.fill("Zhang", "pw", "pw", "普通用户");
    f.click("IsBAddUser");
    QCOMPARE(f.messages(), QStringList{"库里已经有改用名,请输入新的用户名称!"});
    QCOMPARE(CurrentDb().OpenRecordset("Select * From tblUser Where UserName = 'zhang'")->RecordCount(), 1);
    QTRY_VERIFY(f.name()->textBox()->hasFocus());
}

void UserAdminTest::secondWorkstationWritesTheNameBetweenCheckAndWrite()
{
    Fixture f;
    // The other workstation is writing "wang" and has not committed yet: the check here does
    // not see it, and this write waits for the other's lock, which it releases meanwhile.
    Workstation other(CurrentDb().DatabasePath());
    // The open transaction holds SQLite's write lock from the insert on, while other connections
    // still read the table without "wang".
    other.engine.beginTransaction();
    other.run("INSERT INTO \"tblUser\" (\"UserName\", \"Password\", \"UserLevel\") VALUES ('wang', 'x', 3)");
    std::thread commitLater([&] {
        // Long enough for the click below to pass its name check and reach its write. The window's
        // connection must be willing to wait for the lock longer than this.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.engine.commit();
    });
    f.fill("Wang", "pw", "pw", "普通用户");
    f.click("IsBAddUser");
    // Joined before any check, because a failing QCOMPARE returns at once and destroying a thread
    // that is still joinable ends the whole program.
    commitLater.join();
    // The name check saw nothing, so this message comes from the failed write, in the same words
    // as for a duplicate found beforehand.
    QCOMPARE(f.messages(), QStringList{"库里已经有改用名,请输入新的用户名称!"});
    QCOMPARE(CurrentDb().OpenRecordset("Select * From tblUser")->RecordCount(),
             2);  // chief and wang, nothing half-written
    QCOMPARE(f.window->users()->RecordCount(), 1);
}

void UserAdminTest::twoWorkstationsDeletingEachOthersSuperAdministrator()
{
    Fixture f;
    addUser("deputy", "x", 1);
    delete f.window.data();
    f.window = new frmUser;
    f.window->show();
    // Here "chief" deletes "deputy"; while the question is open, "deputy" on another
    // workstation deletes "chief" (two super administrators: allowed there).
    Workstation other(CurrentDb().DatabasePath());
    // Runs while the question is open, which is after the first count of super administrators and
    // before the deletion. The test on the text keeps the later refusal message from running the
    // statement too.
    f.program.platform().onPrompt = [&](const ScriptedPlatform::Prompt &prompt) {
        if (prompt.text.startsWith("您确认要删除"))
            other.run("DELETE FROM \"tblUser\" WHERE \"UserName\" = 'chief'");
    };
    f.program.platform().messageAnswers = {AnswerOK};
    f.grid()->setCurrentIndex(f.grid()->model()->index(f.rowOf("deputy"), 1));
    f.click("IsBDel");
    // Two super administrators when the question was asked, one when it was answered: the count
    // has to be taken again after the answer, or deleting "deputy" would leave none.
    QCOMPARE(f.messages().last(), QStringLiteral("不能删除唯一一个超级管理员!"));
    QCOMPARE(CurrentDb().OpenRecordset("Select * From tblUser Where UserLevel = 1")->RecordCount(), 1);
    QCOMPARE(f.stored("deputy")->RecordCount(), 1);
}

void UserAdminTest::twoWorkstationsLoweringEachOthersSuperAdministrator()
{
    Fixture f;
    addUser("deputy", "x", 1);
    delete f.window.data();
    f.window = new frmUser;
    f.window->show();
    // The new window must be active, since typeIntoCell waits for the grid to get the focus.
    QApplication::setActiveWindow(f.window);
    QVERIFY(QTest::qWaitForWindowActive(f.window));
    // The other workstation lowers "chief" after this list was read; lowering "deputy" here
    // would leave nobody to manage users.
    Workstation other(CurrentDb().DatabasePath());
    other.run("UPDATE \"tblUser\" SET \"UserLevel\" = 2 WHERE \"UserName\" = 'chief'");
    QTableView *grid = f.grid();
    f.typeIntoCell("deputy", 3, "3");  // Enter writes the row
    QCOMPARE(f.messages(), QStringList{"不能降低唯一一个超级管理员的级别!"});
    QCOMPARE(f.stored("deputy")->Fields("UserLevel").toInt(), 1);
    // The refused 3 is taken back in the grid as well, so the list agrees with the stored row.
    QCOMPARE(grid->model()->data(grid->model()->index(f.rowOf("deputy"), 3)).toString(), QStringLiteral("1"));
}

void UserAdminTest::levelIsCorrectedInTheList()
{
    Fixture f;
    Workstation other(CurrentDb().DatabasePath());
    // Level 4 is not one the window accepts, so the row is written through the other connection.
    other.run("INSERT INTO \"tblUser\" (\"UserName\", \"Password\", \"UserLevel\") VALUES ('odd', 'x', 4)");
    delete f.window.data();
    f.window = new frmUser;
    f.window->show();
    QApplication::setActiveWindow(f.window);
    QVERIFY(QTest::qWaitForWindowActive(f.window));
    QTableView *grid = f.grid();
    QAbstractItemModel *model = grid->model();
    QCOMPARE(model->data(model->index(f.rowOf("odd"), 3)).toString(), QStringLiteral("4"));  // shown as stored
    f.typeIntoCell("odd", 3, "5");
    QCOMPARE(f.messages(), QStringList{"请选择合法的职位!"});
    f.typeIntoCell("odd", 3, "2");
    // Still only the message about 5, so 2 was accepted, and the earlier refusal did not block a
    // second edit of the same cell.
    QCOMPARE(f.messages().size(), 1);
    QCOMPARE(f.stored("odd")->Fields("UserLevel").toInt(), 2);
}

void UserAdminTest::aboutWindowAndEditionNotice()
{
    ProgramFixture program;
    // This flag outlives a single test, so it is cleared before and after; otherwise the result
    // would depend on which test ran first.
    HomePageOpened = false;
    ShowEditionNotice(true);  // as the main frame opens
    QCOMPARE(program.platform().openedDocuments, QStringList{HomePageAddress()});
    // Made on the heap because the window deletes itself when Escape closes it.
    // systemInformationTool leaves its window open and can keep it on the stack.
    QPointer<frmAbout> about = new frmAbout;
    about->show();
    QCOMPARE(about->windowTitle(), QStringLiteral("关于 Pellonar"));
    QCOMPARE(about->findChild<QLabel *>("lblVersion")->text(), QStringLiteral("版本 1.0.0"));
    QLabel *picture = about->findChild<QLabel *>("picIcon");
    QTest::mouseClick(picture, Qt::LeftButton);
    QTest::mouseClick(picture, Qt::LeftButton);
    // One notice from the call above and one for each of the two clicks. Escape adds a fourth,
    // while the page stays opened just once.
    QCOMPARE(program.platform().messages().size(), 3);
    QCOMPARE(program.platform().openedDocuments.size(), 1);  // once per run
    QTest::keyClick(about, Qt::Key_Escape);
    QCOMPARE(program.platform().messages().size(), 4);
    QTRY_VERIFY(about.isNull());
    QCOMPARE(program.platform().openedDocuments.size(), 1);
    HomePageOpened = false;
}

void UserAdminTest::buildWithoutHomePageOpensNoPage()
{
    ProgramFixture program;
    HomePageOpened = false;
    // A call without an address must leave HomePageOpened false, or the address given next would
    // not be opened.
    OpenHomePageOnce(QString());
    QCOMPARE(program.platform().openedDocuments, QStringList());
    OpenHomePageOnce("www.example.cn");  // a page is still opened once it is given
    OpenHomePageOnce("www.example.cn");
    QCOMPARE(program.platform().openedDocuments, QStringList{"www.example.cn"});
    HomePageOpened = false;
}

// Goes through three cases in turn: no tool installed gives a message, an installed one is
// started, and one that fails to start gives a second message.
void UserAdminTest::systemInformationTool()
{
    ProgramFixture program;
    frmAbout about;
    about.show();
    QPushButton *sysInfo = about.findChild<QPushButton *>("cmdSysInfo");
    QTest::mouseClick(sysInfo, Qt::LeftButton);
    QCOMPARE(program.platform().messages(), QStringList{"此时系统信息不可用"});
    QCOMPARE(program.platform().prompts.back().title, QStringLiteral("Pellonar"));
    QVERIFY(about.isVisible());
    program.platform().installedPrograms.insert("hardinfo", "/usr/bin/hardinfo");
    QTest::mouseClick(sysInfo, Qt::LeftButton);
    QCOMPARE(program.platform().startedPrograms, QStringList{"/usr/bin/hardinfo"});
    program.platform().startProgramSucceeds = false;
    QTest::mouseClick(sysInfo, Qt::LeftButton);
    QCOMPARE(program.platform().messages().size(), 2);
}

void UserAdminTest::captionCarriesTheBanner()
{
    Fixture f;
    // The expected title is put together with BannerText() as well, so the test holds whatever the
    // banner says.
    QCOMPARE(f.window->windowTitle(), QStringLiteral("系统用户设置-") + BannerText());
}

// The moc file included after this is needed because a Q_OBJECT class is defined in a source file
// and not in a header.
PELLONAR_TEST(UserAdminTest)
#include "UserAdminTest.moc"
