#include "TestMain.h"

#include "AdminRun.h"
#include "DemoDatabase.h"
#include "ServerFixture.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "engines/PgConnection.h"
#include "engines/PgEngine.h"
#include "engines/ServerRoles.h"
#include "records/History.h"
#include "records/Recordset.h"
#include "schema/Schema.h"
#include "records/clsCurrentDb.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A demo database on the test cluster with an administrator (level 2) and an ordinary user
// (level 3), each logging in as the program's login does.
struct Office {
    ServerDatabase server;
    PgConnection owner;
    QString clerk, reader;
    Office()
    {
        server.admin().close();
        Admin::CreateDemoDatabase(server.uri(), 12);
        owner.open(server.uri());
        clerk = testUserName(QStringLiteral("管理员"), server.uri());
        reader = testUserName(QStringLiteral("查看"), server.uri());
        for (const auto &[name, level] : {std::pair{clerk, 2}, std::pair{reader, 3}}) {
            ServerRoles::createUser(owner, name, level, QStringLiteral("pass"));
            owner.exec(QStringLiteral("INSERT INTO \"tblUser\" (\"UserName\", \"UserLevel\") VALUES ($1, $2)"),
                       {name, level});
        }
    }
    std::unique_ptr<clsCurrentDb> workstation(const QString &user)
    {
        auto engine = std::make_unique<PgEngine>(300);
        engine->setLogin(user, QStringLiteral("pass"));
        auto db = std::make_unique<clsCurrentDb>(std::move(engine));
        db->Connect(server.uri());
        return db;
    }
    QString mark()
    {
        const PgResult r =
            owner.exec(QStringLiteral("SELECT \"Value\" FROM \"tblSystem\" WHERE \"Name\" = 'DamageFound'"));
        return r.rowCount() ? r.value(0, 0).toString() : QString();
    }
    QString firstCompanyName()
    {
        return owner.exec(QStringLiteral("SELECT \"申请单位名称\" FROM \"基本情况表\" ORDER BY \"ID\" LIMIT 1"))
            .value(0, 0)
            .toString();
    }
};

// Renames the first company through a record set, as a window saves it.
void renameFirstCompany(clsCurrentDb &db, const QString &name)
{
    RecordsetPtr companies = db.OpenRecordset(QStringLiteral("Select * From 基本情况表 Order By ID"));
    companies->MoveFirst();
    companies->Collect(QStringLiteral("申请单位名称"), name);
    companies->Update();
}

}  // namespace

class ServerDamageMarkTest : public QObject
{
    Q_OBJECT
private slots:
    // Damage an ordinary user's workstation meets stops an administrator's workstation already
    // connected at its next save (nothing written, the damage named), a workstation connecting
    // now and pellonar-admin sql --write; check of the sound database removes the mark, and
    // the same workstation saves again.
    void damageMetByOneWorkstationStopsTheOthersNextWrite()
    {
        PELLONAR_REQUIRE_SERVER();
        Office office;
        const std::unique_ptr<clsCurrentDb> clerk = office.workstation(office.clerk);
        QVERIFY2(clerk->IsConnected(), qPrintable(clerk->ConnectionError()));
        renameFirstCompany(*clerk, QStringLiteral("改名前的公司"));
        const std::unique_ptr<clsCurrentDb> reader = office.workstation(office.reader);
        QVERIFY2(reader->IsConnected(), qPrintable(reader->ConnectionError()));

        reader->Engine().markDamaged(QStringLiteral("第 3 页校验不符"));
        // The mark tells what was found and, in the server's words, who found it.
        QCOMPARE(office.mark(), QStringLiteral("第 3 页校验不符;由用户“%1”报告").arg(office.reader.toLower()));
        try {
            renameFirstCompany(*clerk, QStringLiteral("损坏后写的公司"));
            QFAIL("a save went through while the damage mark stood");
        } catch (const DbError &error) {
            QCOMPARE(error.kind(), DbError::Kind::Damaged);
            QVERIFY2(error.message().contains(QStringLiteral("第 3 页校验不符"))
                         && error.message().contains(QStringLiteral("没有保存")),
                     qPrintable(error.message()));
        }
        QCOMPARE(office.firstCompanyName(), QStringLiteral("改名前的公司"));
        const qint64 history =
            office.owner.exec(QStringLiteral("SELECT count(*) FROM \"tblHistory\"")).value(0, 0).toLongLong();

        const std::unique_ptr<clsCurrentDb> later = office.workstation(office.clerk);
        QVERIFY(!later->IsConnected());
        QVERIFY2(later->ConnectionError().contains(QStringLiteral("第 3 页校验不符")),
                 qPrintable(later->ConnectionError()));
        const AdminRun written = runAdmin({QStringLiteral("sql"), QStringLiteral("--write"), office.server.uri(),
                                           QStringLiteral("Insert Into tblCity (City) Values ('某地')")});
        QCOMPARE(written.status, 1);
        QVERIFY2(written.err.contains(QStringLiteral("损坏")), qPrintable(written.err));
        QCOMPARE(office.owner.exec(QStringLiteral("SELECT count(*) FROM \"tblCity\" WHERE \"City\" = '某地'"))
                     .value(0, 0)
                     .toLongLong(),
                 qint64(0));
        QCOMPARE(office.owner.exec(QStringLiteral("SELECT count(*) FROM \"tblHistory\"")).value(0, 0).toLongLong(),
                 history);

        const AdminRun check = runAdmin({QStringLiteral("check"), office.server.uri()});
        QVERIFY2(check.status == 0 && check.out.contains(QStringLiteral("已删除损坏标记")),
                 qPrintable(check.out + check.err));
        QCOMPARE(office.mark(), QString());
        renameFirstCompany(*clerk, QStringLiteral("检查后的公司"));
        QCOMPARE(office.firstCompanyName(), QStringLiteral("检查后的公司"));
    }

