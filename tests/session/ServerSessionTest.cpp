#include "TestMain.h"

#include "AdminCommands.h"
#include "DbError.h"
#include "Fixtures.h"
#include "Helpers.h"
#include "Login.h"
#include "PgConnection.h"
#include "Recordset.h"
#include "ServerFixture.h"
#include "ServerRoles.h"
#include "Settings.h"
#include "SharedState.h"
#include "UsrText.h"
#include "clsCurrentDb.h"
#include "frmLogin.h"
#include "frmUser.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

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
        // Roles belong to the whole cluster: the names are this database's own.
        chief = QStringLiteral("张三") + database.name().right(6);
        Admin::CreateServerAdministrator(database.uri(), chief, QStringLiteral("zs-pass"));
        WriteIniValue(QStringLiteral("DataBaseFilePath"), database.uri());
    }
    ~ServerOffice()
    {
        EndSession();
        PgConnection cluster;
        cluster.open(database.uri());
        const PgResult roles = cluster.exec(
            QStringLiteral("SELECT rolname FROM pg_roles WHERE rolname LIKE '%' || $1"), {database.name().right(6)});
        for (int r = 0; r < roles.rowCount(); ++r)
            ServerRoles::dropUser(cluster, roles.value(r, 0).toString());
    }
    QStringList messages() { return program.platform().messages(); }
    bool roleExists(const QString &user)
    {
        PgConnection c;
        c.open(database.uri());
        return c.exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), {ServerRoles::roleName(user)})
                   .rowCount() == 1;
    }
};

struct LoginWindow {
    std::unique_ptr<frmLogin> login = std::make_unique<frmLogin>();
    bool frameOpened = false;
    LoginWindow()
    {
        QObject::connect(login.get(), &frmLogin::loggedIn, [this] { frameOpened = true; });
        login->show();
        QApplication::setActiveWindow(login.get());
        if (!QTest::qWaitForWindowActive(login.get()))
            qWarning("the login window did not become active");
    }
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
        QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("Select current_user as u"))->Fields("u").toString(),
                 ServerRoles::roleName(office.chief));
        // No password of the user is kept in the table.
        QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("Select Password From tblUser"))->Fields(0).toString(),
                 QString());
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
        const QString clerk = QStringLiteral("李四") + office.database.name().right(6);
        add(clerk, QStringLiteral("ls-pass"), QStringLiteral("普通用户"));
        QVERIFY2(office.messages().isEmpty(), qPrintable(office.messages().join('\n')));
        QVERIFY(office.roleExists(clerk));

        // The ordinary user reads, and the server refuses the user's writes, whatever tool.
        PgConnection asClerk;
        asClerk.open(office.database.uri(), {ServerRoles::roleName(clerk), QStringLiteral("ls-pass")});
        QCOMPARE(asClerk.exec(QStringLiteral("SELECT count(*) FROM \"tblCity\"")).rowCount(), 1);
        try {
            asClerk.exec(QStringLiteral("INSERT INTO \"基本情况表\" (\"申请单位名称\") VALUES ('甲')"));
            QFAIL("the server let an ordinary user write");
        } catch (const DbError &error) {
            QCOMPARE(error.kind(), DbError::Kind::ReadOnly);
        }

        // A role the server refuses leaves no row behind: both go in one transaction.
        add(QStringLiteral("pg_") + clerk, QStringLiteral("x-pass"), QStringLiteral("管理员"));
        QCOMPARE(office.messages().size(), 1);
        QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("Select * From tblUser Where UserName = ?"),
                                           {QStringLiteral("pg_") + clerk})->RecordCount(), 0);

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
