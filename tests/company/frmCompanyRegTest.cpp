/*
 * Drives the registration window as a user does, by clicks, typing and selection in the grid, and
 * compares the fields, the grid and the stored rows afterwards. The fixture normally starts with
 * five companies whose IDs 1 to 5 follow the grid order, so grid row 3 is company 4. Much of it
 * follows a save: what is refused and with which message, what is written, and which company is
 * current afterwards. Answers to message boxes are queued before the click that raises them, and
 * f.messages() returns the texts shown.
 */
#include "TestMain.h"

#include "CompanyFixture.h"
#include "engines/DbError.h"
#include "Helpers.h"
#include "SharedState.h"
#include "engines/SqliteEngine.h"
#include "frmEdit.h"

#include <QLabel>
#include <QListWidget>

class frmCompanyRegTest : public QObject
{
    Q_OBJECT
private slots:
    void opensOnTheFirstCompany();
    void manyCompaniesShowTheFirstAtOnceAndASaveReadsTheRest();
    void nullColumnsLoadAsEmptyFields();
    void licenceNumbersAreStoredCrosswise();
    void addingSavesANewCompanyInTheInitialState();
    void firstCompanyOfAnEmptyTable();
    void requiredFieldsInTheWindowsOrder();
    void duplicateNamesAreRefused();
    void blanksAtTheEndsMakeNoOtherName();
    void nameLeftWarnsOnce();
    void cancelThenEditUpdatesWithoutInserting();
    void clearKeepsPostCodeAndDate();
    void deleteAsksWithTheName();
    void arrowKeysChooseTheCompanySaved();
    void savedCompanyStaysCurrent();
    void changeOfOtherColumnsElsewhereIsNoConflict();
    void realConflictIsSettledByTheUser();
    void conflictWithTheEditorIsNotBlamedOnAWorkstation();
    void postCodesAndDatesPassThroughUnchanged_data();
    void postCodesAndDatesPassThroughUnchanged();
    void postCodeDigitsKeepTheirPositions();
    void fullPostCodeIsTypedOverFromItsStart();
    void labelsAndFrameCaptionAreWhole();
    void ordinaryUserCannotChange();
    void enterMovesOnFromDateAndPostCode();
    void closeClosesOnlyThisWindow();
};

void frmCompanyRegTest::opensOnTheFirstCompany()
{
    RegistrationFixture f;
    QCOMPARE(f.window->grid()->model()->rowCount(), 5);
    QCOMPARE(f.text("UsrApplyCompany")->Text(), QStringLiteral("太原煤矿机械厂"));
    QCOMPARE(f.panel()->CompanyID, qint64(1));
    QCOMPARE(f.panel()->findChild<usrCombo *>("usrRegAddress")->Text(), QStringLiteral("山西省太原市"));
    QVERIFY(f.window->windowTitle().startsWith("企业登记-"));
    // Choosing a row must change both the fields and CompanyID, since a later save or delete acts
    // on the company shown.
    f.selectRow(3);
    QCOMPARE(f.text("UsrApplyCompany")->Text(), QStringLiteral("O'Neil 矿灯厂"));
    QCOMPARE(f.panel()->CompanyID, qint64(4));
}

void frmCompanyRegTest::manyCompaniesShowTheFirstAtOnceAndASaveReadsTheRest()
{
    constexpr int kMore = 30000;
    RegistrationFixture f(true, 2, kMore);
    // The fixture notes the row count as the window opens. At least the five standard companies
    // must be there, but not yet all 30005, which shows that the window didn't wait for the whole
    // table.
    QVERIFY(f.rowsAtOpening >= 5);
    QVERIFY(f.rowsAtOpening < kMore + 5);
    QCOMPARE(f.companyAtOpening, QStringLiteral("太原煤矿机械厂"));
    // A company added (the rest may still be being read): the save reads it all first, and the
    // new company comes last and stays current.
    f.click("IsBAddNew");
    f.fillRequired("新建的煤机厂");
    f.click("IsBSave");
    QVERIFY(f.messages().isEmpty());
    QCOMPARE(f.window->grid()->model()->rowCount(), kMore + 6);
    // Bookmark counts from 1 and the grid from 0, so the new last company is 30006 here (5 + 30000
    // + 1) and row 30005 in the grid.
    QCOMPARE(f.window->rsCompany()->Bookmark(), kMore + 6);
    QCOMPARE(f.window->rsCompany()->Fields("申请单位名称").toString(), QStringLiteral("新建的煤机厂"));
    QCOMPARE(f.currentGridRow(), kMore + 5);
    QCOMPARE(f.companies(), kMore + 6);
}

