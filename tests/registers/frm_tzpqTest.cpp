/*
 * Drives the register window through its buttons and boxes and checks the outcome both on screen
 * and in the table 安全标志办理通知签批表. The window tests build a Fixture, which creates a database, logs
 * in, inserts rows and only then opens the window. Answers to dialogs are queued on the scripted
 * platform before the click that raises them. Afterwards messages() gives what the user was told,
 * and stored() queries the table anew, so text that is merely sitting in a box is not taken for a
 * saved value.
 */
#include "TestMain.h"

#include "Fixtures.h"
#include "Helpers.h"
#include "records/Recordset.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"
#include "frm_tzpq.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {
struct Fixture {
    ProgramFixture program;
    // A QPointer because the window can be destroyed by closing it, as closingWithAPendingAddition
    // expects. It then turns null, and the delete in the destructor does nothing.
    QPointer<frm_tzpq> book;
    // Level 2 may add, change and delete; ordinaryUserOnlyFinds passes 3 to get the restricted
    // window. Without units the table stays empty.
    explicit Fixture(const QStringList &units = {}, int level = 2)
    {
        program.createDatabase();
        program.logInAs("admin", level);
        RecordsetPtr rs = CurrentDb().OpenRecordset("Select * from 安全标志办理通知签批表");
        // Only name and address are filled, e.g. 甲单位 with 甲单位的地址. The other columns stay null,
        // which the isNull() checks below rely on.
        for (const QString &unit : units) {
            rs->AddNew();
            rs->Collect("单位名称", unit);
            rs->Collect("地址", unit + "的地址");
            rs->Update();
        }
        // Created after the rows are in, so that it opens on the first unit of the list.
        book = new frm_tzpq;
        book->show();
    }
    // Runs before the members are destroyed, so the window goes while the program and its database
    // still exist.
    ~Fixture() { delete book.data(); }
    // Looks up by Qt object name, index included where there is one, as in Text3(0).
    QLineEdit *box(const QString &name) { return book->findChild<QLineEdit *>(name); }
    QPushButton *button(const QString &name) { return book->findChild<QPushButton *>(name); }
    void click(const QString &name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    QString unit() { return box("Text1")->text(); }
    RecordsetPtr stored(const QString &unit)
    {
        // The name is bound as a parameter, so the apostrophe in O'Neil needs no escaping.
        return CurrentDb().OpenRecordset("Select * from 安全标志办理通知签批表 Where 单位名称 = ?", {unit});
    }
    QStringList messages() { return program.platform().messages(); }
};
}  // namespace

class frm_tzpqTest : public QObject
{
    Q_OBJECT
private slots:
    void captionCarriesTheBanner();
    // Qt Test calls the _data slot first and then runs notificationMethods once for each row it
    // added.
    void notificationMethods_data();
    void notificationMethods();
    void addingStoresTheNoticesOfEachRow();
    void addingNeedsNameAndAddress();
    void cancellingAnAddition();
    void findSearchesFromTheCurrentRecord();
    void findOnAnEmptyBookAndCancelled();
    void changeStoresOnlyWhenConfirmed();
    void leavingAnEditedRecordAsks();
    void deletingTheLastRecord();
    void closingWithAPendingAddition();
    void ordinaryUserOnlyFinds();
};

void frm_tzpqTest::notificationMethods_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("email");
    QTest::addColumn<bool>("collect");
    QTest::addColumn<bool>("post");
    QTest::addColumn<QString>("value");
    // The wording depends on the row as well as on the boxes: e-mail and post give 电子邮件  邮寄 in row
    // 1 but 邮寄方式邮件 in row 2. The two spaces between the parts in row 1 belong to the stored value.
    QTest::newRow("row 1, e-mail and post") << 1 << true << false << true << "电子邮件  邮寄";
    QTest::newRow("row 1, all three") << 1 << true << true << true << "电子邮件  自取  邮寄";
    QTest::newRow("row 2, e-mail and post") << 2 << true << false << true << "邮寄方式邮件";
    QTest::newRow("row 7, all three") << 7 << true << true << true << "邮寄方式自取邮件";
    QTest::newRow("row 8, collect only") << 8 << false << true << false << "自取";
    QTest::newRow("none checked") << 3 << false << false << false << "";
}

