/*
 * Checks how query text in the Access manner becomes text for SQLite, first as plain strings and
 * then by running it. The table-driven tests call Dialect::translate and Dialect::parseDate
 * without a database and compare exact output or the reason for a refusal. The later tests open
 * real databases and show that nested filter queries return the same rows as flat ones, can still
 * be written through, and ignore letter case in names and texts.
 */
#include "TestMain.h"

#include "engines/DbError.h"
#include "records/Dialect.h"
#include "DataFixture.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"
#include "engines/SqliteEngine.h"
#include "engines/SqlWriter.h"

#include <QTest>

class DialectTest : public QObject
{
    Q_OBJECT
private slots:
    void translatesEachForm_data();
    void translatesEachForm();
    void refusesMalformedText_data();
    void refusesMalformedText();
    void readsDateLiterals_data();
    void readsDateLiterals();
    void flattensFilterChainsIntoWithList();
    void examplesOfTheFilterChainReturnTheRightRows();
    void chainsOfAnyDepthRun();
    void textComparisonsIgnoreLetterCase();
};

// The comparison is exact, blanks included. Tokens are written out again with their own spacing,
// so "<>0" comes back as "<> 0" and "Count(*)" as "Count ( * )".
void DialectTest::translatesEachForm_data()
{
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("engine");
    QTest::newRow("brackets") << "Select * From [申诉、争议表]"
                              << "Select * From \"申诉、争议表\"";
    QTest::newRow("bracket with parentheses") << "Select [注册资金(万元)] from 基本情况表"
                                              << "Select \"注册资金(万元)\" from 基本情况表";
    QTest::newRow("date literal") << "Select * From t Where d = #2006-1-17#"
                                  << "Select * From t Where d = '2006-01-17'";
    QTest::newRow("between dates") << "SELECT * FROM T WHERE D BETWEEN #2006/1/17# AND #2006-12-31#"
                                   << "SELECT * FROM T WHERE D BETWEEN '2006-01-17' AND '2006-12-31'";
    // Neither the # nor the brackets may be read as a date or a name here, since they stand inside
    // a quoted text.
    QTest::newRow("doubled apostrophe stays inside") << "Select * From t Where a = 'O''Brien # [x]'"
                                                     << "Select * From t Where a = 'O''Brien # [x]'";
    // Double quotes mark a text here but a name in the output, so the text is quoted anew with
    // apostrophes and the one inside it is doubled.
    QTest::newRow("double-quoted text is text") << "Select * From t Where a = \"it's\""
                                                << "Select * From t Where a = 'it''s'";
    QTest::newRow("like and not like") << "Select * From t Where a like '%煤矿%' And b not like '%北京%'"
                                       << "Select * From t Where a like '%煤矿%' And b not like '%北京%'";
    QTest::newRow("not equal and numbers") << "Select * From t Where StateErr <>0 And CurrentSate =1.5"
                                           << "Select * From t Where StateErr <> 0 And CurrentSate = 1.5";
    QTest::newRow("parameter") << "Select * From tblUser Where UserName = ?"
                               << "Select * From tblUser Where UserName = ?";
    // The operator changes from & to ||, and the alias keeps the column name as it was written, so
    // callers can still ask for "a & b".
    QTest::newRow("concatenation") << "Select a & b From t"
                                   << "Select a || b AS \"a & b\" From t";
    // Only expressions in the outer select list get an alias, spelled as written down to the
    // blanks inside Max( [编号] ). The t.* stays bare, and so does the Count(*) of the subquery
    // after In.
    QTest::newRow("expressions named as written")
        << "Select Count(*), Max( [编号] ),t.*, 1 From t Where x In (Select Count(*) From u)"
        << "Select Count ( * ) AS \"Count(*)\", Max ( \"编号\" ) AS \"Max( [编号] )\", t.*, 1 AS \"1\" "
           "From t Where x In ( Select Count ( * ) From u )";
    QTest::newRow("alias and distinct kept") << "Select Distinct Count(*) as n, [a] From t"
                                             << "Select Distinct Count ( * ) as n, \"a\" From t";
    // The Sum(a) of the inner level gets no alias; only the outermost list is named.
    QTest::newRow("chain names the outer list") << "Select Count(*) From (Select Sum(a) From t) as Q"
                                                << "WITH \"pellonar_level0\" AS (Select Sum ( a ) From t) "
                                                   "SELECT Count ( * ) AS \"Count(*)\" FROM \"pellonar_level0\" AS Q";
    QTest::newRow("qualified name") << "Select t.[a] From t"
                                    << "Select t.\"a\" From t";
}