void frmCompanyRegTest::nullColumnsLoadAsEmptyFields()
{
    RegistrationFixture f;
    // Leftover text is planted so that an empty field after the move proves that a null clears the
    // field; a load that skipped nulls would leave it standing and save it into the wrong company.
    f.text("UsrDuty")->setText("残留");
    f.selectRow(2);  // 大同: no date, no post code, no duty
    QVERIFY(f.text("UsrDuty")->Text().isEmpty());
    QVERIFY(f.panel()->findChild<QLineEdit *>("mebPostNo")->text().isEmpty());
    QCOMPARE(f.panel()->findChild<QDateEdit *>("dtpReg")->text().trimmed(), QString());
    f.click("IsBEdit");
    f.fillRequired("大同煤矿安全仪表厂");
    f.click("IsBSave");
    // A save treats the two kinds of null differently: an empty date box gives null back, while an
    // empty text field is written as an empty string.
    QVERIFY(f.row("大同煤矿安全仪表厂")->Fields("营业执照注册日期").isNull());  // still no date
    QCOMPARE(f.row("大同煤矿安全仪表厂")->Fields("职务").toString(), QString(""));  // empty, not null
    QVERIFY(!f.row("大同煤矿安全仪表厂")->Fields("职务").isNull());
}

void frmCompanyRegTest::licenceNumbersAreStoredCrosswise()
{
    RegistrationFixture f;
    f.click("IsBEdit");
    f.fillRequired("太原煤矿机械厂");
    // The two numbers change places on the way to the table: UsrBusinessNo goes to 法人营业执照注册号 and
    // UsrManagerBusinessNo to 营业执照注册号. Loading crosses them back, so save and load must be changed
    // together or the numbers already stored appear in each other's fields.
    f.text("UsrBusinessNo")->setText("140100000001");
    f.text("UsrManagerBusinessNo")->setText("140100000002");
    f.click("IsBSave");
    RecordsetPtr row = f.row("太原煤矿机械厂");
    QCOMPARE(row->Fields("法人营业执照注册号").toString(), QStringLiteral("140100000001"));
    QCOMPARE(row->Fields("营业执照注册号").toString(), QStringLiteral("140100000002"));
    // Going to another row and back loads the fields from the stored row again, which tests the
    // crossing on the way in.
    f.selectRow(1);
    f.selectRow(0);
    QCOMPARE(f.text("UsrBusinessNo")->Text(), QStringLiteral("140100000001"));
}

void frmCompanyRegTest::addingSavesANewCompanyInTheInitialState()
{
    RegistrationFixture f;
    f.click("IsBAddNew");
    QVERIFY(f.text("UsrApplyCompany")->Text().isEmpty());
    QVERIFY(f.panel()->IsAddNew);
    f.fillRequired("  新建的煤机厂  ");
    f.text("UsrManger")->setText("   ");  // blanks count as filled and are kept
    f.click("IsBSave");
    QVERIFY(f.messages().isEmpty());
    // The name is stored without the blanks at its ends.
    RecordsetPtr row = f.row("新建的煤机厂");
    QCOMPARE(row->RecordCount(), 1);
    QCOMPARE(row->Fields("CurrentSate").toInt(), 0);
    QCOMPARE(row->Fields("StateErr").toInt(), 0);
    QCOMPARE(row->Fields("法定代表人").toString(), QStringLiteral("   "));
    // After the insert the panel takes over the new key and leaves the adding state, so that
    // another save would update this row and not insert a second one.
    QCOMPARE(f.panel()->CompanyID, row->Fields("ID").toLongLong());
    QVERIFY(!f.panel()->IsAddNew);
    QCOMPARE(f.window->grid()->model()->rowCount(), 6);
    QCOMPARE(f.window->rsCompany()->Fields("ID").toLongLong(), f.panel()->CompanyID);
    // One of the standard companies is in state 0 without an error, and the new one makes two. A
    // null in either column would leave it out of this count.
    QCOMPARE(
        CurrentDb().OpenRecordset("Select * from [基本情况表] Where CurrentSate =0 And StateErr =0")->RecordCount(), 2);
}

void frmCompanyRegTest::firstCompanyOfAnEmptyTable()
{
    // The first argument leaves out the standard companies, so the window opens on an empty table.
    RegistrationFixture f(false);
    QCOMPARE(f.window->grid()->model()->rowCount(), 0);
    // Nothing to change or delete yet.
    for (const char *name : {"IsBEdit", "IsBDelData", "IsBSave"})
        QVERIFY2(!f.window->toolbar()->button(name)->isEnabled(), name);
    f.click("IsBAddNew");
    f.fillRequired("第一家公司");
    f.click("IsBSave");
    QCOMPARE(f.companies(), 1);
    QCOMPARE(f.panel()->CompanyID, qint64(1));
    // The first save gives the window a current company, and the buttons that need one come back
    // on.
    QVERIFY(f.window->toolbar()->button("IsBDelData")->isEnabled());
}

