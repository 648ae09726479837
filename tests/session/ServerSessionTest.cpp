#include "TestMain.h"

#include "AdminCommands.h"
#include "DatabaseCopies.h"
#include "engines/DbError.h"
#include "Fixtures.h"
#include "Helpers.h"
#include "Login.h"
#include "engines/PgConnection.h"
#include "records/Recordset.h"
#include "ServerFixture.h"
#include "engines/ServerRoles.h"
#include "settings/Settings.h"
#include "SharedState.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"
#include "frmLogin.h"
#include "frmUser.h"
#include "mdiFrm.h"
#include "ProgramStart.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// A database on the test cluster made as `pellonar-admin create URI --admin NAME` makes it,
// with the program's settings file pointing at it.
struct ServerOffice {
    ProgramFixture program;
    ServerDatabase database;
    QString chief;

    ServerOffice()
    {
        database.admin().close();
        Admin::CreateDatabase(database.uri());
        chief = testUserName(QStringLiteral("张三"), database.uri());
        Admin::CreateServerAdministrator(database.uri(), chief, QStringLiteral("zs-pass"));
        WriteIniValue(QStringLiteral("DataBaseFilePath"), database.uri());
    }
    ~ServerOffice() { EndSession(); }
    QStringList messages() { return program.platform().messages(); }
    bool roleExists(const QString &user)
    {
        PgConnection c;
        c.open(database.uri());
        return c.exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), {database.role(user)}).rowCount()
            == 1;
    }
};

struct LoginWindow {
    std::unique_ptr<frmLogin> login = std::make_unique<frmLogin>();
    bool frameOpened = false;
    LoginWindow()
    {
        // The lambda keeps `this`, so a LoginWindow must stay where it was constructed. The flag
        // has to be set before the click in attempt() returns, because the cases read it straight
        // afterwards.
        QObject::connect(login.get(), &frmLogin::loggedIn, [this] { frameOpened = true; });
        login->show();
        QApplication::setActiveWindow(login.get());
        if (!QTest::qWaitForWindowActive(login.get()))
            qWarning("the login window did not become active");
    }
    // Finds the widgets by object name; renaming one in the window makes findChild return null,
    // and the case crashes instead of failing a check.
    void attempt(const QString &name, const QString &password)
    {
        login->findChild<UsrText *>("txtUser")->setText(name);
        login->findChild<UsrText *>("txtPws")->setText(password);
        QTest::mouseClick(login->findChild<QPushButton *>("IsBOK"), Qt::LeftButton);
    }
};

}  // namespace

