/*
 * Writes rows through record sets in a new SQLite database and checks what an insert, a change, a
 * delete or a restore leaves in tblHistory and in the table itself. The writes go through a
 * Recordset, while the records are read back with plain SQL on the engine, so the two are compared
 * by separate paths. A restore starts from the ID of a deletion's record, so a test has to take
 * that ID before a later write adds a newer record. For refused writes the number of records is
 * compared as well, since an exception alone would not show that nothing was kept.
 */
#include "TestMain.h"

#include "DataFixture.h"
#include "engines/DbError.h"
#include "records/History.h"
#include "records/Recordset.h"
#include "engines/RowStore.h"
#include "engines/SqliteEngine.h"
#include "records/clsCurrentDb.h"

#include <QTest>

namespace {

// Filled by brace initialisation in history(), so the order of the members has to follow the order
// of the columns in the SELECT there: nine texts, then the key, then the company.
struct HistoryRow {
    QString action, table, user, description, content, department, before, after, note;
    qint64 key = 0;
    // Kept as a QVariant, not a number, so that a test compares the stored value itself and a
    // missing company would not pass for 0.
    QVariant company;
};

// A database with one session, and the history as the file holds it.
struct Session {
    // The order of these members matters: path is made by files, and on destruction db goes before
    // the files it has open.
    DataFixture files;
    QString path = files.createDatabase();
    clsCurrentDb db{std::make_unique<SqliteEngine>()};
    Session()
    {
        // The source of the user name is set for the whole process, not for this database. It is
        // in place before the connection, so every record made in a test carries this name.
        History::SetUserSource([] { return QStringLiteral("张三"); });
        db.Connect(path);
    }
    // Takes the callback away again, so that the name does not leak into whatever runs next in the
    // process.
    ~Session() { History::SetUserSource({}); }

    // Reads the whole table anew at each call, oldest first, so last() is the record of the latest
    // write and size() counts the writes recorded so far.
    QVector<HistoryRow> history()
    {
        RowStore rows;
        db.Engine().query(
            QStringLiteral("SELECT \"操作\", \"表\", \"用户\", \"说明\", \"内容\", \"部门\", \"处理前\", "
                           "\"处理后\", \"备注\", \"记录ID\", \"单位ID\" FROM \"tblHistory\" ORDER BY \"ID\""),
            {}, rows);
        QVector<HistoryRow> result;
        // The numbers are positions in the SELECT above: 0 to 8 are the texts, 9 is the key of the
        // changed row and 10 the company it belongs to. A column added in the middle shifts the
        // ones after it.
        for (int r = 0; r < rows.rowCount(); ++r)
            result.push_back({rows.value(r, 0).toString(), rows.value(r, 1).toString(), rows.value(r, 2).toString(),
                              rows.value(r, 3).toString(), rows.value(r, 4).toString(), rows.value(r, 5).toString(),
                              rows.value(r, 6).toString(), rows.value(r, 7).toString(), rows.value(r, 8).toString(),
                              rows.value(r, 9).toLongLong(), rows.storedValue(r, 10)});
        return result;
    }
    qint64 count(const QString &table)
    {
        RowStore rows;
        db.Engine().query(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table), {}, rows);
        return rows.storedValue(0, 0).toLongLong();
    }
    // Inserts a row with a single column filled and returns its key. The key is read from the same
    // record set after Update, so the record set must stand on the new row by then. If the write
    // is refused, the exception passes through to the caller.
    qint64 add(const QString &table, const QString &column, const QVariant &value)
    {
        RecordsetPtr rs = db.OpenRecordset(QStringLiteral("Select * From [%1]").arg(table));
        rs->AddNew();
        rs->Collect(column, value);
        rs->Update();
        return rs->Fields(QStringLiteral("ID")).toLongLong();
    }
    // Each call gives a record set of its own with the values read at that moment. Two of them on
    // one key therefore act as two workstations.
    RecordsetPtr open(const QString &table, qint64 key)
    {
        return db.OpenRecordset(QStringLiteral("Select * From [%1] Where ID = ?").arg(table), QVariantList{key});
    }
    // Gives the record of the latest write only as long as nothing else has been written since, so
    // call it directly after the deletion it is meant to find.
    qint64 lastHistoryId()
    {
        RowStore rows;
        db.Engine().query(QStringLiteral("SELECT max(\"ID\") FROM \"tblHistory\""), {}, rows);
        return rows.storedValue(0, 0).toLongLong();
    }
};

}  // namespace