void frmCompanyRegTest::requiredFieldsInTheWindowsOrder()
{
    RegistrationFixture f;
    f.click("IsBAddNew");
    f.text("UsrApplyCompany")->setText("缺字段公司");
    f.click("IsBSave");
    QCOMPARE(f.messages(), QStringList{"必填项,不允许为空!"});
    // Focus may move only when the event loop runs, so it is waited for and not read at once.
    QTRY_VERIFY(f.text("UsrTel")->textBox()->hasFocus());  // 联系电话 comes first here
    QVERIFY(f.window->toolbar()->button("IsBSave")->isEnabled());
    f.text("UsrTel")->setText("1");
    f.click("IsBSave");
    // Manager and contact are still empty as well, yet the product is asked for next: the order of
    // the checks is part of what is tested.
    QTRY_VERIFY(f.memo("txtProduct")->hasFocus());
    // Neither refused save may have left a row behind.
    QCOMPARE(f.companies(), 5);
}

void frmCompanyRegTest::duplicateNamesAreRefused()
{
    RegistrationFixture f;
    // Adding, then picking an existing company in the grid: its loaded name exists.
    f.click("IsBAddNew");
    // Picking a row while adding fills the fields but does not end the adding state, so the save
    // below is still an insert.
    f.selectRow(1);
    f.fillRequired(f.text("UsrApplyCompany")->Text());
    f.click("IsBSave");
    QCOMPARE(f.messages().last(), QStringLiteral("库中已经存在 北京安泰电器有限公司 单位的信息! 无法保存..."));
    QVERIFY(f.panel()->IsAddNew);
    QCOMPARE(f.companies(), 5);
    // The refusal put the focus in the name; leaving it for 取消 while still adding warns.
    f.click("IsBCancel");
    QCOMPARE(f.messages().last(), QStringLiteral("库中已经存在 北京安泰电器有限公司 单位的信息!"));
    // Editing keeps its own name, but not a name two rows share.
    f.click("IsBEdit");
    f.fillRequired("北京安泰电器有限公司");
    f.click("IsBSave");
    // Still two messages: the name matches one row, the company being edited, and that is allowed.
    QCOMPARE(f.messages().size(), 2);
    QCOMPARE(f.row("北京安泰电器有限公司")->Fields("法定代表人").toString(), QStringLiteral("张三"));
    // Put in behind the window's back. Now two rows match the name, so the same save, with nothing
    // retyped, is refused and gives the third message.
    addCompanies({{"北京安泰电器有限公司", "", QVariant()}});
    f.click("IsBEdit");
    f.click("IsBSave");
    QCOMPARE(f.messages().size(), 3);
    QCOMPARE(f.messages().last(), QStringLiteral("库中已经存在 北京安泰电器有限公司 单位的信息! 无法保存..."));
}

void frmCompanyRegTest::blanksAtTheEndsMakeNoOtherName()
{
    RegistrationFixture f;
    f.click("IsBAddNew");
    // The ends hold an ideographic space, a no-break space and a plain one. Trimming plain blanks
    // alone would let this through as a new name.
    f.fillRequired(QStringLiteral("\u3000北京安泰电器有限公司\u00a0 "));
    f.click("IsBSave");
    QCOMPARE(f.messages().last(), QStringLiteral("库中已经存在 北京安泰电器有限公司 单位的信息! 无法保存..."));
    QCOMPARE(f.companies(), 5);
}

void frmCompanyRegTest::nameLeftWarnsOnce()
{
    RegistrationFixture f;
    f.click("IsBAddNew");
    UsrText *name = f.text("UsrApplyCompany");
    // The warning belongs to the moment the name loses the focus, so the box must really have it
    // before the text is set and the focus moves on to UsrDuty. Processing events lets the effects
    // of that move arrive before the messages are counted.
    auto leaveWith = [&](const QString &text) {
        name->setFocus();
        QTRY_VERIFY(name->textBox()->hasFocus());
        name->setText(text);
        f.text("UsrDuty")->setFocus();
        QApplication::processEvents();
    };
    leaveWith("太原煤矿机械厂");
    QCOMPARE(f.messages(), QStringList{"库中已经存在 太原煤矿机械厂 单位的信息!"});
    // The warning sends the user back to the name. If it came on each leaving, nobody could get
    // out of the box without changing it, hence the silence the second time.
    QTRY_VERIFY(name->textBox()->hasFocus());
    leaveWith("太原煤矿机械厂");
    QCOMPARE(f.messages().size(), 1);  // once only
    f.fillRequired("太原煤矿机械厂");
    f.click("IsBSave");  // refused: the warning comes again next time
    QCOMPARE(f.messages().size(), 2);
    // A refused save resets the flag, so the messages count 1 after the first leaving, 1 after the
    // second, 2 after the save and 3 after the last leaving.
    QVERIFY(!f.panel()->NameWarned);
    leaveWith("太原煤矿机械厂");
    QCOMPARE(f.messages().size(), 3);
}

