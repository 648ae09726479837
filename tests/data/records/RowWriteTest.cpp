#include "TestMain.h"

#include "DataFixture.h"
#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"

#include <QTest>

namespace {

const QString kName = QStringLiteral("申请单位名称");

// One company in a new database, and what the file holds, read past every record set.
struct OneCompany {
    DataFixture files;
    QString location = files.createDatabase();
    clsCurrentDb db{testEngine(location)};
    OneCompany()
    {
        db.Connect(location);
        RecordsetPtr rs = companies();
        rs->AddNew();
        rs->Collect(kName, QStringLiteral("太原煤矿机械厂"));
        rs->Update();
    }
    RecordsetPtr companies() { return db.OpenRecordset(QStringLiteral("Select * From 基本情况表 Order By ID")); }
    QStringList storedNames()
    {
        QStringList names;
        for (RecordsetPtr rs = companies(); !rs->Eof(); rs->MoveNext())
            names << rs->Fields(kName).toString();
        return names;
    }
    int historyRows() { return db.OpenRecordset(QStringLiteral("Select Count(*) From tblHistory"))->Fields(0).toInt(); }
};

}  // namespace

// The write of one row, with the rule of the data that runs before it and what goes with it
// after, in its transaction.
class RowWriteTest : public QObject
{
    Q_OBJECT
private slots:
    void aRefusalInsideTheWriteUndoesAllOfIt_data();
    void aRefusalInsideTheWriteUndoesAllOfIt();
};

void RowWriteTest::aRefusalInsideTheWriteUndoesAllOfIt_data()
{
    QTest::addColumn<bool>("byCheck");  // refused by the write check, else by what goes after
    QTest::addColumn<QString>("write");  // insert, update, delete
    QTest::newRow("check refuses a change") << true << "update";
    QTest::newRow("check refuses a deletion") << true << "delete";
    QTest::newRow("after-write refuses an insert") << false << "insert";
    QTest::newRow("after-write refuses a change") << false << "update";
    QTest::newRow("after-write refuses a deletion") << false << "delete";
}

void RowWriteTest::aRefusalInsideTheWriteUndoesAllOfIt()
{
    QFETCH(bool, byCheck);
    QFETCH(QString, write);
    OneCompany f;
    const int history = f.historyRows();
    RecordsetPtr rs = f.companies();
    bool refuse = true;
    QStringList seen;  // what the hooks saw of the row, and of what kind the write was
    rs->SetWriteCheck([&](Recordset &row, bool deleting) {
        seen << QStringLiteral("check %1 %2").arg(deleting ? "delete" : "update", row.Fields(kName).toString());
        if (refuse && byCheck)
            throw DbError(DbError::Kind::Other, QStringLiteral("规则不允许"));
    });
    rs->SetAfterWrite([&](Recordset &row, Recordset::WriteKind kind) {
        const char *kinds[] = {"insert", "update", "delete"};
        seen << QStringLiteral("after %1 %2 %3")
                    .arg(kinds[int(kind)], row.Fields(kName).toString(),
                         row.Fields(QStringLiteral("ID")).isNull() ? "no key" : "key");
        if (refuse && !byCheck)
            throw DbError(DbError::Kind::Other, QStringLiteral("规则不允许"));
    });

    const auto attempt = [&] {
        if (write == QLatin1String("insert")) {
            if (!rs->IsNewRow()) {
                rs->AddNew();
                rs->Collect(kName, QStringLiteral("北京安泰电器有限公司"));
            }
            rs->Update();
        } else if (write == QLatin1String("update")) {
            rs->Collect(kName, QStringLiteral("大同煤矿安全仪表厂"));
            rs->Update();
        } else {
            rs->Delete();
        }
    };
    QVERIFY_THROWS_EXCEPTION(DbError, attempt());
    // Neither the change nor its record is kept; the record set still holds what was typed.
    QCOMPARE(f.storedNames(), QStringList{QStringLiteral("太原煤矿机械厂")});
    QCOMPARE(f.historyRows(), history);
    QVERIFY(rs->HasCurrentRecord());
    if (write == QLatin1String("insert"))
        QVERIFY(rs->IsNewRow());
    if (write != QLatin1String("delete"))
        QVERIFY(rs->EditPending());

    refuse = false;
    attempt();
    const QMap<QString, QStringList> after = {
        {QStringLiteral("insert"), {QStringLiteral("太原煤矿机械厂"), QStringLiteral("北京安泰电器有限公司")}},
        {QStringLiteral("update"), {QStringLiteral("大同煤矿安全仪表厂")}},
        {QStringLiteral("delete"), {}},
    };
    QCOMPARE(f.storedNames(), after.value(write));
    QCOMPARE(f.historyRows(), history + 1);
    // The check sees the pending values before the statement; what goes after sees the row as
    // written, its key included (a new row's read back).
    const QString name = after.value(write).isEmpty() ? QStringLiteral("太原煤矿机械厂") : after.value(write).last();
    QStringList expected;
    if (write != QLatin1String("insert"))
        expected << QStringLiteral("check %1 %2").arg(write, name);
    expected << QStringLiteral("after %1 %2 key").arg(write, name);
    QCOMPARE(seen.mid(seen.size() - expected.size()), expected);
}

PELLONAR_TEST_ON_BOTH_ENGINES(RowWriteTest)
#include "RowWriteTest.moc"