void DialectTest::translatesEachForm()
{
    QFETCH(QString, access);
    QFETCH(QString, engine);
    QCOMPARE(Dialect::translate(access, SqliteSqlWriter()), engine);
}

void DialectTest::refusesMalformedText_data()
{
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("reason");
    // The second apostrophe closes the text after %x, so the third one opens a text that never
    // ends.
    QTest::newRow("unclosed quote") << "Select * From t Where a like '%x'%'"
                                    << "引号没有配对";
    QTest::newRow("unclosed quote at end") << "Select * From t Where a = 'abc"
                                           << "引号没有配对";
    QTest::newRow("unclosed bracket") << "Select * From [基本情况表"
                                      << "方括号没有配对";
    QTest::newRow("bad date") << "Select * From t Where d = #2006-13-45#"
                              << "不是有效的日期";
    QTest::newRow("half a date") << "Select * From t Where d = #2006-1#"
                                 << "不是有效的日期";
    QTest::newRow("unclosed date") << "Select * From t Where d = #2006-1-17"
                                   << "没有以 # 结束";
    QTest::newRow("unbalanced parentheses") << "Select * From (Select * From t"
                                            << "括号没有配对";
    QTest::newRow("stray character") << "Select * From t Where a = 1 ` 2"
                                     << "无法识别的字符";
}

void DialectTest::refusesMalformedText()
{
    QFETCH(QString, access);
    QFETCH(QString, reason);
    try {
        Dialect::translate(access, SqliteSqlWriter());
        QFAIL("malformed text was translated");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::BadQuery);
        // The expected reason is only a part of the message, so the whole message is printed when
        // it does not match.
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
}

void DialectTest::readsDateLiterals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("short") << "2006-1-17" << QDate(2006, 1, 17);
    QTest::newRow("slashes") << "2006/1/17" << QDate(2006, 1, 17);
    QTest::newRow("padded") << "2006-01-17" << QDate(2006, 1, 17);
    QTest::newRow("month first") << "1/17/2006" << QDate(2006, 1, 17);
    // Both separators must be the same. A text that cannot be read gives a null QDate, which
    // compares equal to the QDate() in the table.
    QTest::newRow("mixed separators") << "2006-1/17" << QDate();
    QTest::newRow("no such day") << "2006-2-30" << QDate();
    QTest::newRow("words") << "yesterday" << QDate();
}

void DialectTest::readsDateLiterals()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(Dialect::parseDate(text), date);
}

void DialectTest::flattensFilterChainsIntoWithList()
{
    // The innermost select becomes level 0, each further one reads from the level before it, and
    // the outermost stays as the main select. Both levels can keep the alias QryTemp1, because
    // each alias counts only inside its own select.
    const QString sql =
        Dialect::translate("Select * From (Select * From (SELECT * FROM 基本情况表) as QryTemp1 Where [a] like '%x%') "
                           "as QryTemp1 Where [b] = 5",
                           SqliteSqlWriter());
    QCOMPARE(
        sql,
        QStringLiteral("WITH \"pellonar_level0\" AS (SELECT * FROM 基本情况表), "
                       "\"pellonar_level1\" AS (SELECT * FROM \"pellonar_level0\" AS QryTemp1 WHERE \"a\" like '%x%') "
                       "SELECT * FROM \"pellonar_level1\" AS QryTemp1 WHERE \"b\" = 5"));
}