// Each test makes its own Session and with it a new database, so no test depends on the rows or
// the order of another.
class HistoryTest : public QObject
{
    Q_OBJECT
private slots:
    void eachChangeOfARegisterLeavesItsRecord_data();
    void eachChangeOfARegisterLeavesItsRecord();
    void aConflictOrAFailedWriteLeavesNoRecord();
    void noPasswordOrHashEntersTheHistory();
    void restoreBringsARowBackUnderItsKey();
    void restoreRefusesAKeyTakenMeanwhile();
    void restoreRefusesACompanyNameTakenMeanwhile();
    void restoreRefusesACertificateNumberGivenMeanwhile();
};

// Qt Test calls this first and then runs the test of the same name once for each row. The column
// named for a table must take text, because the test writes 第一 and 第二 into it.
void HistoryTest::eachChangeOfARegisterLeavesItsRecord_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::newRow("companies") << "基本情况表"
                               << "申请单位名称";
    QTest::newRow("attachments") << "tblAttaachment"
                                 << "FileName";
    QTest::newRow("appeals") << "申诉、争议表"
                             << "争议单位名称";
    QTest::newRow("experts") << "专家表"
                             << "姓名";
    QTest::newRow("sign-off book") << "安全标志办理通知签批表"
                                   << "单位名称";
    QTest::newRow("users") << "tblUser"
                           << "UserName";
}

void HistoryTest::eachChangeOfARegisterLeavesItsRecord()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    Session s;
    const qint64 key = s.add(table, column, QStringLiteral("第一"));
    // Exactly 1 also shows that a new database starts with an empty history, on which the counts 2
    // and 3 further down rely.
    QCOMPARE(s.history().size(), 1);
    HistoryRow added = s.history().last();
    QCOMPARE(added.action, QStringLiteral("新增"));
    QCOMPARE(added.table, table);
    QCOMPARE(added.key, key);
    QCOMPARE(added.user, QStringLiteral("张三"));
    // Only asks that the text is contained, so the description of an insert may name other columns
    // too.
    QVERIFY2(added.description.contains(column + QStringLiteral(": 第一")), qPrintable(added.description));

    RecordsetPtr rs = s.open(table, key);
    rs->Collect(column, QStringLiteral("第二"));
    rs->Update();
    QCOMPARE(s.history().size(), 2);
    const HistoryRow changed = s.history().last();
    QCOMPARE(changed.action, QStringLiteral("修改"));
    QCOMPARE(changed.key, key);
    // Here the whole text is compared: only the changed column may appear, with its old and new
    // value. For the experts it reads 姓名: 第一 → 第二.
    QCOMPARE(changed.description, column + QStringLiteral(": 第一 → 第二"));

    // Writing a value the row already holds changes nothing and records nothing.
    rs->Collect(column, QStringLiteral("第二"));
    rs->Update();
    QCOMPARE(s.history().size(), 2);

    // The same record set is used after two updates, so the delete must compare with the values
    // last written, not with those first read.
    rs->Delete();
    QCOMPARE(s.history().size(), 3);
    const HistoryRow deleted = s.history().last();
    QCOMPARE(deleted.action, QStringLiteral("删除"));
    // The content of a deletion holds the whole row in coded form. Decoded, it is two parallel
    // lists, so a value is found by the index of its column name. It must be 第二, the value at the
    // time of the deletion.
    const History::RowValues values = History::DecodeRow(deleted.content);
    QVERIFY(values.columns.contains(QStringLiteral("ID")));
    QCOMPARE(values.values[values.columns.indexOf(column)].toString(), QStringLiteral("第二"));
    // Every column of the table is kept (a user's password excepted).
    QCOMPARE(values.columns.size(), s.db.Engine().columnNames(table).size() - (table == "tblUser" ? 1 : 0));
}

