/*
 * Calls the functions behind pellonar-admin in process, without starting the program, and checks
 * the status they return, the bytes they print and the errors they tell. Each test that touches a
 * file makes its own folder and database through DataFixture, hands the command a path and
 * collects what it writes in an Output. Where a test has to put something into the file first, it
 * does so over a connection in an inner block, so that connection is closed before the command
 * opens the same path.
 */
#include "TestMain.h"

#include "AdminCommands.h"
#include "engines/DbError.h"
#include "DataFixture.h"
#include "records/Recordset.h"
#include "engines/SchemaCheck.h"
#include "schema/Schema.h"
#include "engines/SqliteEngine.h"
#include "records/clsCurrentDb.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QTest>

#include <sqlite3.h>

namespace {
// Stands in for the program's standard streams. The byte array and the strings are declared before
// the device and streams that point at them, so they are built first and destroyed last; keep that
// order. The buffer must be open for writing before a command gets it, hence the constructor.
struct Output {
    Output() { rows.open(QIODevice::WriteOnly); }
    QByteArray bytes;
    QBuffer rows{&bytes};  // what sql prints
    QString out, err;
    QTextStream outStream{&out}, errStream{&err};
};

// A missing data file means a broken setup, so it ends the whole run. QFAIL would not do here: it
// returns without a value, which a function returning bytes cannot.
QByteArray dataFile(const QString &name)
{
    QFile file(QStringLiteral(PELLONAR_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    return file.readAll();
}
}  // namespace

class AdminTest : public QObject
{
    Q_OBJECT
private slots:
    void valuesAreEscaped_data();
    void valuesAreEscaped();
    void sqlPrintsHeaderAndRows();
    void sqlPrintsAwkwardValuesAsBefore();
    void sqlReportsAFailingQuery();
    void createRefusesAnExistingFile();
    void createdDatabaseHoldsThePlaceList();
    void demoSpreadsCompaniesOverEveryState();
    void checkFindsMissingParts();
};

// A row of output has to stay on one line with its fields split by tabs, so the characters that
// would break this are printed as escapes. A null prints as nothing.
void AdminTest::valuesAreEscaped_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("printed");
    QTest::newRow("null") << QVariant() << "";
    QTest::newRow("date") << QVariant(QDate(2006, 1, 7)) << "2006-01-07";
    QTest::newRow("integer") << QVariant(qint64(32768)) << "32768";
    QTest::newRow("tab") << QVariant("a\tb") << "a\\tb";
    // The pair \r\n becomes one \n escape, the same as a bare line feed, so the two cannot be told
    // apart in the output.
    QTest::newRow("windows line break") << QVariant("a\r\nb") << "a\\nb";
    QTest::newRow("line break") << QVariant("a\nb") << "a\\nb";
    QTest::newRow("backslash") << QVariant("C:\\Temp\\") << "C:\\\\Temp\\\\";
    // The value is two characters, a backslash and an n. Doubling the backslash keeps it apart
    // from a real line break, which prints as \n.
    QTest::newRow("backslash before n") << QVariant("\\n") << "\\\\n";
}

void AdminTest::valuesAreEscaped()
{
    QFETCH(QVariant, value);
    QFETCH(QString, printed);
    QCOMPARE(Admin::FormatValue(value), printed);
}

void AdminTest::sqlPrintsHeaderAndRows()
{
    DataFixture f;
    const QString path = f.createDatabase();
    {
        // This block ends the connection, so both rows are in the file before RunSql opens it.
        clsCurrentDb db(std::make_unique<SqliteEngine>());
        db.Connect(path);
        RecordsetPtr rs = db.OpenRecordset("Select * From 基本情况表");
        // This company sets neither CurrentSate nor StateErr. The query below finds it by both
        // being 0, so the test also relies on those defaults.
        rs->AddNew();
        rs->Collect("申请单位名称", "甲\t公司");
        rs->Collect("营业执照注册日期", QDate(2006, 1, 17));
        rs->Update();
        rs->AddNew();
        rs->Collect("申请单位名称", "乙公司");
        // A StateErr of 2 keeps this company out of the query's StateErr =0, which is why one row
        // is expected and not two.
        rs->Collect("StateErr", 2);
        rs->Update();
    }
    Output o;
    QCOMPARE(Admin::RunSql(path,
                           "Select ID, 申请单位名称, 营业执照注册日期, ErrNote From [基本情况表] "
                           "Where CurrentSate =0 And StateErr =0",
                           o.rows, o.errStream),
             0);
    // The tab inside the name comes out as an escape, and the unset ErrNote leaves nothing between
    // the last tab and the line end.
    QCOMPARE(QString::fromUtf8(o.bytes),
             QStringLiteral("ID\t申请单位名称\t营业执照注册日期\tErrNote\n1\t甲\\t公司\t2006-01-17\t\n"));
    QVERIFY(o.err.isEmpty());
}

// The printing of every kind of awkward stored value (line breaks of every kind, tabs,
// backslashes, NUL, malformed UTF-8, a leading U+FEFF, dates in and out of form, flags,
// numbers at their limits, blobs), compared byte for byte with what was printed before rows
// were streamed (data/sql-awkward.*).
void AdminTest::sqlPrintsAwkwardValuesAsBefore()
{
    DataFixture f;
    const QString path = f.createDatabase();
    {
        SqliteEngine engine;
        engine.open(path);
        char *message = nullptr;
        // sqlite3_exec runs all statements of the script and bypasses the engine's own binding of
        // values, so malformed ones can be stored. It takes a C string: a raw NUL byte in the
        // script would cut it off there.
        QCOMPARE(sqlite3_exec(engine.handle(), dataFile("sql-awkward.sql").constData(), nullptr, nullptr, &message),
                 SQLITE_OK);
    }
    // One query stands on each line. Empty lines are skipped without being counted, so the second
    // query that is not empty belongs to sql-awkward.2.expected whatever blank lines surround it.
    const QList<QByteArray> queries = dataFile("sql-awkward.queries").split('\n');
    int compared = 0;
    for (const QByteArray &query : queries) {
        if (query.isEmpty())
            continue;
        ++compared;
        Output o;
        QCOMPARE(Admin::RunSql(path, QString::fromUtf8(query), o.rows, o.errStream), 0);
        QVERIFY2(o.err.isEmpty(), qPrintable(o.err));
        const QByteArray expected = dataFile(QStringLiteral("sql-awkward.%1.expected").arg(compared));
        if (o.bytes != expected) {
            // The lines are compared in hex to make a failure show the exact bytes. Past the end
            // of the shorter list value(i) is empty, so a surplus line fails here too, unless it
            // is itself empty; the whole comparison below catches that.
            const QList<QByteArray> got = o.bytes.split('\n'), want = expected.split('\n');
            for (qsizetype i = 0; i < std::max(got.size(), want.size()); ++i)
                QCOMPARE(got.value(i).toHex(' '), want.value(i).toHex(' '));
        }
        QCOMPARE(o.bytes, expected);
    }
    // Without this count the test would pass on a queries file that was empty or had lost some of
    // its lines.
    QCOMPARE(compared, 4);
}

void AdminTest::sqlReportsAFailingQuery()
{
    DataFixture f;
    const QString path = f.createDatabase();
    // An unknown table, a string that is not closed and an unknown column. Each must fail before
    // anything is printed, the header row included.
    for (const QString &query : {QString("Select * From 没有这张表"), QString("Select * From t Where a = 'x"),
                                 QString("Select 没有这个字段 From tblUser")}) {
        Output o;
        QCOMPARE(Admin::RunSql(path, query, o.rows, o.errStream), 1);
        QVERIFY(o.bytes.isEmpty());
        QVERIFY2(o.err.contains("查询语句有误"), qPrintable(o.err));
    }
    // A path without a file gets a message of its own, not the one for a bad query.
    Output missing;
    QCOMPARE(Admin::RunSql(f.path("none.mdb"), "Select * From tblUser", missing.rows, missing.errStream), 1);
    QVERIFY(missing.err.contains("找不到数据库文件"));
}

void AdminTest::createRefusesAnExistingFile()
{
    DataFixture f;
    QFile file(f.path("Data.mdb"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    try {
        Admin::CreateDatabase(f.path("Data.mdb"));
        QFAIL("an existing file was overwritten");
    } catch (const DbError &error) {
        QVERIFY(error.message().contains("已经存在"));
    }
    // The refusal alone is not enough: a file truncated before the error was thrown would pass the
    // check above, so the contents are compared as well.
    QCOMPARE(fileBytes(f.path("Data.mdb")), QByteArray("keep me"));
}

void AdminTest::createdDatabaseHoldsThePlaceList()
{
    const QStringList cities = CityRows();
    // The spot checks below show the order: a province's own row comes first, then its cities with
    // the province's name in front, as 河北省 at 2 and 河北省石家庄市 at 3.
    QCOMPARE(cities.size(), 34 + 333);
    QCOMPARE(cities.first(), QStringLiteral("北京市"));
    QCOMPARE(cities[2], QStringLiteral("河北省"));
    QCOMPARE(cities[3], QStringLiteral("河北省石家庄市"));
    QCOMPARE(cities.last(), QStringLiteral("澳门特别行政区"));
    QVERIFY(cities.contains("新疆维吾尔自治区阿勒泰地区"));

    DataFixture f;
    clsCurrentDb db(std::make_unique<SqliteEngine>());
    db.Connect(f.createDatabase());
    const RecordsetPtr rs = db.OpenRecordset("Select * from tblCity");
    QCOMPARE(rs->RecordCount(), cities.size());
    QCOMPARE(rs->Fields(1).toString(), QStringLiteral("北京市"));
    QCOMPARE(db.OpenRecordset("Select * From tblUser")->RecordCount(), 0);
    // Every table and column of the schema is there, with the workflow defaults.
    QVERIFY(MissingSchemaParts(db.Engine()).isEmpty());
    // These fix the position of columns, not just their presence: code that reads fields by
    // number, as Fields(1) above, depends on the order.
    QCOMPARE(SchemaTables().value("基本情况表").value(0), QStringLiteral("ID"));
    QCOMPARE(SchemaTables().value("基本情况表").value(2), QStringLiteral("申请单位名称"));
    QCOMPARE(SchemaTables().value("申诉、争议表").value(1), QStringLiteral("争议单位名称"));
    QCOMPARE(SchemaTables().value("专家表").value(1), QStringLiteral("姓名"));
    QCOMPARE(SchemaTables().value("安全标志办理通知签批表").size(), 3 + 8 * 7);
}

void AdminTest::demoSpreadsCompaniesOverEveryState()
{
    DataFixture f;
    clsCurrentDb db(std::make_unique<SqliteEngine>());
    db.Connect(f.createDemo("demo.mdb", 200));
    QCOMPARE(db.OpenRecordset("Select * From 基本情况表")->RecordCount(), 200);
    // Departments count from 1 but CurrentSate from 0, so department 1 is looked for as
    // CurrentSate 0 and department 4 as 3.
    for (int department = 1; department <= 4; ++department)
        QVERIFY(db.OpenRecordset(
                      QString("Select * From 基本情况表 Where CurrentSate =%1 And StateErr =0").arg(department - 1))
                    ->RecordCount()
                > 0);
    QVERIFY(db.OpenRecordset("Select * From 基本情况表 Where StateErr <>0")->RecordCount() > 0);
    // Both counts being equal means that each company at CurrentSate 3 without an error has a 编号
    // containing AQ. The loop above has shown that there are such companies, so this does not
    // compare 0 with 0.
    QCOMPARE(db.OpenRecordset("Select * From 基本情况表 Where CurrentSate =3 And StateErr =0 And 编号 like '%AQ%'")
                 ->RecordCount(),
             db.OpenRecordset("Select * From 基本情况表 Where CurrentSate =3 And StateErr =0")->RecordCount());
    // 200 distinct names among 200 companies: no two share one.
    QCOMPARE(
        db.OpenRecordset("Select Count(*) From (Select Distinct 申请单位名称 From 基本情况表) as Q")->Fields(0).toInt(),
        200);
    QVERIFY(db.OpenRecordset("Select * From [申诉、争议表]")->RecordCount() > 0);
    QVERIFY(db.OpenRecordset("Select * From 专家表")->RecordCount() > 0);
    QVERIFY(db.OpenRecordset("Select * From 安全标志办理通知签批表")->RecordCount() > 0);
}

void AdminTest::checkFindsMissingParts()
{
    DataFixture f;
    Output good;
    QCOMPARE(Admin::CheckDatabase(f.createDatabase(), good.outStream, good.errStream), 0);
    QVERIFY(good.out.contains("完好"));
    {
        // The table is dropped behind the command's back, on a connection that is closed again
        // before the second check.
        SqliteEngine engine;
        engine.open(f.path("Data.mdb"));
        engine.execute("DROP TABLE \"tblAttaachment\"", {});
    }
    Output bad;
    QCOMPARE(Admin::CheckDatabase(f.path("Data.mdb"), bad.outStream, bad.errStream), 1);
    QVERIFY(bad.err.contains("表 tblAttaachment"));

    // Damage that stops the check is told as such, not with the advice to run the check.
    const QString damaged = f.createDatabase(QStringLiteral("Damaged.mdb"));
    QVERIFY(damageCompanyTable(damaged));
    Output broken;
    QCOMPARE(Admin::CheckDatabase(damaged, broken.outStream, broken.errStream), 1);
    QVERIFY2(broken.err.contains("已损坏") && broken.err.contains("restore")
                 && !broken.err.contains("pellonar-admin check"),
             qPrintable(broken.err));
}

// Registration happens in a static object's constructor, so the class is in testRegistry() before
// main looks for the name on the command line.
PELLONAR_TEST(AdminTest)
#include "AdminTest.moc"