void frm_tzpqTest::notificationMethods()
{
    QFETCH(int, row);
    QFETCH(bool, email);
    QFETCH(bool, collect);
    QFETCH(bool, post);
    QFETCH(QString, value);
    QCOMPARE(frm_tzpq::NotificationMethods(row, email, collect, post), value);
}

void frm_tzpqTest::addingStoresTheNoticesOfEachRow()
{
    Fixture f;
    f.click("Command1");
    // While an addition is pending the same button cancels it, and finding is disabled until it is
    // saved or cancelled.
    QCOMPARE(f.button("Command1")->text(), QStringLiteral("取消添加"));
    QVERIFY(f.button("Command7")->isEnabled());
    QVERIFY(!f.button("Command2")->isEnabled());
    f.box("Text1")->setText("O'Neil 矿灯厂");
    f.box("Text2")->setText("上海市");
    f.box("Text3(0)")->setText("[2006]");
    f.box("Text4(0)")->setText("12");
    f.box("Text8")->setText("2006年1月17日");  // 发送时间2
    // Row 1: 是, e-mail and post; row 2: 否 with boxes checked; row 8: 是, collect only.
    f.book->findChild<QRadioButton *>("Option1(0)")->setChecked(true);
    f.book->findChild<QCheckBox *>("Check1(103)")->setChecked(true);
    f.book->findChild<QCheckBox *>("Check1(105)")->setChecked(true);
    // Each row has a pair of options, so row 8 starts at 2 * (8 - 1) = 14.
    f.book->findChild<QRadioButton *>("Option1(14)")->setChecked(true);
    // Cleared explicitly, so that 自取 alone is expected whatever state the box starts in.
    f.book->findChild<QCheckBox *>("Check1(122)")->setChecked(false);
    f.book->findChild<QCheckBox *>("Check1(123)")->setChecked(true);
    f.click("Command7");
    // Saving an addition asks nothing, unlike changing a record.
    QVERIFY(f.messages().isEmpty());
    RecordsetPtr row = f.stored("O'Neil 矿灯厂");
    QCOMPARE(row->RecordCount(), 1);
    QCOMPARE(row->Fields("是否需要通知1").toString(), QStringLiteral("是"));
    QCOMPARE(row->Fields("通知方式1").toString(), QStringLiteral("电子邮件  邮寄"));
    QCOMPARE(row->Fields("是否需要通知2").toString(), QStringLiteral("否"));
    // With 否 the method is stored empty.
    QCOMPARE(row->Fields("通知方式2").toString(), QString(""));
    QCOMPARE(row->Fields("通知方式8").toString(), QStringLiteral("自取"));
    QCOMPARE(row->Fields("安标补1").toString(), QStringLiteral("[2006]"));
    QCOMPARE(row->Fields("发送时间2").toString(), QStringLiteral("2006年1月17日"));
    QCOMPARE(f.button("Command1")->text(), QStringLiteral("添加"));
    QVERIFY(!f.button("Command7")->isEnabled());
    QVERIFY(f.button("Command2")->isEnabled());
}

void frm_tzpqTest::addingNeedsNameAndAddress()
{
    Fixture f;
    f.click("Command1");
    f.click("Command7");
    // Both boxes are empty here, yet only the name is reported: it is checked first and the save
    // stops there.
    QCOMPARE(f.messages(), QStringList{"单位名称不能为空，请重新输入！"});
    QCOMPARE(f.program.platform().prompts.back().title, QStringLiteral("提示"));
    QCOMPARE(f.program.platform().prompts.back().extra, QStringLiteral("48"));
    f.box("Text1")->setText("甲单位");
    f.click("Command7");
    QCOMPARE(f.messages().last(), QStringLiteral("地址不能为空，请重新输入！"));
    // A refused save keeps the new row open, so the user can complete it, and writes nothing to
    // the table.
    QVERIFY(f.book->records()->IsNewRow());  // still pending
    QCOMPARE(f.stored("甲单位")->RecordCount(), 0);
}