void HistoryTest::aConflictOrAFailedWriteLeavesNoRecord()
{
    Session s;
    const qint64 key = s.add(QStringLiteral("专家表"), QStringLiteral("姓名"), QStringLiteral("王五"));
    // Both record sets are read before either writes. Opened after the other one's update, this
    // one would hold 孙八 already and no conflict would arise.
    RecordsetPtr stale = s.open(QStringLiteral("专家表"), key);
    RecordsetPtr other = s.open(QStringLiteral("专家表"), key);
    other->Collect(QStringLiteral("姓名"), QStringLiteral("孙八"));
    other->Update();
    // 2 at this point: the insert and the change made by the other record set.
    const int before = s.history().size();

    // The same column changed meanwhile on another workstation.
    stale->Collect(QStringLiteral("姓名"), QStringLiteral("赵六"));
    QVERIFY_THROWS_EXCEPTION(DbError, stale->Update());
    // A delete is held to the same rule as a change: a row that differs from what was read must
    // not be removed unseen.
    QVERIFY_THROWS_EXCEPTION(DbError, stale->Delete());
    QCOMPARE(s.history().size(), before);

    // A write the database refuses (a second user of the same name): neither row nor record.
    s.add(QStringLiteral("tblUser"), QStringLiteral("UserName"), QStringLiteral("admin"));
    // 3 now, and this number has to hold through the refused writes up to the dropped trigger.
    const int withUser = s.history().size();
    // The names differ only in case, so this also shows that user names are unique regardless of
    // case.
    QVERIFY_THROWS_EXCEPTION(DbError,
                             s.add(QStringLiteral("tblUser"), QStringLiteral("UserName"), QStringLiteral("ADMIN")));
    QCOMPARE(s.count(QStringLiteral("tblUser")), 1);
    QCOMPARE(s.history().size(), withUser);

    // The record cannot be written (the file refuses it): the change is not kept either, be
    // it an insert, a change or a delete.
    s.db.Engine().execute(QStringLiteral("CREATE TRIGGER \"refused\" BEFORE INSERT ON \"tblHistory\" "
                                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END"),
                          {});
    // Opened again because the stale record set would fail for its conflict, and the trigger would
    // never be reached.
    RecordsetPtr fresh = s.open(QStringLiteral("专家表"), key);
    fresh->Collect(QStringLiteral("姓名"), QStringLiteral("赵六"));
    QVERIFY_THROWS_EXCEPTION(DbError, fresh->Update());
    QVERIFY_THROWS_EXCEPTION(DbError, s.open(QStringLiteral("专家表"), key)->Delete());
    QVERIFY_THROWS_EXCEPTION(DbError, s.add(QStringLiteral("专家表"), QStringLiteral("姓名"), QStringLiteral("钱七")));
    // One row still named 孙八 covers all three attempts: the insert would have made it 2, the
    // delete 0, and the change would have left 赵六.
    QCOMPARE(s.count(QStringLiteral("专家表")), 1);
    QCOMPARE(s.open(QStringLiteral("专家表"), key)->Fields(QStringLiteral("姓名")).toString(), QStringLiteral("孙八"));
    QCOMPARE(s.history().size(), withUser);
    // Once the file takes records again, the change refused above is written as it was.
    s.db.Engine().execute(QStringLiteral("DROP TRIGGER \"refused\""), {});
    // No Collect before this Update: the value typed before the failure is still pending in the
    // record set. A failed write that dropped the pending edit would record nothing here, and the
    // count below would stay at 3 instead of 4.
    fresh->Update();
    QCOMPARE(s.open(QStringLiteral("专家表"), key)->Fields(QStringLiteral("姓名")).toString(), QStringLiteral("赵六"));
    QCOMPARE(s.history().size(), withUser + 1);
    QCOMPARE(s.history().last().description, QStringLiteral("姓名: 孙八 → 赵六"));
}

void HistoryTest::noPasswordOrHashEntersTheHistory()
{
    Session s;
    // Has the form of an Argon2id hash, so the word argon2 can be searched for in the records
    // below.
    const QString hash = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo");
    RecordsetPtr users = s.db.OpenRecordset(QStringLiteral("Select * From tblUser"));
    users->AddNew();
    users->Collect(QStringLiteral("UserName"), QStringLiteral("李四"));
    users->Collect(QStringLiteral("Password"), hash);
    users->Update();
    // The value must differ from the one stored, as an update without a difference leaves no
    // record and there would be only 2 rows.
    users->Collect(QStringLiteral("Password"), hash + QStringLiteral("2"));
    users->Update();
    users->Delete();

    const QVector<HistoryRow> rows = s.history();
    QCOMPARE(rows.size(), 3);
    // Index 1 is the change, between the insert and the delete. A fixed sentence stands in place
    // of the old and new value.
    QCOMPARE(rows[1].description, QStringLiteral("密码已修改"));
    for (const HistoryRow &row : rows) {
        QVERIFY2(!row.content.contains(QStringLiteral("argon2")) && !row.description.contains(QStringLiteral("argon2")),
                 qPrintable(row.content));
        // Not even the column name may appear in the content, so a decoded row lacks the column
        // altogether instead of holding it empty.
        QVERIFY(!row.content.contains(QStringLiteral("Password")));
    }
    // A deleted user cannot come back without a password.
    QVERIFY_THROWS_EXCEPTION(DbError, History::RestoreDeleted(s.db.Engine(), s.lastHistoryId()));
}

void HistoryTest::restoreBringsARowBackUnderItsKey()
{
    Session s;
    // The apostrophe would break a restore that pasted values into its SQL text instead of binding
    // them.
    const qint64 company =
        s.add(QStringLiteral("基本情况表"), QStringLiteral("申请单位名称"), QStringLiteral("O'Neil 矿灯厂"));
    {
        RecordsetPtr rs = s.open(QStringLiteral("基本情况表"), company);
        // A date and a number besides the name, so that the comparison after the restore covers
        // more than text.
        rs->Collect(QStringLiteral("营业执照注册日期"), QStringLiteral("2008-03-05"));
        rs->Collect(QStringLiteral("CurrentSate"), 2);
        rs->Update();
    }
    const qint64 attachment =
        s.add(QStringLiteral("tblAttaachment"), QStringLiteral("tblBaseID"), QString::number(company));
    // The company of an attachment's record is the row its tblBaseID points to, not the
    // attachment's own key.
    QCOMPARE(s.history().last().company, QVariant(company));
    // With a later company present, a restore that let the database choose the key would get a
    // higher one, and the comparison of the keys would catch it.
    s.add(QStringLiteral("基本情况表"), QStringLiteral("申请单位名称"), QStringLiteral("后来的公司"));

    const History::RowValues original = History::ReadRow(s.db.Engine(), QStringLiteral("基本情况表"), company);
    s.open(QStringLiteral("基本情况表"), company)->Delete();
    // Taken before the attachment is deleted, because that deletion adds a newer record and would
    // become the last one.
    const qint64 deletion = s.lastHistoryId();
    s.open(QStringLiteral("tblAttaachment"), attachment)->Delete();
    const qint64 attachmentDeletion = s.lastHistoryId();

    const History::Restored restored = History::RestoreDeleted(s.db.Engine(), deletion);
    QCOMPARE(restored.key, company);
    // Compares every column read before the deletion with the row as it stands now, not just the
    // name.
    QCOMPARE(History::ReadRow(s.db.Engine(), QStringLiteral("基本情况表"), company).values, original.values);
    QCOMPARE(s.history().last().action, QStringLiteral("恢复"));
    // For a company the record names the row itself as the company, so here it equals the key.
    QCOMPARE(s.history().last().company, QVariant(company));

    const History::Restored file = History::RestoreDeleted(s.db.Engine(), attachmentDeletion);
    QCOMPARE(file.key, attachment);
    QCOMPARE(s.open(QStringLiteral("tblAttaachment"), attachment)->RecordCount(), 1);

    // The same deletion a second time: the row is there already.
    const int records = s.history().size();
    // Caught by hand because the kind of the error is checked too. QFAIL returns from the test, so
    // it is reached only when nothing was thrown.
    try {
        History::RestoreDeleted(s.db.Engine(), deletion);
        QFAIL("a row was restored twice");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Refused);
    }
    QCOMPARE(s.history().size(), records);
    // The restored company and the later one. A second copy would make it 3.
    QCOMPARE(s.count(QStringLiteral("基本情况表")), 2);
    // Only a deletion can be restored.
    QVERIFY_THROWS_EXCEPTION(DbError, History::RestoreDeleted(s.db.Engine(), 1));
}

