#include "TestMain.h"

#include "Companies.h"
#include "DatabaseCopies.h"
#include "engines/SqliteEngine.h"
#include "upkeep/DailyBackup.h"
#include "upkeep/DatabaseBackup.h"
#include "upkeep/DatabasePresence.h"
#include "Fixtures.h"
#include "Login.h"
#include "records/Recordset.h"
#include "SharedState.h"
#include "Users.h"
#include "UsrText.h"
#include "WindowRegistry.h"
#include "records/clsCurrentDb.h"
#include "frmLogin.h"
#include "mdiFrm.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMdiArea>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QSysInfo>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
struct Fixture {
    ProgramFixture program;
    QString db;

    Fixture()
    {
        db = program.createDatabase();
        addUser("Admin", "Secret1", 1);
        addUser("clerk", "Clerk22", 3);
        addCompanies(standardCompanies());
        // Filling the database opened the shared connection. It is released so that the login, or
        // the damage done by a test, meets a database nobody holds open.
        ReleaseCurrentDb();
    }
    ~Fixture() { EndSession(); }

    // A login through the login window, as at the start of the program.
    bool logIn(const QString &name, const QString &password)
    {
        frmLogin login;
        bool loggedIn = false;
        QObject::connect(&login, &frmLogin::loggedIn, [&] { loggedIn = true; });
        login.show();
        if (!QTest::qWaitForWindowExposed(&login))
            return false;
        login.findChild<UsrText *>("txtUser")->setText(name);
        login.findChild<UsrText *>("txtPws")->setText(password);
        QTest::mouseClick(login.findChild<QPushButton *>("IsBOK"), Qt::LeftButton);
        return loggedIn;
    }
    QStringList dailyBackups() { return DailyBackup::backups(db); }
    int toldOfFailure() { return int(program.platform().messages().filter("今天的自动备份没有完成").size()); }
};

// The result is -1 when the file has no company table, which keeps a missing table apart from an
// empty one with 0 rows.
qint64 companiesIn(const QString &path)
{
    for (const auto &t : CheckBackup(path).rowCounts)
        if (t.first == "基本情况表")
            return t.second;
    return -1;
}

// Opens a menu of the frame's menu bar and clicks one of its entries, as a user does.
void chooseFromMenu(mdiFrm *frame, const QString &menuName, const QString &entry)
{
    QMenu *menu = frame->findChild<QMenu *>(menuName);
    QMenuBar *bar = frame->menuBar();
    // A menu title is no widget of its own, so the click goes to the middle of its rectangle in
    // the menu bar.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    // The menu may take a moment to open. A failing check here ends only this helper; the calling
    // test goes on to its next line.
    QTRY_VERIFY(menu->isVisible());
    QAction *action = menu->findChild<QAction *>(entry);
    QVERIFY(action);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}
}  // namespace

class DatabaseCopiesTest : public QObject
{
    Q_OBJECT
private slots:
    void firstLoginOfTheDayBacksUp();
    void closingDuringTheDailyBackupLeavesNoFile();
    void failedDailyBackupIsToldOnceAndTheLoginGoesOn();
    void dailyBackupOfADamagedFileSaysOnlyToStop();
    void onlyTheSuperAdministratorHasTheMenu();
    void backUpAndRestoreFromTheMenu();
    void restoreTellsWhatIsLostAndARefusalKeepsTheSession();
    void loginsAndBackupsAreRecorded();
};

void DatabaseCopiesTest::firstLoginOfTheDayBacksUp()
{
    Fixture f;
    QVERIFY(f.logIn("clerk", "Clerk22"));  // any user's login
    // Made after the login, on a thread of its own.
    QTRY_COMPARE(f.dailyBackups().size(), 1);
    const QString made = DailyBackup::folderFor(f.db) + "/" + f.dailyBackups().first();
    QVERIFY(made.contains("/备份/Data-" + QDate::currentDate().toString("yyyyMMdd") + "-"));
    QCOMPARE(companiesIn(made), qint64(5));
    EndSession();
    QVERIFY(f.logIn("Admin", "Secret1"));
    QCOMPARE(f.dailyBackups().size(), 1);
    QCOMPARE(f.toldOfFailure(), 0);
    // A logged-in workstation is known to others; ending the session lets go.
    QVERIFY(DatabasePresence::OthersPresent(f.db));
    EndSession();
    QVERIFY(!DatabasePresence::OthersPresent(f.db));
}

