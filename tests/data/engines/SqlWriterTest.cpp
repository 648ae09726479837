/*
 * Checks the text of the SQL that the SQLite writer builds, then the effect of inserts, updates,
 * deletes and transactions on a database. The text tests compare strings and need no database. The
 * others each create their own database through DataFixture, connect a clsCurrentDb running on a
 * SqliteEngine, and read the outcome back with a newly opened recordset. No state passes from one
 * test to the next.
 */
#include "TestMain.h"

#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "records/Dialect.h"
#include "DataFixture.h"
#include "records/Recordset.h"
#include "engines/SqlWriter.h"
#include "engines/SqliteEngine.h"
#include "records/clsCurrentDb.h"

#include <sqlite3.h>

#include <QTest>

namespace {
// The SQLite writer with numbered marks, to show that every statement numbers its values in
// the order they are bound (as an engine with "$n" marks needs).
class NumberedWriter : public SqliteSqlWriter
{
public:
    // Numbers start at 1, and overriding this one method is enough to change the marks in the
    // inherited statement builders.
    QString placeholder(int n) const override { return QStringLiteral("$%1").arg(n); }
};
}  // namespace

class SqlWriterTest : public QObject
{
    Q_OBJECT
private slots:
    void writesTheStatementsOfOneRow_data();
    void writesTheStatementsOfOneRow();
    void numbersMarksInTheOrderValuesAreBound();
    void findsRowsByTheTablesKeyNotByRowid();
    void insertGivesTheNewKey();
    void aTransactionWrittenOnlyWhenCommitted();
};

// Qt Test pairs this with the slot of the same name without "_data" and runs that slot once per
// row, so the two names must change together.
void SqlWriterTest::writesTheStatementsOfOneRow_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("expected");
    const SqliteSqlWriter w;
    const QString t = QStringLiteral("申诉、争议表");
    // A quote inside a name is doubled, so a"b cannot end the quoted name early.
    QTest::newRow("quoted name") << w.quoteIdentifier("a\"b") << "\"a\"\"b\"";
    QTest::newRow("flags") << w.booleanLiteral(true) + w.booleanLiteral(false) << "10";
    QTest::newRow("read back") << w.selectRow(t, "ID", {"a", "b"})
                               << "SELECT \"a\", \"b\" FROM \"申诉、争议表\" WHERE \"ID\" = ?";
    QTest::newRow("exists") << w.rowExists(t, "ID") << "SELECT 1 FROM \"申诉、争议表\" WHERE \"ID\" = ?";
    QTest::newRow("insert") << w.insertRow(t, {"a", "b"})
                            << "INSERT INTO \"申诉、争议表\" (\"a\", \"b\") VALUES (?, ?)";
    // SQLite does not accept an empty column list, so a row without values needs its own form.
    QTest::newRow("insert nothing") << w.insertRow(t, {}) << "INSERT INTO \"申诉、争议表\" DEFAULT VALUES";
    QTest::newRow("insert with key") << w.insertRow(t, {"a"}, "ID")
                                     << "INSERT INTO \"申诉、争议表\" (\"a\") VALUES (?) RETURNING \"ID\"";
    // The third argument lists the columns to set, the fourth those compared with their old
    // values. Binding order here is new a, ID, old a, old b. IS lets an old NULL match NULL, which
    // = would not, and COLLATE BINARY keeps a column's own collation from treating different text
    // as equal.
    QTest::newRow("update") << w.updateRow(t, "ID", {"a"}, {"a", "b"})
                            << "UPDATE \"申诉、争议表\" SET \"a\" = ? WHERE \"ID\" = ? "
                               "AND \"a\" IS ? COLLATE BINARY AND \"b\" IS ? COLLATE BINARY";
    QTest::newRow("delete") << w.deleteRow(t, "ID", {"a"})
                            << "DELETE FROM \"申诉、争议表\" WHERE \"ID\" = ? AND \"a\" IS ? COLLATE BINARY";
    QTest::newRow("update where") << w.updateWhere(t, {"a", "b"}, "c")
                                  << "UPDATE \"申诉、争议表\" SET \"a\" = ?, \"b\" = ? WHERE \"c\" = ?";
    QTest::newRow("every row in key order")
        << w.selectAll(t, {"a", "b"}, "ID") << "SELECT \"a\", \"b\" FROM \"申诉、争议表\" ORDER BY \"ID\"";
    QTest::newRow("every row") << w.selectAll(t, {"a"}) << "SELECT \"a\" FROM \"申诉、争议表\"";
    QTest::newRow("count") << w.countRows(t) << "SELECT count(*) FROM \"申诉、争议表\"";
    // With nothing to compare, the condition ends after the key and leaves no dangling AND.
    QTest::newRow("delete comparing nothing")
        << w.deleteRow(t, "ID", {}) << "DELETE FROM \"申诉、争议表\" WHERE \"ID\" = ?";
}

void SqlWriterTest::writesTheStatementsOfOneRow()
{
    QFETCH(QString, written);
    QFETCH(QString, expected);
    QCOMPARE(written, expected);
}