void HistoryTest::restoreRefusesAKeyTakenMeanwhile()
{
    Session s;
    const qint64 key = s.add(QStringLiteral("申诉、争议表"), QStringLiteral("争议单位名称"), QStringLiteral("甲厂"));
    s.open(QStringLiteral("申诉、争议表"), key)->Delete();
    const qint64 deletion = s.lastHistoryId();
    // Another workstation wrote a row under the same key (an import keeping its keys).
    s.db.Engine().execute(QStringLiteral("INSERT INTO \"申诉、争议表\" (\"ID\", \"争议单位名称\") VALUES (?, '乙厂')"),
                          {key});
    const int records = s.history().size();
    try {
        History::RestoreDeleted(s.db.Engine(), deletion);
        QFAIL("a taken key was written over");
    } catch (const DbError &error) {
        QVERIFY2(error.message().contains(QStringLiteral("已经存在")), qPrintable(error.message()));
    }
    // The row written meanwhile must keep its own values. A restore by replacing would have turned
    // 乙厂 back into 甲厂.
    QCOMPARE(s.open(QStringLiteral("申诉、争议表"), key)->Fields(QStringLiteral("争议单位名称")).toString(),
             QStringLiteral("乙厂"));
    QCOMPARE(s.history().size(), records);
}

void HistoryTest::restoreRefusesACompanyNameTakenMeanwhile()
{
    Session s;
    const qint64 key = s.add(QStringLiteral("基本情况表"), QStringLiteral("申请单位名称"), QStringLiteral("甲厂"));
    s.open(QStringLiteral("基本情况表"), key)->Delete();
    const qint64 deletion = s.lastHistoryId();
    // The company registered again, under a new key, before anyone thought of restoring it.
    const qint64 again = s.add(QStringLiteral("基本情况表"), QStringLiteral("申请单位名称"), QStringLiteral("甲厂"));
    const int records = s.history().size();
    try {
        History::RestoreDeleted(s.db.Engine(), deletion);
        QFAIL("a second company of the same name was restored");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Refused);
        QVERIFY2(error.message().contains(QStringLiteral("库中已经存在 甲厂")), qPrintable(error.message()));
    }
    QCOMPARE(s.count(QStringLiteral("基本情况表")), 1);
    QCOMPARE(s.history().size(), records);
    // Renamed, the new one leaves the name free and the old one comes back.
    {
        RecordsetPtr rs = s.open(QStringLiteral("基本情况表"), again);
        rs->Collect(QStringLiteral("申请单位名称"), QStringLiteral("甲厂二分厂"));
        rs->Update();
    }
    // The same deletion is used again: a refused restore does not use up its record, and it works
    // once the obstacle is gone.
    QCOMPARE(History::RestoreDeleted(s.db.Engine(), deletion).key, key);
}