void frmCompanyRegTest::cancelThenEditUpdatesWithoutInserting()
{
    RegistrationFixture f;
    f.click("IsBAddNew");
    // Cancelling has to end the adding state. If IsAddNew stayed set, the save of company 3 below
    // would insert a sixth row instead of updating the third.
    f.click("IsBCancel");
    QVERIFY(!f.panel()->IsAddNew);
    f.selectRow(2);
    f.click("IsBEdit");
    f.fillRequired("大同煤矿安全仪表厂");
    f.click("IsBSave");
    QCOMPARE(f.companies(), 5);
    QCOMPARE(f.row("大同煤矿安全仪表厂")->Fields("联系人").toString(), QStringLiteral("李四"));
}

void frmCompanyRegTest::clearKeepsPostCodeAndDate()
{
    RegistrationFixture f;
    f.click("IsBEdit");
    f.fillRequired("太原煤矿机械厂");
    f.panel()->findChild<QLineEdit *>("mebPostNo")->setText("030001");
    f.click("IsBSave");
    f.click("IsBAddNew");
    // Adding empties the address but carries the post code and date over from the company shown
    // before. They are then saved with the new row without being typed, as the last two
    // comparisons check.
    QCOMPARE(f.panel()->findChild<QLineEdit *>("mebPostNo")->text(), QStringLiteral("030001"));
    QCOMPARE(f.panel()->findChild<QDateEdit *>("dtpReg")->date(), QDate(2006, 1, 17));
    QVERIFY(f.panel()->findChild<usrCombo *>("usrRegAddress")->Text().isEmpty());
    f.fillRequired("沿用邮编的公司");
    f.click("IsBSave");
    RecordsetPtr row = f.row("沿用邮编的公司");
    QCOMPARE(row->Fields("邮政编码").toString(), QStringLiteral("030001"));
    QCOMPARE(row->Fields("营业执照注册日期").toDate(), QDate(2006, 1, 17));
}

void frmCompanyRegTest::deleteAsksWithTheName()
{
    RegistrationFixture f;
    f.selectRow(3);
    // With No, the question must be all that happens; the count shows that the row is still there.
    f.program.platform().messageAnswers = {AnswerNo};
    f.click("IsBDelData");
    QCOMPARE(f.messages().last(), QStringLiteral("您确定要删除 申请单位名称:O'Neil 矿灯厂 的信息?"));
    QCOMPARE(f.companies(), 5);
    // 删除 twice: each time the next company, else the previous one, is current and shown.
    f.program.platform().messageAnswers = {AnswerYes, AnswerYes};
    f.click("IsBDelData");
    QCOMPARE(f.companies(), 4);
    QCOMPARE(f.window->grid()->model()->rowCount(), 4);
    QCOMPARE(f.text("UsrApplyCompany")->Text(), QStringLiteral("阳泉煤矿电缆厂"));
    // Row 3 again: company 5 moved up into the place of company 4. The next delete takes the last
    // row, so there is no next company and the window falls back to row 2, company 3.
    QCOMPARE(f.currentGridRow(), 3);
    QCOMPARE(f.panel()->CompanyID, qint64(5));
    f.click("IsBDelData");
    QCOMPARE(f.messages().last(), QStringLiteral("您确定要删除 申请单位名称:阳泉煤矿电缆厂 的信息?"));
    QCOMPARE(f.companies(), 3);
    QCOMPARE(f.text("UsrApplyCompany")->Text(), QStringLiteral("大同煤矿安全仪表厂"));
    QCOMPARE(f.currentGridRow(), 2);
    // The last company gone, nothing is shown and nothing can be deleted or saved.
    f.program.platform().messageAnswers = {AnswerYes, AnswerYes, AnswerYes};
    for (int i = 0; i < 3; ++i)
        f.click("IsBDelData");
    QCOMPARE(f.companies(), 0);
    QVERIFY(f.text("UsrApplyCompany")->Text().isEmpty());
    // A CompanyID of 0 means that no company is shown.
    QCOMPARE(f.panel()->CompanyID, qint64(0));
    for (const char *name : {"IsBEdit", "IsBDelData", "IsBSave"})
        QVERIFY2(!f.window->toolbar()->button(name)->isEnabled(), name);
    // Each message must be a delete question, so emptying the table raised no error or warning on
    // the way.
    for (const QString &message : f.messages())
        QVERIFY2(message.startsWith("您确定要删除"), qPrintable(message));
}

void frmCompanyRegTest::arrowKeysChooseTheCompanySaved()
{
    RegistrationFixture f;
    f.selectRow(0);
    // The keyboard moves the current row without a click, and the fields have to follow it just
    // the same. Otherwise the save below would put the phone of company 2 into company 1.
    QTest::keyClick(f.window->grid(), Qt::Key_Down);
    QCOMPARE(f.text("UsrApplyCompany")->Text(), QStringLiteral("北京安泰电器有限公司"));
    QCOMPARE(f.panel()->CompanyID, qint64(2));
    f.click("IsBEdit");
    f.type("UsrTel", "010-7654321");
    f.type("UsrManger", "张三");
    f.type("UsrContacter", "李四");
    f.type("txtProduct", "防爆开关");
    f.click("IsBSave");
    QVERIFY(f.messages().isEmpty());
    QCOMPARE(f.row("北京安泰电器有限公司")->Fields("联系电话").toString(), QStringLiteral("010-7654321"));
    // The company that was current before the key press must be untouched, its null phone
    // included.
    QVERIFY(f.row("太原煤矿机械厂")->Fields("联系电话").isNull());
    QCOMPARE(f.row("太原煤矿机械厂")->Fields("注册地址").toString(), QStringLiteral("山西省太原市"));
}

