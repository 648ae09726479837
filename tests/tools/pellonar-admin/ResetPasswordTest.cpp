/*
 * Runs the reset-password command of the admin program against a fresh database holding two users,
 * feeding the new password through standard input. Each data row gets its own database, so no
 * reset carries over to the next row. Successful runs are judged by the message and by the hash
 * read back through a new connection; failing runs by the exact error text and an unchanged
 * database file.
 */
#include "TestMain.h"

#include "AdminRun.h"

#include "DataFixture.h"
#include "settings/Passwords.h"
#include "records/Recordset.h"
#include "engines/SqliteEngine.h"
#include "records/clsCurrentDb.h"

#include <QTest>

namespace {
// Opens its own connection, so it sees what the finished command left in the database. The user
// must exist, since the first row is read without a check.
QString storedPassword(const QString &path, const QString &user)
{
    clsCurrentDb db(std::make_unique<SqliteEngine>());
    db.Connect(path);
    return db.OpenRecordset("Select Password From tblUser Where UserName = ?", {user})->Fields(0).toString();
}

// Both users start with the same password, so a reset that reaches the wrong row shows up as a
// lost "old-password".
QString databaseWithUsers(DataFixture &f)
{
    const QString path = f.createDatabase();
    clsCurrentDb db(std::make_unique<SqliteEngine>());
    db.Connect(path);
    RecordsetPtr users = db.OpenRecordset("Select * From tblUser");
    for (const char *name : {"admin", "张三"}) {
        users->AddNew();
        users->Collect("UserName", QString::fromUtf8(name));
        users->Collect("Password", Passwords::Hash("old-password"));
        users->Collect("UserLevel", 1);
        users->Collect("UserID", 1);
        users->Update();
    }
    return path;
}
}  // namespace

class ResetPasswordTest : public QObject
{
    Q_OBJECT
private slots:
    void newPasswordComesFromStandardInput_data();
    void newPasswordComesFromStandardInput();
    void nothingChangesWhenTheResetFails_data();
    void nothingChangesWhenTheResetFails();
};

void ResetPasswordTest::newPasswordComesFromStandardInput_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("storedName");
    QTest::newRow("one line") << "admin" << QByteArray("n3w Pass\n") << "n3w Pass"
                              << "admin";
    QTest::newRow("name in other letter case") << "ADMIN" << QByteArray("n3w\n") << "n3w"
                                               << "admin";
    // Only the first line counts, and its carriage return is not part of the password:
    // "n3w\r\nignored\n" gives "n3w".
    QTest::newRow("windows line break") << "admin" << QByteArray("n3w\r\nignored\n") << "n3w"
                                        << "admin";
    QTest::newRow("no line break at the end") << "admin" << QByteArray("n3w") << "n3w"
                                              << "admin";
    QTest::newRow("chinese name and password") << "张三" << QByteArray("安全标志 2006\n") << "安全标志 2006"
                                               << "张三";
}

void ResetPasswordTest::newPasswordComesFromStandardInput()
{
    QFETCH(QString, user);
    QFETCH(QByteArray, input);
    QFETCH(QString, password);
    QFETCH(QString, storedName);
    DataFixture f;
    const QString path = databaseWithUsers(f);
    const AdminRun run = runAdmin({"reset-password", path, user}, input);
    QCOMPARE(run.status, 0);
    // The message names the user as stored, not as typed: "ADMIN" is reported as "admin".
    QCOMPARE(run.out, QStringLiteral("已重设用户“%1”的密码。\n").arg(storedName));
    QCOMPARE(run.err, QString());
    const QString stored = storedPassword(path, storedName);
    // Checked apart from Matches, so the stored value must be a hash whatever Matches accepts.
    QVERIFY(Passwords::IsHash(stored));
    QVERIFY(Passwords::Matches(password, stored));
    QVERIFY(!Passwords::Matches("old-password", stored));
    // The other user keeps the old password.
    const QString other = storedName == "admin" ? QStringLiteral("张三") : QStringLiteral("admin");
    QVERIFY(Passwords::Matches("old-password", storedPassword(path, other)));
}

void ResetPasswordTest::nothingChangesWhenTheResetFails_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown user") << "nobody" << QByteArray("n3w\n") << "没有用户“nobody”,密码未改变。\n";
    // An empty line and no input at all are told apart, each with its own message.
    QTest::newRow("empty password") << "admin" << QByteArray("\n") << "密码不能为空,密码未改变。\n";
    QTest::newRow("no input") << "admin" << QByteArray() << "标准输入中没有新密码,密码未改变。\n";
}

void ResetPasswordTest::nothingChangesWhenTheResetFails()
{
    QFETCH(QString, user);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    DataFixture f;
    const QString path = databaseWithUsers(f);
    // Read after the setup's connection has gone out of scope, so the later comparison covers only
    // what the command did.
    const QByteArray before = fileBytes(path);
    const AdminRun run = runAdmin({"reset-password", path, user}, input);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, message);
    QCOMPARE(fileBytes(path), before);

    // The user name and password are usable here, which leaves the absent file as the cause of the
    // failure. This part ignores the row's data and repeats for each row.
    const AdminRun missing = runAdmin({"reset-password", f.path("none.mdb"), "admin"}, "n3w\n");
    QCOMPARE(missing.status, 1);
    QVERIFY2(missing.err.contains("找不到数据库文件"), qPrintable(missing.err));
}

PELLONAR_TEST(ResetPasswordTest)
#include "ResetPasswordTest.moc"