// The daily backup runs after the main frame has opened, its progress on the status line.
// Another workstation holds the database locked, so the backup is still waiting when the
// user closes the program: nothing of it is left in the folder, not even the copy begun.
void DatabaseCopiesTest::closingDuringTheDailyBackupLeavesNoFile()
{
    Fixture f;
    QPointer<mdiFrm> frame;
    frmLogin login;
    QObject::connect(&login, &frmLogin::loggedIn, [&] {
        frame = new mdiFrm;
        frame->show();
    });
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    login.findChild<UsrText *>("txtUser")->setText("clerk");
    login.findChild<UsrText *>("txtPws")->setText("Clerk22");
    QTest::mouseClick(login.findChild<QPushButton *>("IsBOK"), Qt::LeftButton);
    QVERIFY(frame);
    SqliteEngine other;
    other.open(f.db);
    other.execute("BEGIN EXCLUSIVE", {});
    QTRY_VERIFY(frame->statusBar()->currentMessage().startsWith("正在进行今天的自动备份"));
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    const auto begun = [&] {
        return QDir(DailyBackup::folderFor(f.db))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QRegularExpression("^(?!\\.备份中\\.lock$)"));
    };
    QTRY_COMPARE(begun().size(), 1);  // the set under its temporary name
    QVERIFY(frame->close());
    other.execute("ROLLBACK", {});
    QCOMPARE(begun(), QStringList());
    QTest::qWait(200);
    QCOMPARE(f.dailyBackups(), QStringList());
    QCOMPARE(f.toldOfFailure(), 0);
    delete frame.data();
}

void DatabaseCopiesTest::failedDailyBackupIsToldOnceAndTheLoginGoesOn()
{
    Fixture f;
    QVERIFY(writeBytes(f.program.path("备份"), "a file where the folder should be"));
    QVERIFY(f.logIn("clerk", "Clerk22"));
    QTRY_COMPARE(f.toldOfFailure(), 1);
    QVERIFY(IsLoggedIn);
    EndSession();
    QVERIFY(f.logIn("clerk", "Clerk22"));
    QTest::qWait(300);
    QCOMPARE(f.toldOfFailure(), 1);
}

// Damage found by the daily backup is not something to work on as usual: the message says
// what to do about the damage and nothing else, and no backup of the damaged file is kept.
void DatabaseCopiesTest::dailyBackupOfADamagedFileSaysOnlyToStop()
{
    Fixture f;
    {
        // This run's first connection checks the sound file; the damage comes after.
        const std::unique_ptr<clsCurrentDb> first = ConnectSession(f.db);
        QVERIFY2(first->IsConnected(), qPrintable(first->ConnectionError()));
    }
    QVERIFY(damageCompanyTable(f.db));
    f.logIn("clerk", "Clerk22");
    QTRY_COMPARE(f.toldOfFailure(), 1);
    const QStringList told = f.program.platform().messages().filter("今天的自动备份没有完成");
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains("所有工作站") && !told.first().contains("照常"), qPrintable(told.first()));
    QCOMPARE(f.dailyBackups().size(), 0);
}

void DatabaseCopiesTest::onlyTheSuperAdministratorHasTheMenu()
{
    for (int level : {1, 2, 3}) {
        // A new fixture for each level gives a new database and, through its destructor, ends the
        // session of the level before.
        Fixture f;
        f.program.logInAs("someone", level);
        mdiFrm frame;
        for (const char *entry : {"mnu_Backup", "mnu_Restore"}) {
            QAction *action = frame.findChild<QAction *>(entry);
            QVERIFY(action);
            QCOMPARE(action->isEnabled(), level == 1);
        }
        QCOMPARE(frame.findChild<QAction *>("mnu_Backup")->text(), QStringLiteral("备份数据库…"));
        QCOMPARE(frame.findChild<QAction *>("mnu_Restore")->text(), QStringLiteral("恢复数据库…"));
    }
}