void frmCompanyRegTest::savedCompanyStaysCurrent()
{
    RegistrationFixture f;
    f.click("IsBAddNew");
    f.type("UsrApplyCompany", "新登记的公司");
    f.type("UsrManger", "张三");
    f.type("UsrContacter", "李四");
    f.type("UsrTel", "0351-1234567");
    f.type("txtProduct", "矿用电缆");
    f.click("IsBSave");
    QVERIFY(f.messages().isEmpty());
    QCOMPARE(f.currentGridRow(), 5);
    // Tabbing into the grid keeps the saved company; a save then changes it and no other.
    QVERIFY(f.tabIntoGrid());
    QCOMPARE(f.currentGridRow(), 5);
    QCOMPARE(f.text("UsrApplyCompany")->Text(), QStringLiteral("新登记的公司"));
    f.click("IsBEdit");
    f.type("UsrDuty", "经理");
    f.click("IsBSave");
    QVERIFY(f.messages().isEmpty());
    QCOMPARE(f.row("新登记的公司")->Fields("职务").toString(), QStringLiteral("经理"));
    QVERIFY(f.row("太原煤矿机械厂")->Fields("职务").isNull());
    QCOMPARE(f.companies(), 6);
}

void frmCompanyRegTest::changeOfOtherColumnsElsewhereIsNoConflict()
{
    RegistrationFixture f;
    // A second session on the same file plays the other workstation. The window read its row
    // before both of the changes below, so its copy is out of date when it saves.
    clsCurrentDb other(std::make_unique<SqliteEngine>(2000));
    other.Connect(f.program.path("Data.mdb"));
    // A department passes the company (on another workstation, and in this program).
    RecordsetPtr theirs = other.OpenRecordset("Select * From 基本情况表 Where ID = 1");
    theirs->Collect("CurrentSate", 1);
    theirs->Update();
    RecordsetPtr ours = CurrentDb().OpenRecordset("Select * From 基本情况表 Where ID = 1");
    ours->Collect("ErrNote", "技术审查意见");
    ours->Update();
    f.click("IsBEdit");
    f.fillRequired("太原煤矿机械厂");
    f.type("UsrTel", "0351-7654321");
    f.click("IsBSave");
    // No question is asked because the columns changed elsewhere are not the ones edited here.
    // Writing the whole old row back would have put CurrentSate back to 0 and lost the note.
    QVERIFY(f.messages().isEmpty());
    RecordsetPtr stored = f.row("太原煤矿机械厂");
    QCOMPARE(stored->Fields("联系电话").toString(), QStringLiteral("0351-7654321"));
    QCOMPARE(stored->Fields("CurrentSate").toInt(), 1);
    QCOMPARE(stored->Fields("ErrNote").toString(), QStringLiteral("技术审查意见"));
    // The window holds the row as stored now, so the next save is no conflict either.
    QCOMPARE(f.window->rsCompany()->Fields("CurrentSate").toInt(), 1);
    f.click("IsBEdit");
    f.type("UsrTel", "0351-1111111");
    f.click("IsBSave");
    QVERIFY(f.messages().isEmpty());
    QCOMPARE(f.row("太原煤矿机械厂")->Fields("联系电话").toString(), QStringLiteral("0351-1111111"));
}

