#include "DataFixture.h"
#include "engines/DbError.h"
#include "engines/Engines.h"
#include "engines/PgConnection.h"
#include "engines/ServerLocation.h"
#include "engines/SqlWriter.h"
#include "records/Dialect.h"
#include "TestMain.h"

#include <QTest>

#include <functional>

namespace {

QString pg(const QString &access)
{
    return Dialect::translate(access, PostgresSqlWriter());
}

DbError::Kind kindOf(const std::function<void()> &action, QString *message = nullptr)
{
    try {
        action();
    } catch (const DbError &e) {
        if (message)
            *message = e.message();
        return e.kind();
    }
    return DbError::Kind(-1);
}

}  // namespace

// The Access dialect written for PostgreSQL, and the server's locations; no server needed.
class PostgresDialectTest : public QObject
{
    Q_OBJECT
private slots:
    void translatesEachForm_data()
    {
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("server");
        QTest::newRow("names in the schema's spelling")
            << "Select * from 基本情况表 Where currentsate = 1 and [stateerr]<>0"
            << "Select * from \"基本情况表\" Where \"CurrentSate\" = 1 and \"StateErr\" <> 0";
        QTest::newRow("unknown names kept as written")
            << "Select [申请单位名称] as 名称 From [基本情况表] as Q Order By Q.[ID]"
            << "Select \"申请单位名称\" as 名称 From \"基本情况表\" as Q Order By Q.\"ID\"";
        QTest::newRow("parameters numbered")
            << "Select * From tblUser Where UserName = ? And UserLevel = ?"
            << "Select * From \"tblUser\" Where \"UserName\" = $1 And \"UserLevel\" = $2";
        QTest::newRow("true and false") << "Select * From tblCity Where True or False"
                                        << "Select * From \"tblCity\" Where TRUE or FALSE";
        QTest::newRow("date and text literals")
            << "Select * From 专家表 Where 出生日期 >= #1/17/2006# And 姓名 like 'O''Brien%'"
            << "Select * From \"专家表\" Where \"出生日期\" >= '2006-01-17' And \"姓名\" like 'O''Brien%'";
        QTest::newRow("derived table given an alias")
            << "Select StateErr, count(*) From (Select StateErr From 基本情况表) Group By StateErr"
            << "Select \"StateErr\", count ( * ) AS \"count(*)\" From ( Select \"StateErr\" From \"基本情况表\" ) AS "
               "\"pellonar_derived1\" Group By \"StateErr\"";
        QTest::newRow("chain with parameters in text order")
            << "Select * From (Select * From 基本情况表 Where ID > ?) as QryTemp1 Where 申请单位名称 like ?"
            << "WITH \"pellonar_level0\" AS (Select * From \"基本情况表\" Where \"ID\" > $1) "
               "SELECT * FROM \"pellonar_level0\" AS QryTemp1 WHERE \"申请单位名称\" like $2";
    }
    void translatesEachForm()
    {
        QFETCH(QString, access);
        QFETCH(QString, server);
        QCOMPARE(pg(access), server);
    }

    void locationsAreTold()
    {
        QVERIFY(IsServerLocation(QStringLiteral("postgresql://server/pellonar")));
        QVERIFY(IsServerLocation(QStringLiteral("postgres:///pellonar?host=/run/postgresql")));
        QVERIFY(!IsServerLocation(QStringLiteral("/srv/share/Data.mdb")));
        QVERIFY(!IsServerLocation(QStringLiteral("postgresql.mdb")));
        QCOMPARE(ServerLocation::databaseName(QStringLiteral("postgresql:///pellonar?host=/run/postgresql")),
                 QStringLiteral("pellonar"));
    }

    void passwordsAndBadAddressesAreRefused_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("message");
        QTest::newRow("password in the address") << "postgresql://zhang:secret@server/pellonar"
                                                 << "不能写密码";
        QTest::newRow("password as option") << "postgresql://server/pellonar?password=secret"
                                            << "不能写密码";
        QTest::newRow("unknown option") << "postgresql://server/pellonar?colour=red"
                                        << "无法识别";
    }
    void passwordsAndBadAddressesAreRefused()
    {
        QFETCH(QString, uri);
        QFETCH(QString, message);
        QString told;
        QCOMPARE(kindOf([&] { ServerLocation::requireUsableUri(uri); }, &told), DbError::Kind::NotConnected);
        QVERIFY2(told.contains(message), qPrintable(told));
        QVERIFY2(!told.contains(QLatin1String("secret")), qPrintable(told));
    }

    void sqlstatesGiveTheProgramsMessages_data()
    {
        QTest::addColumn<QString>("sqlstate");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("lock") << "55P03" << int(DbError::Kind::Busy)
                              << "数据库正被其他工作站使用,等待 2.5 秒后仍未释放,操作没有完成。请稍后再试。";
        QTest::newRow("deadlock") << "40P01" << int(DbError::Kind::Busy)
                                  << "数据库正被其他工作站使用,两个工作站同时在等对方,操作没有完成。请稍后再试。";
        QTest::newRow("unique") << "23505" << int(DbError::Kind::Constraint) << "数据库拒绝了这些数据(detail)。";
        QTest::newRow("not null") << "23502" << int(DbError::Kind::Constraint) << "数据库拒绝了这些数据(detail)。";
        QTest::newRow("disk full") << "53100" << int(DbError::Kind::DiskFull) << "磁盘已满,数据没有保存。";
        QTest::newRow("read only") << "25006" << int(DbError::Kind::ReadOnly)
                                   << "数据库服务器现在只允许读取(只读的事务或备用服务器),数据没有保存。";
        QTest::newRow("connection")
            << "08006" << int(DbError::Kind::NotConnected)
            << "与数据库服务器的连接断开了,操作没有完成,输入的内容仍在窗口中。下一次操作时程序会重新连接。";
        QTest::newRow("shutdown")
            << "57P01" << int(DbError::Kind::NotConnected)
            << "与数据库服务器的连接断开了,操作没有完成,输入的内容仍在窗口中。下一次操作时程序会重新连接。";
        QTest::newRow("corrupted") << "XX001" << int(DbError::Kind::Damaged)
                                   << "数据库服务器报告数据已损坏(detail)。请通知数据库管理员。";
    }
    void sqlstatesGiveTheProgramsMessages()
    {
        QFETCH(QString, sqlstate);
        QFETCH(int, kind);
        QFETCH(QString, message);
        const DbError e = pgErrorFor(sqlstate, QStringLiteral("detail"), 2500);
        QCOMPARE(int(e.kind()), kind);
        QCOMPARE(e.message(), message);
    }
};

PELLONAR_TEST(PostgresDialectTest)
#include "PostgresDialectTest.moc"