void HistoryTest::restoreRefusesACertificateNumberGivenMeanwhile()
{
    Session s;
    const qint64 key = s.add(QStringLiteral("基本情况表"), QStringLiteral("申请单位名称"), QStringLiteral("甲厂"));
    {
        RecordsetPtr rs = s.open(QStringLiteral("基本情况表"), key);
        rs->Collect(QStringLiteral("编号"), QStringLiteral("AQ-1"));
        rs->Update();
    }
    s.open(QStringLiteral("基本情况表"), key)->Delete();
    const qint64 deletion = s.lastHistoryId();
    // The number was given to another company since.
    const qint64 other = s.add(QStringLiteral("基本情况表"), QStringLiteral("申请单位名称"), QStringLiteral("乙厂"));
    {
        RecordsetPtr rs = s.open(QStringLiteral("基本情况表"), other);
        // Written in lower case on purpose: the number must count as taken although the deleted
        // row spells it AQ-1.
        rs->Collect(QStringLiteral("编号"), QStringLiteral("aq-1"));
        rs->Update();
    }
    const int records = s.history().size();
    try {
        History::RestoreDeleted(s.db.Engine(), deletion);
        QFAIL("a certificate number was given twice");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Refused);
        // The message has to give the number as the deleted row spells it and name the company
        // that holds it now, so the user can tell what stands in the way.
        QVERIFY2(error.message().contains(QStringLiteral("AQ-1")) && error.message().contains(QStringLiteral("乙厂")),
                 qPrintable(error.message()));
    }
    QCOMPARE(s.count(QStringLiteral("基本情况表")), 1);
    QCOMPARE(s.history().size(), records);
}

PELLONAR_TEST(HistoryTest)
#include "HistoryTest.moc"