void DialectTest::examplesOfTheFilterChainReturnTheRightRows()
{
    DataFixture fixture;
    clsCurrentDb db(std::make_unique<SqliteEngine>());
    db.Connect(fixture.createDemo("demo.mdb", 400));
    QVERIFY(db.IsConnected());

    const QString first = "Select * From (SELECT * FROM 基本情况表) as QryTemp2008030514070939 "
                          "Where [申请单位名称] like '%煤矿%'";
    // The inner level is in capitals and the outer one is not, so the names have to be recognised
    // in either spelling within one text.
    const QString second = "Select * From (SELECT * FROM (SELECT * FROM 基本情况表) AS QRYTEMP2008030514070939 "
                           "WHERE [申请单位名称] LIKE '%煤矿%') as QryTemp2008030514080939 "
                           "Where [注册地址] not like '%北京%'";
    // The same conditions without nesting give the row counts that the chains must reach.
    const int flatFirst = db.OpenRecordset("Select * From 基本情况表 Where 申请单位名称 like '%煤矿%'")->RecordCount();
    const int flatSecond = db.OpenRecordset("Select * From 基本情况表 Where 申请单位名称 like '%煤矿%' "
                                            "And 注册地址 not like '%北京%'")
                               ->RecordCount();
    // Makes sure the demo data can tell the cases apart: the second condition removes some rows
    // and leaves others. With equal or zero counts, a chain that lost a filter could pass.
    QVERIFY(flatFirst > flatSecond);
    QVERIFY(flatSecond > 0);

    QCOMPARE(db.OpenRecordset(first)->RecordCount(), flatFirst);
    QCOMPARE(db.OpenRecordset(first.toUpper())->RecordCount(), flatFirst);
    const RecordsetPtr rs = db.OpenRecordset(second);
    QCOMPARE(rs->RecordCount(), flatSecond);
    QCOMPARE(db.OpenRecordset(second.toUpper())->RecordCount(), flatSecond);
    // The rows keep their columns, kinds and base table, so they can still be written.
    QCOMPARE(rs->FieldName(0), QStringLiteral("ID"));
    QCOMPARE(rs->Fields(QStringLiteral("营业执照注册日期")).typeId(), QMetaType::QDate);
    // Writes through the record set of the two-level chain, then looks in the base table itself,
    // where exactly one row must have the new note.
    rs->Collect(QStringLiteral("ErrNote"), QStringLiteral("经过两层筛选后修改"));
    rs->Update();
    QCOMPARE(db.OpenRecordset("Select * From 基本情况表 Where ErrNote = '经过两层筛选后修改'")->RecordCount(), 1);
}

void DialectTest::chainsOfAnyDepthRun()
{
    DataFixture fixture;
    clsCurrentDb db(std::make_unique<SqliteEngine>());
    db.Connect(fixture.createDemo("demo.mdb", 300));
    QString query = "Select * From 基本情况表";
    // Each round wraps the query once more and leaves out one more ID, so 40 levels remove the
    // rows 1 to 40 and 260 of the 300 remain. A lost level would show as a row too many.
    for (int depth = 1; depth <= 40; ++depth) {
        query = "Select * From (" + query + ") as QryTemp2008030514070939 Where [ID] <> " + QString::number(depth);
        // Every second round turns the whole text so far into capitals, including the levels
        // already inside it.
        if (depth % 2 == 0)
            query = query.toUpper();
    }
    QCOMPARE(db.OpenRecordset(query)->RecordCount(), 300 - 40);
}

void DialectTest::textComparisonsIgnoreLetterCase()
{
    DataFixture fixture;
    clsCurrentDb db(std::make_unique<SqliteEngine>());
    db.Connect(fixture.createDatabase());
    RecordsetPtr users = db.OpenRecordset("Select * From tblUser");
    users->AddNew();
    users->Collect("UserName", "Admin");
    users->Update();
    QCOMPARE(db.OpenRecordset("Select * From tblUser Where UserName = 'ADMIN'")->RecordCount(), 1);
    QCOMPARE(
        db.OpenRecordset("Select * From (Select * From tblUser) as Q Where [UserName] like '%dmi%'")->RecordCount(), 1);
    // Table and column names are in capitals and the value in small letters, so both kinds of
    // comparison are tried through a chain.
    QCOMPARE(db.OpenRecordset("SELECT * FROM (SELECT * FROM TBLUSER) AS Q WHERE [USERNAME] = 'admin'")->RecordCount(),
             1);
}

PELLONAR_TEST(DialectTest)
#include "DialectTest.moc"
