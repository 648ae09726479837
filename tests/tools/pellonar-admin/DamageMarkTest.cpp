#include "TestMain.h"

#include "AdminRun.h"
#include "DataFixture.h"
#include "SmallDisk.h"
#include "engines/DbError.h"
#include "engines/SqliteEngine.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Whether a write through the session is refused as damage.
bool writeRefusedAsDamage(clsCurrentDb &db)
{
    try {
        db.Execute(QStringLiteral("Insert Into tblCity (City) Values ('某地')"));
        return false;
    } catch (const DbError &error) {
        return error.kind() == DbError::Kind::Damaged;
    }
}

}  // namespace

class DamageMarkTest : public QObject
{
    Q_OBJECT
private slots:
    // Damage one workstation meets stops the others: one still connected from before, one
    // connecting now, and pellonar-admin sql --write; check on the file restored sound lets
    // them write again.
    void damageMetByOneSessionStopsEveryWriter()
    {
        DataFixture f;
        const QString path = f.createDemo(QStringLiteral("Data.mdb"), 300);
        const QByteArray sound = fileBytes(path);
        clsCurrentDb other(std::make_unique<SqliteEngine>(300));
        other.Connect(path);
        QVERIFY2(other.IsConnected(), qPrintable(other.ConnectionError()));
        QVERIFY(!writeRefusedAsDamage(other));

        QVERIFY(damageCompanyTable(path));
        {
            clsCurrentDb meeting(std::make_unique<SqliteEngine>(300));
            meeting.Connect(path);  // checked in this run already: it opens
            QVERIFY2(meeting.IsConnected(), qPrintable(meeting.ConnectionError()));
            QVERIFY_THROWS_EXCEPTION(DbError, meeting.OpenRecordset(QStringLiteral("Select * From 基本情况表")));
        }
        QVERIFY(QFile::exists(path + QStringLiteral(".damaged")));
        QVERIFY(writeRefusedAsDamage(other));
        clsCurrentDb later(std::make_unique<SqliteEngine>(300));
        later.Connect(path);
        QVERIFY(!later.IsConnected());
        QVERIFY2(later.ConnectionError().contains(QStringLiteral("已有工作站发现损坏")),
                 qPrintable(later.ConnectionError()));
        const AdminRun written = runAdmin({QStringLiteral("sql"), QStringLiteral("--write"), path,
                                           QStringLiteral("Insert Into tblCity (City) Values ('某地')")});
        QCOMPARE(written.status, 1);
        QVERIFY2(written.err.contains(QStringLiteral("损坏")), qPrintable(written.err));

        // check on the damaged file keeps the mark; on the file restored sound it removes it.
        QCOMPARE(runAdmin({QStringLiteral("check"), path}).status, 1);
        QVERIFY(QFile::exists(path + QStringLiteral(".damaged")));
        QVERIFY(writeBytes(path, sound));
        const AdminRun check = runAdmin({QStringLiteral("check"), path});
        QVERIFY2(check.status == 0 && check.out.contains(QStringLiteral("已删除损坏标记")),
                 qPrintable(check.out + check.err));
        QVERIFY(!QFile::exists(path + QStringLiteral(".damaged")));
        clsCurrentDb again(std::make_unique<SqliteEngine>(300));
        again.Connect(path);
        QVERIFY2(again.IsConnected(), qPrintable(again.ConnectionError()));
        QVERIFY(!writeRefusedAsDamage(again));
    }