    // Damage met inside a write's transaction leaves the mark once the write is rolled back,
    // by a user of any level.
    void damageMetInsideAWriteIsMarkedAfterItsRollback()
    {
        PELLONAR_REQUIRE_SERVER();
        Office office;
        const std::unique_ptr<clsCurrentDb> reader = office.workstation(office.reader);
        QVERIFY2(reader->IsConnected(), qPrintable(reader->ConnectionError()));
        {
            DbTransaction transaction(reader->Engine());
            reader->Engine().markDamaged(QStringLiteral("索引损坏"));
        }
        QVERIFY2(office.mark().startsWith(QStringLiteral("索引损坏;由用户")), qPrintable(office.mark()));
        const AdminRun upgrade = runAdmin({QStringLiteral("upgrade"), office.server.uri()});
        QCOMPARE(upgrade.status, 1);
        QVERIFY2(upgrade.err.contains(QStringLiteral("索引损坏")), qPrintable(upgrade.err));
    }

    // A backup of a marked database is made, and says that its record could not be written;
    // the database restored from it holds no mark (its tables were just read whole) and
    // records the restore.
    void aDumpOfAMarkedDatabaseRestoresWithoutTheMark()
    {
        PELLONAR_REQUIRE_SERVER();
        Office office;
        office.owner.exec(QStringLiteral("SELECT public.pellonar_mark_damaged('校验不符')"));
        QTemporaryDir folder;
        const QString dump = folder.filePath(QStringLiteral("backup.dump"));
        const AdminRun backup = runAdmin({QStringLiteral("backup"), office.server.uri(), dump});
        QVERIFY2(backup.status == 0 && backup.err.contains(QStringLiteral("没有写入数据库的操作记录"))
                     && backup.err.contains(QStringLiteral("校验不符")),
                 qPrintable(backup.out + backup.err));
        office.owner.close();  // a restore waits for every other session to end
        const AdminRun restore = runAdmin({QStringLiteral("restore"), dump, office.server.uri()});
        QVERIFY2(restore.status == 0, qPrintable(restore.out + restore.err));
        office.owner.open(office.server.uri());
        QCOMPARE(office.mark(), QString());
        QCOMPARE(office.owner.exec(QStringLiteral("SELECT \"操作\" FROM \"tblHistory\" ORDER BY \"ID\" DESC LIMIT 1"))
                     .value(0, 0)
                     .toString(),
                 QStringLiteral("恢复数据库"));
    }

    // A database of the current version made before the server's guards gets them from
    // upgrade, run by its owner without CREATEROLE.
    void upgradeBringsTheGuardsToADatabaseMadeBeforeThem()
    {
        PELLONAR_REQUIRE_SERVER();
        Office office;
        for (const char *guard : {"pellonar_refuse_writes_when_damaged() CASCADE", "pellonar_mark_damaged(text)",
                                  "pellonar_record_activity(text, text)"})
            office.owner.exec(QStringLiteral("DROP FUNCTION public.") + QLatin1String(guard));
        QVERIFY(ServerRoles::guardsMissing(office.owner));
        const AdminRun upgrade = runAdmin({QStringLiteral("upgrade"), office.server.uri()});
        QVERIFY2(upgrade.status == 0 && upgrade.out.contains(QStringLiteral("已为数据库补上服务器端的保护")),
                 qPrintable(upgrade.out + upgrade.err));
        QVERIFY(!ServerRoles::guardsMissing(office.owner));
        QVERIFY2(runAdmin({QStringLiteral("upgrade"), office.server.uri()}).out
                     == QStringLiteral("数据库已是第 %1 版,不需要升级。\n").arg(kCurrentSchemaVersion),
                 "a second upgrade has nothing to add");
        const std::unique_ptr<clsCurrentDb> reader = office.workstation(office.reader);
        QVERIFY2(reader->IsConnected(), qPrintable(reader->ConnectionError()));
        History::RecordEvent(reader->Engine(), QStringLiteral("打印"), QStringLiteral("名单"), QString());
        QCOMPARE(office.owner.exec(QStringLiteral("SELECT \"用户\" FROM \"tblHistory\" WHERE \"操作\" = '打印'"))
                     .value(0, 0)
                     .toString(),
                 office.reader);
    }
};

PELLONAR_TEST(ServerDamageMarkTest)
#include "ServerDamageMarkTest.moc"