void frmCompanyRegTest::realConflictIsSettledByTheUser()
{
    RegistrationFixture f;
    clsCurrentDb other(std::make_unique<SqliteEngine>(2000));
    other.Connect(f.program.path("Data.mdb"));
    auto theyChange = [&](const QString &duty) {
        RecordsetPtr theirs = other.OpenRecordset("Select * From 基本情况表 Where ID = 1");
        theirs->Collect("职务", duty);
        theirs->Update();
    };
    ScriptedPlatform &platform = f.program.platform();
    // The change comes before the edit button is pressed, but after the window read the row. The
    // conflict is therefore measured against the values as they were loaded.
    theyChange("厂长");
    f.click("IsBEdit");
    f.fillRequired("太原煤矿机械厂");
    f.type("UsrDuty", "总工程师");
    // Back to editing: nothing written, what was typed stays, the window goes on working.
    platform.choiceAnswers = {2};
    f.click("IsBSave");
    QCOMPARE(platform.prompts.back().kind, QStringLiteral("choice"));
    QVERIFY(platform.prompts.back().text.contains("其他工作站"));
    QVERIFY(platform.prompts.back().text.contains("总工程师"));
    QVERIFY(platform.prompts.back().text.contains("厂长"));
    QCOMPARE(platform.prompts.back().extra, QStringLiteral("保留我的修改|采用库中的值|返回编辑"));
    QCOMPARE(f.text("UsrDuty")->Text(), QStringLiteral("总工程师"));
    // The edit goes on, so saving stays possible; once a conflict is settled, as at the end of
    // this test, the button goes off.
    QVERIFY(f.window->toolbar()->button("IsBSave")->isEnabled());
    QCOMPARE(f.row("太原煤矿机械厂")->Fields("职务").toString(), QStringLiteral("厂长"));
    // Moving on asks about the change kept on screen (否 drops it), then no box on every click.
    platform.messageAnswers = {AnswerNo};
    f.selectRow(1);
    f.selectRow(0);
    QCOMPARE(f.messages(), QStringList{"当前记录已经修改,是否保存修改?"});
    // messages() draws on these prompts, so after clearing them the later check for no messages
    // counts from here.
    platform.prompts.clear();
    // Keep mine: written over the stored value.
    f.click("IsBEdit");
    f.fillRequired("太原煤矿机械厂");
    f.type("UsrDuty", "总工程师");
    // This time the other change arrives in the middle of the edit, and it must be noticed as
    // well.
    theyChange("副厂长");
    platform.choiceAnswers = {0};
    f.click("IsBSave");
    QCOMPARE(f.row("太原煤矿机械厂")->Fields("职务").toString(), QStringLiteral("总工程师"));
    QVERIFY(f.messages().isEmpty());
    // Take the stored one: the rest of the change is still written, the field shows theirs.
    theyChange("书记");
    f.click("IsBEdit");
    f.type("UsrDuty", "主任");
    // UsrKind is changed by this window alone, so it is no part of the conflict and must be
    // written even though the duty gives way to the stored value.
    f.type("UsrKind", "国有");
    platform.choiceAnswers = {1};
    f.click("IsBSave");
    RecordsetPtr stored = f.row("太原煤矿机械厂");
    QCOMPARE(stored->Fields("职务").toString(), QStringLiteral("书记"));
    QCOMPARE(stored->Fields("经济性质").toString(), QStringLiteral("国有"));
    QCOMPARE(f.text("UsrDuty")->Text(), QStringLiteral("书记"));
    QVERIFY(!f.window->toolbar()->button("IsBSave")->isEnabled());
}

void frmCompanyRegTest::conflictWithTheEditorIsNotBlamedOnAWorkstation()
{
    RegistrationFixture f;
    // The editor of this program changes the phone first.
    SelectedCompanyID = 1;
    QPointer<frmEdit> editor = frmEdit::ShowEditor();
    // Both windows use the same object names, so the controls are searched for inside the editor;
    // the fixture's helpers would act on the registration window.
    QTest::mouseClick(editor->findChild<usrBar *>("usrBar1")->button("IsBEdit"), Qt::LeftButton);
    auto *tel = editor->findChild<UsrText *>("UsrTel");
    QTest::mouseClick(tel->textBox(), Qt::LeftButton);
    QTest::keyClicks(tel->textBox(), "0351-2222222");
    // Company 1 starts without these values, and the editor's save needs them to get past the
    // required fields.
    for (const char *name : {"UsrManger", "UsrContacter"}) {
        QTest::mouseClick(editor->findChild<UsrText *>(name)->textBox(), Qt::LeftButton);
        enterText(editor->findChild<UsrText *>(name)->textBox(), "某");
    }
    QTest::mouseClick(editor->findChild<QPlainTextEdit *>("txtProduct"), Qt::LeftButton);
    enterText(editor->findChild<QPlainTextEdit *>("txtProduct"), "电机");
    QTest::mouseClick(editor->findChild<usrBar *>("usrBar1")->button("IsBSave"), Qt::LeftButton);
    QVERIFY(f.messages().isEmpty());
    editor->close();
    // Then the registration window, still holding the row as it was, changes it too.
    f.click("IsBEdit");
    f.fillRequired("太原煤矿机械厂");
    f.type("UsrTel", "0351-3333333");
    // Going back to editing is enough, since just the wording of the question is checked.
    f.program.platform().choiceAnswers = {2};
    f.click("IsBSave");
    const QString question = f.program.platform().prompts.back().text;
    // The question has to say where the other change came from, and it shows the stored phone so
    // that the user can compare.
    QVERIFY2(question.contains("本程序的另一个窗口"), qPrintable(question));
    QVERIFY2(!question.contains("工作站"), qPrintable(question));
    QVERIFY(question.contains("0351-2222222"));
}