    // Restoring a sound backup, what the damage message asks for, is not itself refused as a
    // write to a damaged file: the mark goes with the content it stood for, the restore is
    // recorded and the workstations write again.
    void restoringASoundBackupLiftsTheMark()
    {
        DataFixture f;
        const QString path = f.createDemo(QStringLiteral("Data.mdb"), 30);
        const QString backup = f.path(QStringLiteral("备份"));
        QCOMPARE(runAdmin({QStringLiteral("backup"), path, backup}).status, 0);
        QVERIFY(damageCompanyTable(path));
        const QByteArray damaged = fileBytes(path);
        QCOMPARE(runAdmin({QStringLiteral("check"), path}).status, 1);
        QVERIFY(QFile::exists(path + QStringLiteral(".damaged")));

        const AdminRun restore = runAdmin({QStringLiteral("restore"), backup, path});
        QVERIFY2(restore.status == 0, qPrintable(restore.out + restore.err));
        QVERIFY(!QFile::exists(path + QStringLiteral(".damaged")));
        // The damaged file is kept as it was, and leaves no mark behind anywhere.
        const QStringList kept = QDir(f.folder()).entryList({QStringLiteral("Data.恢复前-*.mdb")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(fileBytes(f.path(kept.first())), damaged);
        QCOMPARE(QDir(f.folder()).entryList({QStringLiteral("*.damaged")}, QDir::Files | QDir::Hidden), QStringList());
        clsCurrentDb again(std::make_unique<SqliteEngine>(300));
        again.Connect(path);
        QVERIFY2(again.IsConnected(), qPrintable(again.ConnectionError()));
        QCOMPARE(
            again.OpenRecordset(QStringLiteral("Select * From tblHistory Where 操作 = '恢复数据库'"))->RecordCount(),
            1);
        QVERIFY(!writeRefusedAsDamage(again));
    }

    // A program's first connection checks the file even when today's check ran: a file
    // damaged since then is refused before anything is written to it.
    void firstConnectionOfARunChecksTheFile()
    {
        DataFixture f;
        const QString path = f.createDemo(QStringLiteral("Data.mdb"), 300);
        setLastQuickCheck(path, QDate::currentDate().toString(Qt::ISODate));
        QVERIFY(damageCompanyTable(path));
        const QByteArray damaged = fileBytes(path);
        const AdminRun run = runAdmin({QStringLiteral("sql"), QStringLiteral("--write"), path,
                                       QStringLiteral("Insert Into tblCity (City) Values ('某地')")});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(QStringLiteral("没有打开它")), qPrintable(run.err));
        QCOMPARE(fileBytes(path), damaged);
        QVERIFY(QFile::exists(path + QStringLiteral(".damaged")));
    }

    // sql without --write and check write nothing, and work on a file nobody may write.
    void sqlAndCheckOnlyRead()
    {
        DataFixture f;
        const QString path = f.createDemo(QStringLiteral("Data.mdb"), 20);
        setLastQuickCheck(path, QStringLiteral("2000-01-01"));  // today's check is due
        const QByteArray before = fileBytes(path);
        const AdminRun read =
            runAdmin({QStringLiteral("sql"), path, QStringLiteral("Select count(*) As n From 基本情况表")});
        QVERIFY2(read.status == 0 && read.out == QStringLiteral("n\n20\n"), qPrintable(read.out + read.err));
        QVERIFY2(runAdmin({QStringLiteral("check"), path}).status == 0, "check of a sound file");
        QCOMPARE(fileBytes(path), before);

        SmallDisk disk(QStringLiteral("4m"));
        if (disk.path(QStringLiteral("x")).isEmpty())
            QSKIP("a read-only file system cannot be mounted here (needs root rights)");
        const QString readOnly = disk.path(QStringLiteral("Data.mdb"));
        QVERIFY(QFile::copy(path, readOnly));
        QVERIFY(disk.makeReadOnly());
        const AdminRun there =
            runAdmin({QStringLiteral("sql"), readOnly, QStringLiteral("Select count(*) As n From 基本情况表")});
        QVERIFY2(there.status == 0 && there.out == QStringLiteral("n\n20\n"), qPrintable(there.out + there.err));
        const AdminRun checked = runAdmin({QStringLiteral("check"), readOnly});
        QVERIFY2(checked.status == 0 && checked.out.contains(QStringLiteral("数据库完好")),
                 qPrintable(checked.out + checked.err));
        const AdminRun write = runAdmin(
            {QStringLiteral("sql"), QStringLiteral("--write"), readOnly, QStringLiteral("Delete From tblCity")});
        QCOMPARE(write.status, 1);
        QVERIFY2(write.err.contains(QStringLiteral("只读")), qPrintable(write.err));
    }

    // upgrade on a disk without room for its copy says so, and says no copy was left.
    void upgradeOnAFullDiskSaysSo()
    {
        DataFixture f;
        const QString old = f.createDemo(QStringLiteral("Old.mdb"), 600);
        makeVersion1File(old);
        const qint64 size = QFileInfo(old).size();
        SmallDisk disk(QString::number(size + size / 2));
        if (disk.path(QStringLiteral("x")).isEmpty())
            QSKIP("a small file system cannot be mounted here (needs root rights)");
        const QString path = disk.path(QStringLiteral("Data.mdb"));
        QVERIFY(QFile::copy(old, path));
        const QByteArray before = fileBytes(path);
        const AdminRun run = runAdmin({QStringLiteral("upgrade"), path});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(QStringLiteral("磁盘已满")) && run.err.contains(QStringLiteral("没有留下副本"))
                     && !run.err.contains(QStringLiteral("可以删除")),
                 qPrintable(run.err));
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Data.mdb")});
    }
};

PELLONAR_TEST(DamageMarkTest)
#include "DamageMarkTest.moc"
