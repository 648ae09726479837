/*
 * Checks how the schema version stored in a database file decides what may be done with it:
 * opening it through clsCurrentDb, checking it with Admin::CheckDatabase and moving it forward
 * with Admin::UpgradeDatabase. A test builds a current file with DataFixture, turns it back to an
 * older version or puts duplicates or damage into it, runs the command, and judges by the return
 * value, the captured text and the file itself. Where a file must be left alone, its bytes are
 * read before the call and compared afterwards. The helpers write through SqliteEngine directly,
 * so they can also drop an index or change a version number.
 */
#include "TestMain.h"

#include "AdminCommands.h"
#include "engines/DbError.h"
#include "DataFixture.h"
#include "StatisticsFixture.h"
#include "records/Statistics.h"
#include "records/Recordset.h"
#include "engines/RowStore.h"
#include "engines/SchemaCheck.h"
#include "schema/Schema.h"
#include "engines/SqliteEngine.h"
#include "records/clsCurrentDb.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {
// Catches what a command prints. The streams hold pointers to the two strings, so the strings stay
// declared first: members are built in declaration order.
struct Output {
    QString out, err;
    QTextStream outStream{&out}, errStream{&err};
};

// The ID is left to the database. On an empty table users get 1, 2, 3 in the order of the calls,
// which the test of shared names counts on.
void addUser(const QString &path, const QString &name)
{
    SqliteEngine engine;
    engine.open(path);
    engine.execute(
        QStringLiteral("INSERT INTO \"tblUser\" (\"UserName\", \"Password\", \"UserLevel\") VALUES (?, 'x', 1)"),
        {name});
}

// Drops the index that keeps certificate numbers apart (as another tool may) and gives 甲厂
// (ID 1) and 丙厂 (ID 3) one number; 乙厂 and 丁厂 have none.
void giveTwoCompaniesOneNumber(const QString &path)
{
    SqliteEngine engine;
    engine.open(path);
    engine.execute("DROP INDEX \"基本情况表_编号\"", {});
    // 'AQ-1' and 'aq-1' differ in case alone and must count as one number. The two empty numbers
    // are equal as well, yet must not be reported as shared.
    for (const char *row : {"(1, '甲厂', 'AQ-1')", "(2, '乙厂', '')", "(3, '丙厂', 'aq-1')", "(4, '丁厂', '')"})
        engine.execute(QStringLiteral("INSERT INTO \"基本情况表\" (\"ID\", \"申请单位名称\", \"编号\") VALUES ") + row,
                       {});
}

// True when the message names both sharing companies and neither of the two without a number. It
// looks for plain substrings, so "ID 1" would also match "ID 12"; with IDs 1 to 4 that cannot
// happen.
bool namesTheSharingCompanies(const QString &err)
{
    return err.contains("ID 1") && err.contains("ID 3") && err.contains("丙厂") && !err.contains("ID 2")
        && !err.contains("ID 4");
}

// Lists the copies an upgrade leaves in the database's own folder: for Data.mdb, the names
// matching Data.mdb.v*. An empty list means that no copy was made.
QStringList copiesBeside(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".v*")}, QDir::Files);
}
}  // namespace

// Qt Test runs the private slots as tests, and the slot ending in _data supplies the rows for the
// test of the same name. Every test makes its own DataFixture, so none depends on a file another
// one changed.
class SchemaVersionTest : public QObject
{
    Q_OBJECT
private slots:
    void newFileHasTheCurrentVersion();
    void programOpensOnlyItsOwnVersion_data();
    void programOpensOnlyItsOwnVersion();
    void upgradeKeepsACopyAndMovesToTheCurrentVersion();
    void upgradeRefusesUsersSharingAName();
    void upgradeRefusesCompaniesSharingACertificateNumber();
    void upgradeGivesEachCompanyTheDayOfItsStage();
    void upgradeOfACurrentFileChangesNothing();
    void upgradeNeverWritesToADamagedFile();
};