void DatabaseCopiesTest::backUpAndRestoreFromTheMenu()
{
    Fixture f;
    QVERIFY(f.logIn("Admin", "Secret1"));
    QPointer<mdiFrm> frame = new mdiFrm;
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    ScriptedPlatform &p = f.program.platform();

    // The name typed with the database's extension names the set's folder without it.
    const QString set = f.program.path("备份/before-the-change");
    const QString copy = set + "/Data.mdb";
    p.saveAnswers.push_back(set + ".mdb");
    chooseFromMenu(frame, "mnu_SysTem", "mnu_Backup");
    QVERIFY(p.prompts.at(p.prompts.size() - 2).text.startsWith(f.program.path("备份/Data-")));
    QVERIFY2(p.messages().last().startsWith("数据库和附件已备份到文件夹:\n" + set + "\n"),
             qPrintable(p.messages().last()));
    QVERIFY(p.messages().last().contains("基本情况表:5 行"));
    QCOMPARE(companiesIn(copy), qint64(5));

    // The office goes on working, then goes back to the copy. Giving up at the file dialog
    // leaves the open list alone.
    CurrentDb().OpenRecordset("Delete From 基本情况表 Where ID > 2");
    chooseFromMenu(frame, "mnu_FindData", "mnu1");
    QCOMPARE(frame->area()->subWindowList().size(), 1);
    chooseFromMenu(frame, "mnu_SysTem", "mnu_Restore");
    QCOMPARE(p.prompts.back().kind, QStringLiteral("file"));
    // The dialog opens where the backups are.
    QCOMPARE(p.fileDialogFolders.last(), DailyBackup::folderFor(f.db));
    QCOMPARE(frame->area()->subWindowList().size(), 1);
    QVERIFY(!p.restartRequested);
    p.fileAnswers.push_back(copy);
    p.messageAnswers = {Platform::Yes};
    chooseFromMenu(frame, "mnu_SysTem", "mnu_Restore");
    QVERIFY(p.messages().at(p.messages().size() - 2).startsWith("恢复会用备份\n" + copy));
    QVERIFY2(p.messages().at(p.messages().size() - 2).contains("的全部内容和附件"),
             qPrintable(p.messages().at(p.messages().size() - 2)));
    QVERIFY2(p.messages().last().startsWith("数据库已恢复。"), qPrintable(p.messages().last()));
    QVERIFY(p.restartRequested);
    QVERIFY(p.endRequested);
    QVERIFY(!IsLoggedIn);
    QVERIFY(frame->area()->subWindowList().isEmpty());
    QCOMPARE(companiesIn(f.db), qint64(5));
    const QStringList kept = QDir(f.program.folder()).entryList({"Data.恢复前-*.mdb"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(companiesIn(f.program.path(kept.first())), qint64(2));
    delete frame.data();
}

void DatabaseCopiesTest::restoreTellsWhatIsLostAndARefusalKeepsTheSession()
{
    Fixture f;
    QVERIFY(f.logIn("Admin", "Secret1"));
    QPointer<mdiFrm> frame = new mdiFrm;
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    ScriptedPlatform &p = f.program.platform();
    const QString set = f.program.path("备份/set");
    p.saveAnswers.push_back(set);
    chooseFromMenu(frame, "mnu_SysTem", "mnu_Backup");
    // Since the backup: a user added and a company changed, each with its history row.
    addUser("newcomer", "Newcomer1", 3);
    {
        RecordsetPtr companies = CurrentDb().OpenRecordset("Select * From 基本情况表");
        companies->Collect("联系人", "王五");
        companies->Update();
    }

    // Another workstation logs in meanwhile: the restore is refused and this one works on.
    const int other = ::open(QFile::encodeName(f.program.path(".Data.mdb.在用")).constData(), O_RDWR | O_CREAT, 0600);
    QVERIFY(other >= 0);
    QVERIFY(::flock(other, LOCK_SH) == 0);
    p.fileAnswers.push_back(set + "/Data.mdb");
    chooseFromMenu(frame, "mnu_SysTem", "mnu_Restore");
    QVERIFY2(p.messages().last().contains("还有其他工作站登录着本系统"), qPrintable(p.messages().last()));
    QVERIFY(IsLoggedIn);
    QVERIFY(!p.restartRequested);
    QVERIFY(CurrentDb().OpenRecordset("Select * From 基本情况表")->RecordCount() > 0);
    ::close(other);

    p.fileAnswers.push_back(set + "/Data.mdb");
    p.messageAnswers = {Platform::No};
    chooseFromMenu(frame, "mnu_SysTem", "mnu_Restore");
    const QString question = p.messages().last();
    QVERIFY2(question.contains("备份以后的 2 处修改") && question.contains("涉及 1 个系统用户"), qPrintable(question));
    QVERIFY(IsLoggedIn);
    QVERIFY(!p.restartRequested);
    delete frame.data();
}

void DatabaseCopiesTest::loginsAndBackupsAreRecorded()
{
    Fixture f;
    QVERIFY(!f.logIn("Admin", "wrong"));
    QVERIFY(f.logIn("Admin", "Secret1"));
    QPointer<mdiFrm> frame = new mdiFrm;
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    QTRY_VERIFY_WITH_TIMEOUT(!DatabaseCopies::DailyBackupRunning(), 60000);  // made after the frame opened
    f.program.platform().saveAnswers.push_back(f.program.path("备份/by-hand"));
    chooseFromMenu(frame, "mnu_SysTem", "mnu_Backup");
    RecordsetPtr history =
        CurrentDb().OpenRecordset("Select 用户, 操作, 说明 From tblHistory Where 表 Is Null Order By ID");
    QStringList seen;
    for (history->MoveFirst(); !history->Eof(); history->MoveNext())
        seen << history->Fields("用户").toString() + "|" + history->Fields("操作").toString() + "|"
                + history->Fields("说明").toString();
    history->Close();
    const QString host = "工作站 " + QSysInfo::machineHostName();
    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen[0], "Admin|登录失败|" + host + ":用户名“Admin”");
    QCOMPARE(seen[1], "Admin|登录|" + host);
    QVERIFY2(seen[2].startsWith("Admin|备份数据库|" + host + ":每日自动备份到"), qPrintable(seen[2]));
    QVERIFY2(seen[3].startsWith("Admin|备份数据库|" + host + ":备份到“" + f.program.path("备份/by-hand")),
             qPrintable(seen[3]));
    delete frame.data();
}

PELLONAR_TEST(DatabaseCopiesTest)
#include "DatabaseCopiesTest.moc"