void frm_tzpqTest::cancellingAnAddition()
{
    Fixture f({"甲单位", "乙单位"});
    QCOMPARE(f.unit(), QStringLiteral("甲单位"));
    f.click("Command1");
    QVERIFY(f.unit().isEmpty());
    f.click("Command1");  // 取消添加
    // Cancelling returns to the record that was current before the addition.
    QCOMPARE(f.unit(), QStringLiteral("甲单位"));
    QCOMPARE(f.button("Command1")->text(), QStringLiteral("添加"));
    QCOMPARE(CurrentDb().OpenRecordset("Select * from 安全标志办理通知签批表")->RecordCount(), 2);

    // The same from the keyboard: Enter moves on from box to box, Esc leaves the addition.
    QVERIFY(QTest::qWaitForWindowActive(f.book));
    f.click("Command1");
    QVERIFY(f.box("Text1")->hasFocus());
    QTest::keyClicks(f.box("Text1"), "Bing");
    QTest::keyClick(f.box("Text1"), Qt::Key_Return);
    QVERIFY(f.box("Text2")->hasFocus());
    QTest::keyClick(f.box("Text2"), Qt::Key_Escape);
    QCOMPARE(f.unit(), QStringLiteral("甲单位"));
    QCOMPARE(f.button("Command1")->text(), QStringLiteral("添加"));
    QCOMPARE(CurrentDb().OpenRecordset("Select * from 安全标志办理通知签批表")->RecordCount(), 2);
}

void frm_tzpqTest::findSearchesFromTheCurrentRecord()
{
    Fixture f({"甲单位", "O'Neil 矿灯厂", "丙单位"});
    ScriptedPlatform &p = f.program.platform();
    // Answers are taken in order, one for each click on find.
    p.inputAnswers = {QString("O'Neil 矿灯厂"), QString("甲单位")};
    f.click("Command2");
    QCOMPARE(f.unit(), QStringLiteral("O'Neil 矿灯厂"));
    QCOMPARE(p.prompts.front().text, QStringLiteral("请输入要查找的单位名称："));
    QCOMPARE(p.prompts.front().title, QStringLiteral("Pellonar"));
    f.click("Command2");  // 甲单位 lies before the current record
    QCOMPARE(f.messages(), QStringList{"对不起，没找到单位名称为“甲单位”的公司！"});
    // A failed search leaves no current record, so the boxes are emptied.
    QVERIFY(f.unit().isEmpty());
    f.click("Command4");  // no current record: told, nothing stored
    QCOMPARE(f.messages().last(), QStringLiteral("当前没有记录,无法修改。"));
}

void frm_tzpqTest::findOnAnEmptyBookAndCancelled()
{
    Fixture empty;
    empty.program.platform().inputAnswers = {QString("甲单位")};
    empty.click("Command2");
    // prompts also records input boxes, while messages() leaves them out. An empty table therefore
    // ends the search without a not-found message.
    QCOMPARE(empty.program.platform().prompts.size(), size_t(1));  // the input box only
    QVERIFY(empty.messages().isEmpty());
}

void frm_tzpqTest::changeStoresOnlyWhenConfirmed()
{
    Fixture f({"甲单位"});
    f.box("Text5(0)")->setText("刘主任");
    // The first answer refuses and the second confirms. The edit survives the refusal: the second
    // click stores 刘主任 without it being entered again.
    f.program.platform().messageAnswers = {Platform::No, Platform::Yes};
    f.click("Command4");
    QCOMPARE(f.messages(), QStringList{"确定要修改当前记录吗？"});
    QCOMPARE(f.program.platform().prompts.back().title, QStringLiteral("信息提示"));
    QVERIFY(f.stored("甲单位")->Fields("管理中心负责人签字1").isNull());
    f.click("Command4");
    QCOMPARE(f.stored("甲单位")->Fields("管理中心负责人签字1").toString(), QStringLiteral("刘主任"));
}