// The version is read twice, from the engine and from the text of the check, so a new file must
// both carry the number and be reported with it.
void SchemaVersionTest::newFileHasTheCurrentVersion()
{
    DataFixture f;
    const QString path = f.createDatabase();
    SqliteEngine engine;
    engine.open(path);
    QCOMPARE(engine.schemaVersion(), kCurrentSchemaVersion);
    Output o;
    QCOMPARE(Admin::CheckDatabase(path, o.outStream, o.errStream), 0);
    QVERIFY2(o.out.contains(QStringLiteral("第 %1 版").arg(kCurrentSchemaVersion)), qPrintable(o.out));
}

void SchemaVersionTest::programOpensOnlyItsOwnVersion_data()
{
    QTest::addColumn<int>("storedVersion");  // -1: the file of the first installations
    QTest::addColumn<QString>("message");
    // An old file must point the user to the upgrade command, a newer one to a newer program. The
    // second row is counted from kCurrentSchemaVersion, so it stays one ahead when the schema
    // moves on.
    QTest::newRow("first version, no number") << -1 << "pellonar-admin upgrade";
    QTest::newRow("newer version") << kCurrentSchemaVersion + 1 << "请更新本程序";
}

void SchemaVersionTest::programOpensOnlyItsOwnVersion()
{
    QFETCH(int, storedVersion);
    QFETCH(QString, message);
    DataFixture f;
    const QString path = f.createDatabase();
    if (storedVersion < 0) {
        makeVersion1File(path);
    } else {
        // The engine lives in its own block, so it is gone before the bytes are read and before
        // clsCurrentDb tries the file.
        SqliteEngine engine;
        engine.open(path);
        engine.setSchemaVersion(storedVersion);
    }
    const QByteArray before = fileBytes(path);
    clsCurrentDb db(std::make_unique<SqliteEngine>());
    db.Connect(path);
    QVERIFY(!db.IsConnected());
    QVERIFY2(db.ConnectionError().contains(message), qPrintable(db.ConnectionError()));
    // Refusing must not touch the file: even a changed version number would show up here.
    QCOMPARE(fileBytes(path), before);
    Output o;
    QCOMPARE(Admin::CheckDatabase(path, o.outStream, o.errStream), 1);
    // The check still reads a file the program will not open, and tells its version. The row with
    // -1 stands for a file without a number, which is reported as version 1.
    QVERIFY2(o.out.contains(QStringLiteral("第 %1 版").arg(storedVersion < 0 ? 1 : storedVersion)), qPrintable(o.out));
}

void SchemaVersionTest::upgradeKeepsACopyAndMovesToTheCurrentVersion()
{
    DataFixture f;
    const QString path = f.createDatabase();
    // Added before the file is turned back, so that one user passes through the whole upgrade and
    // can be counted at the end.
    addUser(path, "admin");
    makeVersion1File(path);
    const QByteArray version1 = fileBytes(path);

    Output o;
    QCOMPARE(Admin::UpgradeDatabase(path, o.outStream, o.errStream), 0);
    QVERIFY2(o.err.isEmpty(), qPrintable(o.err));
    const QStringList copies = copiesBeside(path);
    QCOMPARE(copies.size(), 1);
    // The copy is named after the old version and then eight and six digits, as in
    // Data.mdb.v1-20260102-030405.
    QVERIFY2(QRegularExpression("^Data\\.mdb\\.v1-\\d{8}-\\d{6}$").match(copies[0]).hasMatch(), qPrintable(copies[0]));
    // The copy must equal the old file byte for byte, so it has to be taken before the upgrade
    // writes anything.
    QCOMPARE(fileBytes(f.path(copies[0])), version1);
    QVERIFY(o.out.contains(copies[0]));

    clsCurrentDb db(std::make_unique<SqliteEngine>());
    db.Connect(path);
    QVERIFY2(db.IsConnected(), qPrintable(db.ConnectionError()));
    QCOMPARE(db.Engine().schemaVersion(), kCurrentSchemaVersion);
    QCOMPARE(db.OpenRecordset("Select * From tblUser")->RecordCount(), 1);
    QVERIFY(MissingSchemaParts(db.Engine()).isEmpty());
    // The history arrives with its indexes, and records from now on.
    QCOMPARE(db.OpenRecordset("Select name From sqlite_master Where type = 'index' And tbl_name = 'tblHistory' "
                              "And name Not Like 'sqlite%'")
                 ->RecordCount(),
             4);
    QCOMPARE(db.OpenRecordset("Select * From tblHistory")->RecordCount(), 0);
    // The new rule holds from now on.
    try {
        // The file already has the user "admin". "ADMIN" differs in case alone, so the insert must
        // break the rule on names and come back as a Constraint error.
        db.Engine().execute("INSERT INTO \"tblUser\" (\"UserName\") VALUES ('ADMIN')", {});
        QFAIL("a second user of the same name was written");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Constraint);
    }
}

