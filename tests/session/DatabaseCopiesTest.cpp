#include "TestMain.h"

#include "Companies.h"
#include "engines/SqliteEngine.h"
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
#include <QTest>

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
    int toldOfFailure()
    {
        return int(program.platform().messages().filter("今天的自动备份没有完成").size());
    }
};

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
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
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
            .entryList(QDir::Files | QDir::Hidden)
            .filter(QRegularExpression("^(?!\\.备份中\\.lock$)"));
    };
    QCOMPARE(begun().size(), 1);  // the copy under its temporary name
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

    const QString copy = f.program.path("备份/before-the-change.mdb");
    p.saveAnswers.push_back(copy);
    chooseFromMenu(frame, "mnu_SysTem", "mnu_Backup");
    QVERIFY(p.prompts.at(p.prompts.size() - 2).text.startsWith(f.program.path("备份/Data-")));
    QVERIFY2(p.messages().last().startsWith("数据库已备份到:\n" + copy), qPrintable(p.messages().last()));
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

PELLONAR_TEST(DatabaseCopiesTest)
#include "DatabaseCopiesTest.moc"