void frmCompanyRegTest::postCodesAndDatesPassThroughUnchanged_data()
{
    QTest::addColumn<QString>("stored");
    // Qt Test runs the test function once for each row. The first three values don't fit a box of
    // six digits; the last is the ordinary case.
    QTest::newRow("blank inside") << "100 03";
    QTest::newRow("letters") << "ABC123";
    QTest::newRow("seven digits") << "1000310";
    QTest::newRow("six digits") << "100031";
}

void frmCompanyRegTest::postCodesAndDatesPassThroughUnchanged()
{
    QFETCH(QString, stored);
    RegistrationFixture f;
    {
        RecordsetPtr rs = CurrentDb().OpenRecordset("Select * From 基本情况表 Where ID = 3");
        rs->Collect("邮政编码", stored);
        rs->Update();
    }
    // The first window read the row before the code was changed, so a new one is opened. It
    // replaces the fixture's pointer because the helpers work through f.window.
    f.window->close();
    f.window = new frmCompanyReg;
    QMdiSubWindow *sub = f.area->addSubWindow(f.window);
    sub->show();
    // Company 1 has a date, so the empty date box at row 2 shows that the earlier date was
    // cleared.
    f.selectRow(0);
    f.selectRow(2);  // 大同: no licence date
    QCOMPARE(f.panel()->findChild<QDateEdit *>("dtpReg")->text().trimmed(), QString());
    f.click("IsBEdit");
    f.type("UsrManger", "张三");
    f.type("UsrContacter", "李四");
    f.type("UsrTel", "0352-1");
    f.type("txtProduct", "仪表");
    f.click("IsBSave");
    QVERIFY(f.messages().isEmpty());
    RecordsetPtr row = f.row("大同煤矿安全仪表厂");
    // The box was never typed into, so the stored code must stay as it was and not be replaced by
    // what the box can show: 1000310 would lose its seventh digit.
    QCOMPARE(row->Fields("邮政编码").toString(), stored);
    QVERIFY(row->Fields("营业执照注册日期").isNull());
    // Typed into, the field writes what it shows.
    f.click("IsBEdit");
    f.type("mebPostNo", "037008");
    f.click("IsBSave");
    QCOMPARE(f.row("大同煤矿安全仪表厂")->Fields("邮政编码").toString(), QStringLiteral("037008"));
}

void frmCompanyRegTest::postCodeDigitsKeepTheirPositions()
{
    RegistrationFixture f;
    auto *postCode = f.panel()->findChild<QLineEdit *>("mebPostNo");
    // Saves and returns the stored code, or the messages when there are any, so that a refused
    // save shows its reason in the failing comparison.
    auto save = [&]() -> QString {
        f.click("IsBSave");
        if (!f.messages().isEmpty())
            return f.messages().join('|');
        return f.row("太原煤矿机械厂")->Fields("邮政编码").toString();
    };
    f.click("IsBEdit");
    f.type("UsrManger", "张三");
    f.type("UsrContacter", "李四");
    f.type("UsrTel", "0351-1");
    f.type("txtProduct", "刮板输送机");
    // A click into the empty box right of its start: typing fills it from the start.
    QVERIFY(postCode->text().isEmpty());
    QTest::mouseClick(postCode, Qt::LeftButton, {}, QPoint(postCode->width() * 2 / 3, postCode->height() / 2));
    QCOMPARE(postCode->cursorPosition(), 0);
    QTest::keyClicks(postCode, "100080");
    QCOMPARE(postCode->displayText(), QStringLiteral("100080"));
    QCOMPARE(save(), QStringLiteral("100080"));
    QCOMPARE(postCode->displayText(), QStringLiteral("100080"));
    // A click past the digits typed goes to the first free position.
    f.click("IsBEdit");
    QTest::mouseClick(postCode, Qt::LeftButton);
    QTest::keyClick(postCode, Qt::Key_End);
    // Three digits go from the end, 100080 to 100, which leaves position 3 as the first free one.
    // A click at the right edge must land there, so typing 01 gives 10001 with the last place
    // open. That last blank isn't stored.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(postCode, Qt::Key_Backspace);
    QTest::mouseClick(postCode, Qt::LeftButton, {}, QPoint(postCode->width() - 4, postCode->height() / 2));
    QCOMPARE(postCode->cursorPosition(), 3);
    QTest::keyClicks(postCode, "01");
    QCOMPARE(save(), QStringLiteral("10001"));
    QCOMPARE(postCode->displayText(), QStringLiteral("10001_"));
    // A digit deleted in the middle leaves its position blank: the others do not move.
    f.click("IsBEdit");
    QTest::mouseClick(postCode, Qt::LeftButton);
    QTest::keyClick(postCode, Qt::Key_Home);
    QTest::keyClick(postCode, Qt::Key_Right);
    QTest::keyClick(postCode, Qt::Key_Delete);
    QCOMPARE(postCode->displayText(), QStringLiteral("1_001_"));
    // A blank between digits is stored, one at the end is not: 1_001_ becomes "1 001". Without the
    // inner blank the digits would close up to 1001 and come back in other places.
    QCOMPARE(save(), QStringLiteral("1 001"));
    QCOMPARE(postCode->displayText(), QStringLiteral("1_001_"));
    f.selectRow(1);
    f.selectRow(0);
    QCOMPARE(postCode->displayText(), QStringLiteral("1_001_"));
}

