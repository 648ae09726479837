/*
 * Runs filter, find and sort texts against a small table of three rows in a new SQLite database.
 * Qt Test calls init before each data row and cleanup after it, so no case sees the record sets or
 * session of another. Well-formed texts are judged by the IDs that remain and their order,
 * malformed ones by the kind of error and by the current row staying where it was.
 */
#include "TestMain.h"

#include "DataFixture.h"
#include "engines/DbError.h"
#include "records/Recordset.h"
#include "engines/SqliteEngine.h"
#include "records/clsCurrentDb.h"

#include <sqlite3.h>

#include <QTest>

// Find, Filter and Sort texts, read by the dialect's tokenizer.
class CriterionTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup()
    {
        // The session goes first, while the fixture that made its database still exists.
        m_db.reset();
        m_files.reset();
    }
    void filtersByEachForm_data();
    void filtersByEachForm();
    void refusesMalformedCriteria_data();
    void refusesMalformedCriteria();
    void sortsByEachForm_data();
    void sortsByEachForm();

private:
    QStringList filtered(const QString &criterion);
    std::unique_ptr<DataFixture> m_files;
    std::unique_ptr<clsCurrentDb> m_db;
};

void CriterionTest::init()
{
    m_files = std::make_unique<DataFixture>();
    m_db = std::make_unique<clsCurrentDb>(std::make_unique<SqliteEngine>(2000));
    m_db->Connect(m_files->createDatabase());
    // The table is made directly on the SQLite handle. Its names and texts hold what could mislead
    // a reader of criteria: a blank and an equals sign inside column names, and "=" and "like"
    // inside a value.
    QCOMPARE(sqlite3_exec(
                 static_cast<SqliteEngine &>(m_db->Engine()).handle(),
                 "CREATE TABLE 样本 (ID INTEGER PRIMARY KEY, [名称 全称] TEXT, [a=b] TEXT, 数量 INTEGER, 日期 DATE);"
                 "INSERT INTO 样本 VALUES (1, 'a = b like c', '1', -5, '2006-01-17'),"
                 " (2, 'O''Neil', '2', 3, '2005-03-01'), (3, 'zz', '3', 3, NULL)",
                 nullptr, nullptr, nullptr),
             SQLITE_OK);
}

// The query orders by ID, so the expected lists rise. The loop starts without MoveFirst and so
// relies on SetFilter leaving the first matching row current.
QStringList CriterionTest::filtered(const QString &criterion)
{
    RecordsetPtr rs = m_db->OpenRecordset("Select * From 样本 Order By ID");
    rs->SetFilter(criterion);
    QStringList ids;
    for (; !rs->Eof(); rs->MoveNext())
        ids << rs->Fields("ID").toString();
    return ids;
}

void CriterionTest::filtersByEachForm_data()
{
    QTest::addColumn<QString>("criterion");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("operators inside the text") << "[名称 全称] = 'a = b like c'" << QStringList{"1"};
    // The pattern is in capitals and the stored name is O'Neil, so this also needs like to ignore
    // letter case.
    QTest::newRow("a name with a blank, unbracketed") << "名称 全称 like '%NEIL'" << QStringList{"2"};
    QTest::newRow("an operator inside the brackets") << "[a=b] <> '2'" << QStringList{"1", "3"};
    QTest::newRow("not like") << "[名称 全称] NOT LIKE '%b%'" << QStringList{"2", "3"};
    QTest::newRow("negative number") << "数量 = -5" << QStringList{"1"};
    QTest::newRow("number") << "数量 =3" << QStringList{"2", "3"};
    // The literal has slashes and no padding, yet must equal the stored 2006-01-17. Row 3 has no
    // date and stays out.
    QTest::newRow("date literal") << "日期 = #2006/1/17#" << QStringList{"1"};
    QTest::newRow("doubled apostrophe") << "[名称 全称] = 'o''neil'" << QStringList{"2"};
}

void CriterionTest::filtersByEachForm()
{
    QFETCH(QString, criterion);
    QFETCH(QStringList, ids);
    QCOMPARE(filtered(criterion), ids);
}

void CriterionTest::refusesMalformedCriteria_data()
{
    QTest::addColumn<QString>("criterion");
    // The text ends at the apostrophe after O, which leaves Neil%' as a remainder that cannot be
    // read.
    QTest::newRow("unpaired apostrophe") << "[名称 全称] like '%O'Neil%'";
    QTest::newRow("like without a text") << "[名称 全称] like 煤矿";
    QTest::newRow("no operator") << "[名称 全称]";
    QTest::newRow("no field") << "= 3";
    QTest::newRow("unknown field") << "没有这个字段 = 3";
    QTest::newRow("two values") << "数量 = 3 4";
    QTest::newRow("not a date") << "日期 = #2006-13-45#";
    QTest::newRow("word as value") << "数量 = abc";
}

void CriterionTest::refusesMalformedCriteria()
{
    QFETCH(QString, criterion);
    RecordsetPtr rs = m_db->OpenRecordset("Select * From 样本 Order By ID");
    // Moves to the second row, so the Bookmark check at the end can tell a Find that left the
    // current row alone from one that went back to the first.
    rs->MoveNext();
    try {
        rs->Find(criterion);
        QFAIL("a malformed criterion was read");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::BadQuery);
    }
    QCOMPARE(rs->Bookmark(), 2);
}

void CriterionTest::sortsByEachForm_data()
{
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QStringList>("ids");
    // Rows 2 and 3 both have 3 in 数量, so the second key decides between them, and row 1 with -5
    // comes last.
    QTest::newRow("descending, then ascending") << "数量 DESC, [ID] asc" << QStringList{"2", "3", "1"};
    QTest::newRow("a bracketed name with a blank") << "[名称 全称] DESC" << QStringList{"3", "2", "1"};
    // "a = b like c" comes before "O'Neil" only if letter case is ignored; by character code the
    // capital O would be first.
    QTest::newRow("an unbracketed name with a blank") << "名称 全称" << QStringList{"1", "2", "3"};
}

void CriterionTest::sortsByEachForm()
{
    QFETCH(QString, sort);
    QFETCH(QStringList, ids);
    RecordsetPtr rs = m_db->OpenRecordset("Select * From 样本");
    rs->SetSort(sort);
    rs->MoveFirst();
    QStringList order;
    for (; !rs->Eof(); rs->MoveNext())
        order << rs->Fields("ID").toString();
    QCOMPARE(order, ids);
}

PELLONAR_TEST(CriterionTest)
#include "CriterionTest.moc"