void SqlWriterTest::numbersMarksInTheOrderValuesAreBound()
{
    const NumberedWriter w;
    // Two new values take $1 and $2, the key $3 and the old value $4; binding the key first would
    // put values in the wrong places.
    QCOMPARE(
        w.updateRow("t", "ID", {"a", "b"}, {"c"}),
        QStringLiteral("UPDATE \"t\" SET \"a\" = $1, \"b\" = $2 WHERE \"ID\" = $3 AND \"c\" IS $4 COLLATE BINARY"));
    QCOMPARE(w.deleteRow("t", "ID", {"a", "b"}),
             QStringLiteral(
                 "DELETE FROM \"t\" WHERE \"ID\" = $1 AND \"a\" IS $2 COLLATE BINARY AND \"b\" IS $3 COLLATE BINARY"));
    QCOMPARE(w.insertRow("t", {"a", "b", "c"}),
             QStringLiteral("INSERT INTO \"t\" (\"a\", \"b\", \"c\") VALUES ($1, $2, $3)"));
    // The dialect's "?" marks follow the text, also through a chain of derived tables.
    QCOMPARE(Dialect::translate("Select * From (Select * From t Where [a] = ? And b = True) as Q Where [c] = ?", w),
             QStringLiteral("WITH \"pellonar_level0\" AS (Select * From t Where \"a\" = $1 And b = 1) "
                            "SELECT * FROM \"pellonar_level0\" AS Q WHERE \"c\" = $2"));
}

// A table without SQLite's hidden row number: its rows are found by their key alone.
void SqlWriterTest::findsRowsByTheTablesKeyNotByRowid()
{
    DataFixture program;
    clsCurrentDb db(std::make_unique<SqliteEngine>(2000));
    db.Connect(program.createDatabase());
    QVERIFY(db.IsConnected());
    // The cast holds because this test created the engine as a SqliteEngine. In a WITHOUT ROWID
    // table, a statement that mentions rowid fails.
    QCOMPARE(sqlite3_exec(static_cast<SqliteEngine &>(db.Engine()).handle(),
                          "CREATE TABLE 样本 (编号 INTEGER PRIMARY KEY, 名称 TEXT) WITHOUT ROWID;"
                          "INSERT INTO 样本 VALUES (7, '甲'), (9, '乙')",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    RecordsetPtr rs = db.OpenRecordset("Select * From 样本 Order By 编号");
    // Ordered by key, the last row is 9 and the first is 7, so the edit and the delete must hit
    // different rows.
    rs->MoveLast();
    rs->Collect("名称", QStringLiteral("丙"));
    rs->Update();
    QCOMPARE(rs->Fields("名称").toString(), QStringLiteral("丙"));
    rs->MoveFirst();
    rs->Delete();
    RecordsetPtr stored = db.OpenRecordset("Select * From 样本");
    QCOMPARE(stored->RecordCount(), 1);
    QCOMPARE(stored->Fields("编号").toLongLong(), 9);
    QCOMPARE(stored->Fields("名称").toString(), QStringLiteral("丙"));
}

void SqlWriterTest::insertGivesTheNewKey()
{
    DataFixture program;
    clsCurrentDb db(std::make_unique<SqliteEngine>(2000));
    db.Connect(program.createDatabase());
    RecordsetPtr rs = db.OpenRecordset("Select * From 专家表");
    // Two rows are added so that a key left over from the first would find 张三 below and fail.
    for (const char *name : {"张三", "李四"}) {
        rs->AddNew();
        rs->Collect("姓名", QString::fromUtf8(name));
        rs->Update();
    }
    const qint64 second = rs->Fields("ID").toLongLong();
    QVERIFY(second > 0);
    RecordsetPtr stored = db.OpenRecordset("Select * From 专家表 Where ID = ?", QVariantList{second});
    QCOMPARE(stored->Fields("姓名").toString(), QStringLiteral("李四"));
}

void SqlWriterTest::aTransactionWrittenOnlyWhenCommitted()
{
    DataFixture program;
    clsCurrentDb db(std::make_unique<SqliteEngine>(2000));
    db.Connect(program.createDatabase());
    DbEngine &engine = db.Engine();
    const QString insert = engine.sql().insertRow("专家表", {"姓名"});
    // The transaction lives inside the try block, so the exception destroys it uncommitted before
    // the handler runs.
    try {
        DbTransaction transaction(engine);
        engine.execute(insert, {QStringLiteral("张三")});
        throw DbError(DbError::Kind::Other, QStringLiteral("中途失败"));
    } catch (const DbError &) {
    }
    {
        // Leaving the scope normally without commit must also discard the row.
        DbTransaction transaction(engine);
        engine.execute(insert, {QStringLiteral("李四")});
    }
    QCOMPARE(db.OpenRecordset("Select * From 专家表")->RecordCount(), 0);
    {
        DbTransaction transaction(engine);
        engine.execute(insert, {QStringLiteral("王五")});
        // This row must survive the end of the scope, and it also shows that a new transaction
        // works after two abandoned ones.
        transaction.commit();
    }
    QCOMPARE(db.OpenRecordset("Select * From 专家表")->Fields("姓名").toString(), QStringLiteral("王五"));
}

PELLONAR_TEST(SqlWriterTest)
#include "SqlWriterTest.moc"