// A full post-code box (after 新增 it keeps the last company's code) takes a new code typed
// over it: a click past its digits, or Tab into it, puts the caret at its start.
void frmCompanyRegTest::fullPostCodeIsTypedOverFromItsStart()
{
    RegistrationFixture f;
    auto *postCode = f.panel()->findChild<QLineEdit *>("mebPostNo");
    f.click("IsBEdit");
    f.fillRequired("太原煤矿机械厂");
    QTest::mouseClick(postCode, Qt::LeftButton, {}, QPoint(postCode->width() - 4, postCode->height() / 2));
    QTest::keyClicks(postCode, "100080");
    f.click("IsBSave");
    QCOMPARE(f.row("太原煤矿机械厂")->Fields("邮政编码").toString(), QStringLiteral("100080"));

    f.click("IsBEdit");
    QTest::mouseClick(postCode, Qt::LeftButton, {}, QPoint(postCode->width() - 4, postCode->height() / 2));
    // A full box has no free position to go to. With the caret behind the sixth digit the new ones
    // would have no place, so it goes to the start and the typing replaces 100080 digit by digit.
    QCOMPARE(postCode->cursorPosition(), 0);
    QTest::keyClicks(postCode, "030001");
    QCOMPARE(postCode->displayText(), QStringLiteral("030001"));

    // Into the full box with Tab from the field before it.
    QWidget *before = postCode->previousInFocusChain();
    // Walks back past widgets where Tab would not stop: those that take no Tab focus, are hidden
    // or are disabled. Tab from the one found then leads straight into the post-code box.
    while (!(before->focusPolicy() & Qt::TabFocus) || !before->isVisible() || !before->isEnabled())
        before = before->previousInFocusChain();
    QTest::mouseClick(before, Qt::LeftButton);
    QTest::keyClick(before, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(postCode));
    QCOMPARE(postCode->cursorPosition(), 0);
    QTest::keyClicks(postCode, "100031");
    f.click("IsBSave");
    QCOMPARE(f.row("太原煤矿机械厂")->Fields("邮政编码").toString(), QStringLiteral("100031"));
}

void frmCompanyRegTest::labelsAndFrameCaptionAreWhole()
{
    RegistrationFixture f;
    // Direct children alone are checked, which leaves out labels that sit inside the panel's
    // composite fields.
    for (QLabel *label : f.panel()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY2(labelUncovered(label), qPrintable(label->text()));
    // The frame's line runs above the first row of inputs, through the caption's middle.
    const int line = frameLineRow(f.panel(), f.panel()->width() - 4);
    // The row is taken near the right edge of the panel. It must lie below the panel's top, since
    // the line runs through the middle of the caption, and above the name field.
    QVERIFY2(line > 0 && line < f.text("UsrApplyCompany")->y(), qPrintable(QString::number(line)));
}

void frmCompanyRegTest::ordinaryUserCannotChange()
{
    // Level 3 may look but not change: the buttons that write are off, for attachments too, while
    // opening an attachment stays possible.
    RegistrationFixture f(true, 3);
    for (const char *name : {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave"})
        QVERIFY2(!f.window->toolbar()->button(name)->isEnabled(), name);
    QVERIFY(!f.panel()->findChild<QPushButton *>("IsBAttachment")->isEnabled());
    QVERIFY(!f.panel()->findChild<QPushButton *>("IsBDel")->isEnabled());
    QVERIFY(f.panel()->findChild<QPushButton *>("IsBOpen")->isEnabled());
}

void frmCompanyRegTest::enterMovesOnFromDateAndPostCode()
{
    RegistrationFixture f;
    for (const char *name : {"mebPostNo", "dtpReg"}) {
        QWidget *input = f.panel()->findChild<QWidget *>(name);
        input->setFocus();
        QTRY_VERIFY(input->hasFocus());
        // A line edit or date edit in Qt does not pass the focus on at Return by itself, so the
        // window has to do it.
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_VERIFY(!input->hasFocus());
        // The focus must land on another control of the panel, not on the toolbar or the grid;
        // with no focus at all the check fails too.
        QVERIFY(f.panel()->isAncestorOf(QApplication::focusWidget()));
    }
}

void frmCompanyRegTest::closeClosesOnlyThisWindow()
{
    RegistrationFixture f;
    f.click("IsBClose");
    // The pointer turns null when the window is destroyed, not when it is hidden. Deletion may
    // wait for the event loop, hence the retry.
    QTRY_VERIFY(f.window.isNull());
    QVERIFY(f.frame.isVisible());  // the main frame stays
}

PELLONAR_TEST(frmCompanyRegTest)
#include "frmCompanyRegTest.moc"