void SchemaVersionTest::upgradeRefusesUsersSharingAName()
{
    DataFixture f;
    const QString path = f.createDatabase();
    // Turned back to version 1 before the users are added, since a current file refuses the second
    // spelling of a name.
    makeVersion1File(path);
    addUser(path, "zhang");
    addUser(path, "li");
    addUser(path, "ZHANG");
    const QByteArray before = fileBytes(path);

    Output upgrade;
    QCOMPARE(Admin::UpgradeDatabase(path, upgrade.outStream, upgrade.errStream), 1);
    // zhang got ID 1, li ID 2 and ZHANG ID 3. The message must name the first and the last and
    // leave li out.
    QVERIFY2(upgrade.err.contains("ID 1") && upgrade.err.contains("ID 3") && !upgrade.err.contains("ID 2"),
             qPrintable(upgrade.err));
    QCOMPARE(fileBytes(path), before);
    // A refused upgrade leaves no copy either, so the duplicates must be found before one is kept.
    QVERIFY(copiesBeside(path).isEmpty());

    Output check;
    QCOMPARE(Admin::CheckDatabase(path, check.outStream, check.errStream), 1);
    QVERIFY(check.out.contains("第 1 版"));
    // The check names the users as they are spelled, so someone can tell the two apart and rename
    // one.
    QVERIFY2(check.err.contains("“ZHANG”") && check.err.contains("“zhang”"), qPrintable(check.err));
}

void SchemaVersionTest::upgradeRefusesCompaniesSharingACertificateNumber()
{
    // A file whose numbers no index kept apart (one of version 3, or one a tool changed).
    DataFixture f;
    const QString path = f.createDatabase();
    giveTwoCompaniesOneNumber(path);
    // Copied, as it stands: refused with the companies.
    Output copy;
    QCOMPARE(Admin::CopyDatabase(path, f.path("Copy.mdb"), copy.outStream, copy.errStream), 1);
    QVERIFY2(namesTheSharingCompanies(copy.err), qPrintable(copy.err));
    QVERIFY(!QFile::exists(f.path("Copy.mdb")));
    makeVersion5File(path);
    {
        SqliteEngine engine;
        engine.open(path);
        // Changes the stored number alone; the tables stay as makeVersion5File left them.
        engine.execute("PRAGMA user_version = 3", {});
    }
    const QByteArray before = fileBytes(path);
    Output upgrade;
    QCOMPARE(Admin::UpgradeDatabase(path, upgrade.outStream, upgrade.errStream), 1);
    QVERIFY2(namesTheSharingCompanies(upgrade.err), qPrintable(upgrade.err));
    QCOMPARE(fileBytes(path), before);

    // Mended, it is upgraded, and the index keeps them apart from then on.
    {
        SqliteEngine engine;
        engine.open(path);
        // ID 3 moves from 'aq-1' to 'AQ-3', which leaves 'AQ-1' to ID 1 alone and lets the same
        // upgrade succeed.
        engine.execute("UPDATE \"基本情况表\" SET \"编号\" = 'AQ-3' WHERE \"ID\" = 3", {});
    }
    Output again;
    QCOMPARE(Admin::UpgradeDatabase(path, again.outStream, again.errStream), 0);
    SqliteEngine engine;
    engine.open(path);
    // ID 2 had no number. Giving it the one ID 1 holds must now throw, which shows that the
    // upgrade put the dropped index back.
    QVERIFY_THROWS_EXCEPTION(DbError,
                             engine.execute("UPDATE \"基本情况表\" SET \"编号\" = 'AQ-1' WHERE \"ID\" = 2", {}));
}