// The program on a database server: the login connects as the user, and user
// administration keeps each user's role with the user's row.
class ServerSessionTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { PELLONAR_REQUIRE_SERVER(); }
    // Qt Test runs this after a failed case too, so a session left open by an early return does
    // not reach the next one.
    void cleanup() { EndSession(); }

    void loginConnectsAsTheUser()
    {
        ServerOffice office;
        LoginWindow window;
        QVERIFY(office.messages().isEmpty());  // no first administrator is asked for
        window.attempt(office.chief, QStringLiteral("wrong"));
        QCOMPARE(office.messages(), QStringList{"您输入的用户或密码不正确,请重新输入!\r\n还有9机会!"});
        QVERIFY(!window.frameOpened);
        window.attempt(office.chief.toUpper(), QStringLiteral("zs-pass"));
        QVERIFY(window.frameOpened);
        QCOMPARE(CurrentUserLevel, 1);
        // The server's database is backed up by the server: no daily copy, no menu for it.
        QCOMPARE(office.messages(), QStringList{"您输入的用户或密码不正确,请重新输入!\r\n还有9机会!"});
        QVERIFY(!DatabaseCopies::Allowed());
        QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("Select current_user as u"))->Fields("u").toString(),
                 office.database.role(office.chief));
        // No password of the user is kept in the table.
        QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("Select Password From tblUser"))->Fields(0).toString(),
                 QString());
    }

    // Between the login window closing and the frame showing no window is open, while the
    // frame's first statements wait on the server's socket with the windows painting: the
    // run goes on to the frame (it ended there, the application quitting with its last
    // window). A run that ends itself returns 0; here it is ended from outside once the
    // frame shows.
    void loginOnAServerGoesOnToTheFrame()
    {
        ServerOffice office;
        frmLogin *login = OpenLoginWindow();
        QTimer::singleShot(0, login, [&] {
            login->findChild<UsrText *>("txtUser")->setText(office.chief);
            login->findChild<UsrText *>("txtPws")->setText(QStringLiteral("zs-pass"));
            QTest::mouseClick(login->findChild<QPushButton *>("IsBOK"), Qt::LeftButton);
        });
        QTimer frameShown;
        QPointer<QWidget> frame;
        connect(&frameShown, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<mdiFrm *>(w) && w->isVisible()) {
                    frame = w;
                    QCoreApplication::exit(7);
                }
        });
        frameShown.start(20);
        QTimer::singleShot(60000, [] { QCoreApplication::exit(99); });
        QCOMPARE(QApplication::exec(), 7);
        QVERIFY(frame);
        delete frame;
    }

    void userAdministrationKeepsRolesWithRows()
    {
        ServerOffice office;
        {
            LoginWindow window;
            window.attempt(office.chief, QStringLiteral("zs-pass"));
            QVERIFY(window.frameOpened);
        }
        QPointer<frmUser> users = new frmUser;
        users->show();
        QApplication::setActiveWindow(users);
        QVERIFY(QTest::qWaitForWindowActive(users));
        auto add = [&](const QString &name, const QString &password, const QString &level) {
            users->findChild<UsrText *>("UsrUserName")->setText(name);
            users->findChild<QLineEdit *>("txtPws1(0)")->setText(password);
            users->findChild<QLineEdit *>("txtPws1(1)")->setText(password);
            users->findChild<QComboBox *>("ComUserLevel")->setEditText(level);
            QTest::mouseClick(users->findChild<QPushButton *>("IsBAddUser"), Qt::LeftButton);
        };
        const QString clerk = testUserName(QStringLiteral("李四"), office.database.uri());
        add(clerk, QStringLiteral("ls-pass"), QStringLiteral("普通用户"));
        QVERIFY2(office.messages().isEmpty(), qPrintable(office.messages().join('\n')));
        QVERIFY(office.roleExists(clerk));

        // The ordinary user reads, and the server refuses the user's writes, whatever tool.
        PgConnection asClerk;
        asClerk.open(office.database.uri(), {office.database.role(clerk), QStringLiteral("ls-pass")});
        QCOMPARE(asClerk.exec(QStringLiteral("SELECT count(*) FROM \"tblCity\"")).rowCount(), 1);
        try {
            asClerk.exec(QStringLiteral("INSERT INTO \"基本情况表\" (\"申请单位名称\") VALUES ('甲')"));
            QFAIL("the server let an ordinary user write");
        } catch (const DbError &error) {
            QCOMPARE(error.kind(), DbError::Kind::ReadOnly);
        }

        // psql, as the clerk: reading works, writing is refused by the server.
        const QString psql = qEnvironmentVariable("PELLONAR_PG_BIN", QStringLiteral("/usr/lib/postgresql/15/bin"))
            + QStringLiteral("/psql");
        auto runPsql = [&](const QString &statement, QString *errors) {
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("ls-pass"));
            environment.remove(QStringLiteral("PGPASSFILE"));
            process.setProcessEnvironment(environment);
            process.start(psql,
                          {QStringLiteral("-X"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                           QStringLiteral("-d"), office.database.uri(office.database.role(clerk)), QStringLiteral("-c"),
                           statement});
            if (!process.waitForFinished(30000))
                return -1;
            *errors = QString::fromUtf8(process.readAllStandardError());
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        };
        QString errors;
        QCOMPARE(runPsql(QStringLiteral("SELECT count(*) FROM \"基本情况表\""), &errors), 0);
        QCOMPARE(runPsql(QStringLiteral("UPDATE \"基本情况表\" SET \"联系人\" = '改'"), &errors), 1);
        QVERIFY2(errors.contains(QStringLiteral("permission denied")), qPrintable(errors));
        QCOMPARE(runPsql(QStringLiteral("DELETE FROM \"tblUser\""), &errors), 1);
        QVERIFY2(errors.contains(QStringLiteral("permission denied")), qPrintable(errors));

        // A role the server refuses leaves no row behind: both go in one transaction.
        add(QStringLiteral("pg_") + clerk, QStringLiteral("x-pass"), QStringLiteral("管理员"));
        QCOMPARE(office.messages().size(), 1);
        QCOMPARE(CurrentDb()
                     .OpenRecordset(QStringLiteral("Select * From tblUser Where UserName = ?"),
                                    {QStringLiteral("pg_") + clerk})
                     ->RecordCount(),
                 0);

        // Deleting the user drops the role.
        QTableView *grid = users->findChild<QTableView *>("dgUser");
        QAbstractItemModel *model = grid->model();
        int row = -1;
        for (int r = 0; r < model->rowCount(); ++r)
            for (int c = 0; c < model->columnCount(); ++c)
                if (model->index(r, c).data().toString() == clerk)
                    row = r;
        QVERIFY(row >= 0);
        grid->setCurrentIndex(model->index(row, 1));
        office.program.platform().messageAnswers = {AnswerOK};
        QTest::mouseClick(users->findChild<QPushButton *>("IsBDel"), Qt::LeftButton);
        QVERIFY(!office.roleExists(clerk));
        delete users.data();
    }
};

PELLONAR_TEST(ServerSessionTest)
#include "ServerSessionTest.moc"