void frm_tzpqTest::leavingAnEditedRecordAsks()
{
    Fixture f({"甲单位", "乙单位"});
    // Sent as key presses, which make QLineEdit emit textEdited; setText would not.
    QTest::keyClicks(f.box("Text6(0)"), "zhang");
    ScriptedPlatform &p = f.program.platform();
    p.inputAnswers = {QString("乙单位"), QString("甲单位")};
    p.messageAnswers = {Platform::Yes};
    f.click("Command2");
    // The question comes before the search moves on; Yes saves to 甲单位, the record being left.
    QCOMPARE(f.messages(), QStringList{"当前记录已经修改,是否保存修改?"});
    QCOMPARE(f.stored("甲单位")->Fields("承办人1").toString(), QStringLiteral("zhang"));
    QCOMPARE(f.unit(), QStringLiteral("乙单位"));
    QTest::keyClicks(f.box("Text6(0)"), "li");
    p.messageAnswers = {Platform::No};
    f.click("Command2");  // dropped; 甲单位 lies before: not found
    QVERIFY(f.stored("乙单位")->Fields("承办人1").isNull());
}

void frm_tzpqTest::deletingTheLastRecord()
{
    Fixture f({"甲单位", "乙单位"});
    f.program.platform().messageAnswers = {Platform::Yes, Platform::Yes};
    f.click("Command3");
    QCOMPARE(f.messages(), QStringList{"真的要删除当前记录吗"});
    // The record after the deleted one becomes current.
    QCOMPARE(f.unit(), QStringLiteral("乙单位"));
    f.click("Command3");
    QCOMPARE(CurrentDb().OpenRecordset("Select * from 安全标志办理通知签批表")->RecordCount(), 0);
    QVERIFY(!f.button("Command2")->isEnabled());
    QVERIFY(!f.button("Command7")->isEnabled());
    // Delete stays enabled on an empty table, and the next click explains why it can do nothing.
    QVERIFY(f.button("Command3")->isEnabled());
    f.click("Command3");
    QCOMPARE(f.messages().last(), QStringLiteral("当前没有记录,无法删除。"));
}

void frm_tzpqTest::closingWithAPendingAddition()
{
    {
        Fixture f({"甲单位"});
        f.click("Command1");
        f.box("Text1")->setText("新单位");
        f.box("Text2")->setText("新地址");
        f.program.platform().messageAnswers = {Platform::Yes};
        f.click("Command5");
        QCOMPARE(f.messages(), QStringList{"新添加的记录还没有保存,是否保存?"});
        QCOMPARE(f.stored("新单位")->RecordCount(), 1);
        // The window may go only once the event loop has run, so the check polls instead of
        // looking once.
        QTRY_VERIFY(f.book.isNull());
    }
    Fixture g({"甲单位"});
    g.click("Command1");
    g.program.platform().messageAnswers = {Platform::No};
    // Closes the window directly instead of through Command5; after No only 甲单位 remains.
    g.book->close();
    QCOMPARE(CurrentDb().OpenRecordset("Select * from 安全标志办理通知签批表")->RecordCount(), 1);
}

void frm_tzpqTest::ordinaryUserOnlyFinds()
{
    Fixture f({"甲单位"}, 3);
    for (const char *name : {"Command1", "Command7", "Command4", "Command3"})
        QVERIFY2(!f.button(name)->isEnabled(), name);
    QVERIFY(f.button("Command2")->isEnabled());
    QVERIFY(f.button("Command5")->isEnabled());
    QVERIFY(f.box("Text1")->isReadOnly());
}

void frm_tzpqTest::captionCarriesTheBanner()
{
    Fixture f;
    QCOMPARE(f.book->windowTitle(), QStringLiteral("安全标志办理通知签批登记薄-") + BannerText());
}

PELLONAR_TEST(frm_tzpqTest)
#include "frm_tzpqTest.moc"