// A file of version 5 with companies and their history: the upgrade fills each company's day
// at its stage from the history (none for a company registered before it began), and the
// figures are those the history gives.
void SchemaVersionTest::upgradeGivesEachCompanyTheDayOfItsStage()
{
    DataFixture f;
    const QString path = f.createDatabase();
    {
        clsCurrentDb db(std::make_unique<SqliteEngine>());
        // This connection belongs to the inner block, so it has ended when makeVersion5File works
        // on the file.
        db.Connect(path);
        AddStatisticsCompanies(db);
    }
    makeVersion5File(path);
    Output o;
    QCOMPARE(Admin::UpgradeDatabase(path, o.outStream, o.errStream), 0);
    QVERIFY2(o.err.isEmpty(), qPrintable(o.err));

    clsCurrentDb db(std::make_unique<SqliteEngine>());
    db.Connect(path);
    QVERIFY2(db.IsConnected(), qPrintable(db.ConnectionError()));
    RecordsetPtr rs = db.OpenRecordset("Select ID, StateSince From 基本情况表 Order By ID");
    QStringList days;
    // A company without a day gives an invalid date, whose text is empty; hence the "" in fourth
    // place.
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        days << rs->Fields("StateSince").toDate().toString(Qt::ISODate);
    // 戊公司's rectification notice moved it; 己公司's note did not.
    QCOMPARE(days, (QStringList{"2026-03-11", "2026-02-21", "2026-06-20", "", "2026-02-10", "2026-01-05"}));
    const Statistics::Figures figures =
        Statistics::Compute(db, QDate(2026, 1, 1), QDate(2026, 6, 30), kStatisticsToday);
    QCOMPARE(figures.overdueTotal, 3);
    QCOMPARE(figures.overdue.size(), 3);
    QCOMPARE(figures.overdue[0].name, QStringLiteral("丁公司"));
    QVERIFY(figures.overdue[0].estimated);
    QCOMPARE(figures.overdue[0].days, 211);
}

void SchemaVersionTest::upgradeOfACurrentFileChangesNothing()
{
    DataFixture f;
    const QString path = f.createDatabase();
    const QByteArray before = fileBytes(path);
    Output o;
    // Nothing to do counts as success: the return value is 0, with a message, the same bytes and
    // no copy.
    QCOMPARE(Admin::UpgradeDatabase(path, o.outStream, o.errStream), 0);
    QVERIFY(o.out.contains("不需要升级"));
    QCOMPARE(fileBytes(path), before);
    QVERIFY(copiesBeside(path).isEmpty());
}

void SchemaVersionTest::upgradeNeverWritesToADamagedFile()
{
    DataFixture f;
    const QString path = f.createDemo("Data.mdb", 300);
    // The order matters: the file is first made a version 1 file, which needs it readable, and
    // damaged afterwards.
    makeVersion1File(path);
    QVERIFY(damageCompanyTable(path));
    const QByteArray damaged = fileBytes(path);
    Output o;
    QCOMPARE(Admin::UpgradeDatabase(path, o.outStream, o.errStream), 1);
    QVERIFY2(o.err.contains("损坏"), qPrintable(o.err));
    QCOMPARE(fileBytes(path), damaged);
    // A copy of a damaged file would look like something to go back to, so none may be left.
    QVERIFY(copiesBeside(path).isEmpty());
}

// The Q_OBJECT class is declared in this source file, so the code moc generates for it is included
// here, after the class.
PELLONAR_TEST(SchemaVersionTest)
#include "SchemaVersionTest.moc"
