/*
 * Exercises the appeal and expert registers in an MDI frame against a new database, by clicking
 * toolbar buttons and grid rows, filling fields and reading the tables again. One fixture template
 * serves both windows: its constructor creates the database and logs in, and open() makes the
 * window later, so that a test can store records first. A clicked row fills the fields, IsBEdit or
 * IsBAddNew begins a change, IsBSave writes it, and rows() fetches the result with a query of its
 * own. Answers for questions are queued on the scripted platform before the click that raises
 * them.
 */
#include "TestMain.h"

#include "Fixtures.h"
#include "OutputFiles.h"
#include "Helpers.h"
#include "records/Recordset.h"
#include "SharedState.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"
#include "frmAppeal.h"
#include "frmProReg.h"
#include "engines/SqliteEngine.h"
#include "usrBar.h"
#include "usrCombo.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

namespace {
// Window must offer toolbar() and grid(). The program is declared before the frame, so the frame
// and the windows in it are destroyed while the database still exists.
template <typename Window> struct Fixture {
    ProgramFixture program;
    QMainWindow frame;
    // The frame takes ownership through setCentralWidget(), so nothing here deletes it.
    QMdiArea *area = new QMdiArea;
    // Owned by its subwindow; the QPointer turns null when the register is deleted.
    QPointer<Window> window;

    // Level 2 may change records; level 3 is the ordinary user, who may only look at them and take
    // the list out.
    explicit Fixture(int level = 2)
    {
        program.createDatabase();
        program.logInAs("admin", level);
        frame.setCentralWidget(area);
        frame.resize(1200, 800);
        frame.show();
    }
    // Call this after storing the records the window is to show at the start. It returns the
    // register itself, not the subwindow around it.
    Window *open()
    {
        window = new Window;
        QMdiSubWindow *sub = area->addSubWindow(window);
        // Closing the subwindow deletes it together with the register inside.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->show();
        // Focus exists only in an active window, and several tests check hasFocus() or send keys
        // to the focused widget.
        QApplication::setActiveWindow(&frame);
        if (!QTest::qWaitForWindowActive(&frame))
            qWarning("the frame did not become active");
        return window;
    }
    // The word template is needed because the type of window depends on the template parameter. A
    // name that is not found gives null.
    UsrText *text(const QString &name) { return window->template findChild<UsrText *>(name); }
    QPlainTextEdit *memo() { return window->template findChild<QPlainTextEdit *>("txtText1"); }
    // A disabled button ignores the click, so a test may also use this to show that nothing
    // happens.
    void click(const char *name) { QTest::mouseClick(window->toolbar()->button(name), Qt::LeftButton); }
    // Rows count from 0 in the order the grid shows them.
    void clickRow(int row)
    {
        QTableView *dg = window->grid();
        QTest::mouseClick(dg->viewport(), Qt::LeftButton, {}, dg->visualRect(dg->model()->index(row, 1)).center());
    }
    // The argument is put straight after From, so callers can append a Where clause; a table name
    // with punctuation needs its brackets. Each call runs a new query and so sees what is stored,
    // not what the window holds.
    RecordsetPtr rows(const QString &table) { return CurrentDb().OpenRecordset("Select * From " + table); }
    // Clicks into a text field, selects what it holds and types over it.
    void type(const QString &name, const QString &text)
    {
        // this-> is needed because the parameter text hides the method of the same name.
        QLineEdit *box = this->text(name)->textBox();
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        enterText(box, text);
    }
    // Stops after 40 Tab presses, so a grid that cannot be reached by Tab gives false and not an
    // endless loop. Keys go to the focused widget, or to the window if none has the focus.
    bool tabIntoGrid()
    {
        for (int i = 0; i < 40 && !window->grid()->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(), Qt::Key_Tab);
        return window->grid()->hasFocus();
    }
    // Gives -1 when the grid has no current row.
    int currentGridRow() { return window->grid()->selectionModel()->currentIndex().row(); }
    bool enabled(const char *name) { return window->toolbar()->button(name)->isEnabled(); }
    QStringList messages() { return program.platform().messages(); }
};

using AppealFixture = Fixture<frmAppeal>;
using ExpertFixture = Fixture<frmProReg>;

// Writes the records directly, without a register window. The units keep the order of the list,
// which the tests rely on when they click rows by number; an empty QVariant as date stores Null.
void addAppeals(AppealFixture &f, const QStringList &units, const QVariant &date = QDate(2006, 1, 17))
{
    RecordsetPtr rs = f.rows("[申诉、争议表]");
    for (const QString &unit : units) {
        rs->AddNew();
        rs->Collect("争议单位名称", unit);
        rs->Collect("被申诉人姓名", "王某");
        rs->Collect("申诉时间", date);
        rs->Collect("被申诉事项", "异议");
        rs->Update();
    }
}

// Sets the fields without key events and leaves the date as it is. Callers first click IsBAddNew
// or IsBEdit, and IsBSave afterwards.
void fillAppeal(AppealFixture &f, const QString &unit)
{
    f.text("UsrText1")->setText(unit);
    f.text("UsrText2")->setText("王某");
    f.memo()->setPlainText("对审查结论有异议");
}
}  // namespace

// Each test makes its own fixture, so no record, login or queued answer passes from one to the
// next.
class RegistersTest : public QObject
{
    Q_OBJECT
private slots:
    void appealsAddChangeDelete();
    void addCancelEditOverwritesTheClickedRecord();
    void appealRequiredFieldsInControlOrder();
    void emptyRegisterSavesAndDeletesNothing();
    void expertSexAndOptionalFields();
    void expertRequiredFieldsInControlOrder();
    void ordinaryUserOnlyLooks();
    void registerGridOffersExportAndPrint();
    void deleteTwiceShowsTheNextRecord();
    void arrowKeysAndTabChooseTheRecordSaved();
    void emptyDatesStayEmpty();
    void anEmptiedAppealDateIsStoredEmpty();
    void conflictInARegisterIsSettled();
};

void RegistersTest::appealsAddChangeDelete()
{
    AppealFixture f;
    f.open();
    QVERIFY(f.window->windowTitle().startsWith("申诉争议管理"));
    f.click("IsBAddNew");
    fillAppeal(f, "太原煤矿机械厂");
    f.window->findChild<QDateEdit *>("DTPicker1")->setDate(QDate(2006, 1, 17));
    f.click("IsBSave");
    // A refused save would have left a message.
    QVERIFY(f.messages().isEmpty());
    QCOMPARE(f.window->grid()->model()->rowCount(), 1);
    RecordsetPtr stored = f.rows("[申诉、争议表]");
    QCOMPARE(stored->Fields("争议单位名称").toString(), QStringLiteral("太原煤矿机械厂"));
    QCOMPARE(stored->Fields("申诉时间").toDate(), QDate(2006, 1, 17));
    QCOMPARE(stored->Fields("被申诉事项").toString(), QStringLiteral("对审查结论有异议"));
    // Were the window still adding, the next save could create a second copy.
    QVERIFY(!f.window->IsAdding());
    // 新增 empties the fields, so a second record never carries the first one's values.
    f.click("IsBAddNew");
    QVERIFY(f.text("UsrText1")->Text().isEmpty());
    fillAppeal(f, "北京安泰电器有限公司");
    f.click("IsBSave");
    QCOMPARE(f.rows("[申诉、争议表]")->RecordCount(), 2);
    // Changing the record last clicked.
    f.clickRow(0);
    QCOMPARE(f.text("UsrText1")->Text(), QStringLiteral("太原煤矿机械厂"));
    f.click("IsBEdit");
    f.text("UsrText2")->setText("李某");
    f.click("IsBSave");
    // Fields() reads the first record of the result, which is the one clicked as row 0.
    QCOMPARE(f.rows("[申诉、争议表]")->Fields("被申诉人姓名").toString(), QStringLiteral("李某"));
    // Deleting asks with the unit's name from the second column.
    f.program.platform().messageAnswers = {AnswerNo, AnswerYes};
    // This click takes AnswerNo and both records stay; the second takes AnswerYes and one is left.
    f.click("IsBDelData");
    QCOMPARE(f.messages().last(), QStringLiteral("您确定要删除 争议单位名称:太原煤矿机械厂 的信息?"));
    QCOMPARE(f.rows("[申诉、争议表]")->RecordCount(), 2);
    f.click("IsBDelData");
    QCOMPARE(f.rows("[申诉、争议表]")->RecordCount(), 1);
    QCOMPARE(f.window->grid()->model()->rowCount(), 1);
    // The record that took its place is current and shown.
    QCOMPARE(f.text("UsrText1")->Text(), QStringLiteral("北京安泰电器有限公司"));
}

// Cancelling an addition must return to the record clicked before it. If the window lost that row,
// the edit would change 甲单位 or add a third record, so the test checks the count and both names.
void RegistersTest::addCancelEditOverwritesTheClickedRecord()
{
    AppealFixture f;
    f.open();
    for (const char *unit : {"甲单位", "乙单位"}) {
        f.click("IsBAddNew");
        fillAppeal(f, unit);
        f.click("IsBSave");
    }
    f.clickRow(1);
    f.click("IsBAddNew");
    f.click("IsBCancel");
    f.click("IsBEdit");
    fillAppeal(f, "乙单位(改)");
    f.click("IsBSave");
    RecordsetPtr stored = f.rows("[申诉、争议表]");
    QCOMPARE(stored->RecordCount(), 2);
    // ValueAt() takes the row first, then the column; column 1 is the unit's name.
    QCOMPARE(stored->ValueAt(1, 1).toString(), QStringLiteral("乙单位(改)"));
    QCOMPARE(stored->ValueAt(0, 1).toString(), QStringLiteral("甲单位"));
}

void RegistersTest::appealRequiredFieldsInControlOrder()
{
    AppealFixture f;
    f.open();
    f.click("IsBAddNew");
    // Leaves both the matter and the unit's name empty, so the focus shows which of the two is
    // checked first.
    f.text("UsrText2")->setText("王某");
    f.click("IsBSave");
    QCOMPARE(f.messages(), QStringList{"必填项,不允许为空!"});
    // Retried, since the focus may move only after events have been processed.
    QTRY_VERIFY(f.memo()->hasFocus());  // the matter box comes before the unit's name
    // The refused save leaves the addition open, so the user can fill the gap and save again.
    QVERIFY(f.window->toolbar()->button("IsBSave")->isEnabled());
    QCOMPARE(f.rows("[申诉、争议表]")->RecordCount(), 0);
}

void RegistersTest::emptyRegisterSavesAndDeletesNothing()
{
    AppealFixture f;
    f.open();
    // Without a record there is nothing to change or delete; 新增 starts one.
    for (const char *name : {"IsBEdit", "IsBDelData", "IsBSave"})
        QVERIFY2(!f.window->toolbar()->button(name)->isEnabled(), name);
    f.click("IsBAddNew");
    // Adding and cancelling has to lead back to the same state as a register just opened without
    // records.
    f.click("IsBCancel");
    QVERIFY(!f.window->toolbar()->button("IsBDelData")->isEnabled());
    QVERIFY(!f.window->toolbar()->button("IsBEdit")->isEnabled());
    QVERIFY(f.messages().isEmpty());
    QCOMPARE(f.rows("[申诉、争议表]")->RecordCount(), 0);
}

void RegistersTest::expertSexAndOptionalFields()
{
    ExpertFixture f;
    {
        // The enclosing block releases this recordset before the window opens.
        RecordsetPtr rs = f.rows("专家表");
        rs->AddNew();
        rs->Collect("姓名", "张工");
        rs->Collect("认证编码", "ZJ0001");
        rs->Update();  // no sex stored
    }
    f.open();
    QVERIFY(f.window->findChild<QRadioButton *>("Option2")->isChecked());  // anything but 男 shows 女
    f.click("IsBEdit");
    // Saved without touching the sex, so the 女 the form shows for a missing value is what gets
    // stored.
    f.click("IsBSave");
    QCOMPARE(f.rows("专家表")->Fields("性别").toString(), QStringLiteral("女"));
    // A new expert without address or native place saves.
    f.click("IsBAddNew");
    QVERIFY(f.text("UsrText1")->Text().isEmpty());
    f.text("UsrText1")->setText("李工");
    f.text("UsrText2")->setText("ZJ0002");
    // Option1 is 男 and Option2 is 女.
    f.window->findChild<QRadioButton *>("Option1")->setChecked(true);
    f.click("IsBSave");
    QVERIFY(f.messages().isEmpty());
    // Uses the Where clause that rows() lets through, because 张工 is now the first record of the
    // table.
    RecordsetPtr stored = f.rows("专家表 Where 姓名 = '李工'");
    QCOMPARE(stored->Fields("性别").toString(), QStringLiteral("男"));
    QCOMPARE(stored->Fields("住址").toString(), QString(""));
    QCOMPARE(stored->Fields("籍贯").toString(), QString(""));
    f.program.platform().messageAnswers = {AnswerYes};
    // Row 1 is 李工, added after 张工.
    f.clickRow(1);
    f.click("IsBDelData");
    QCOMPARE(f.messages().last(), QStringLiteral("您确定要删除 用户名:李工 的信息?"));
    QCOMPARE(f.rows("专家表")->RecordCount(), 1);
}

// Nothing is filled in, yet there must be one message only, and the focus goes to the certificate
// number in UsrText2, not to the name in UsrText1.
void RegistersTest::expertRequiredFieldsInControlOrder()
{
    ExpertFixture f;
    f.open();
    f.click("IsBAddNew");
    f.click("IsBSave");
    QCOMPARE(f.messages(), QStringList{"必填项,不允许为空!"});
    QTRY_VERIFY(f.text("UsrText2")->textBox()->hasFocus());  // the certificate number first
    // The combo box has to be filled as soon as the register is open: 34 + 333 = 367 entries.
    QCOMPARE(f.window->findChild<usrCombo *>("UsrCombo1")->Entries().size(), 34 + 333);
}

void RegistersTest::ordinaryUserOnlyLooks()
{
    ExpertFixture f(3);
    f.open();
    // IsBAddNew shows the level at work: on an equally empty expert register a level 2 user can
    // click it.
    for (const char *name : {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave"})
        QVERIFY2(!f.window->toolbar()->button(name)->isEnabled(), name);
}

// Deletes three records in a row with a single click in the grid, so each further deletion depends
// on the window choosing the next record by itself. Fields, current row and question must all
// agree on it.
void RegistersTest::deleteTwiceShowsTheNextRecord()
{
    AppealFixture f;
    addAppeals(f, {"甲单位", "乙单位", "丙单位"});
    f.open();
    f.clickRow(0);
    f.program.platform().messageAnswers = {AnswerYes, AnswerYes};
    f.click("IsBDelData");
    QCOMPARE(f.text("UsrText1")->Text(), QStringLiteral("乙单位"));
    // 乙单位 has moved up from row 1 to row 0.
    QCOMPARE(f.currentGridRow(), 0);
    QVERIFY(f.enabled("IsBDelData"));
    f.click("IsBDelData");
    QCOMPARE(f.messages().last(), QStringLiteral("您确定要删除 争议单位名称:乙单位 的信息?"));
    QCOMPARE(f.text("UsrText1")->Text(), QStringLiteral("丙单位"));
    // The last record: the one before it would be shown; with none left nothing is.
    f.program.platform().messageAnswers = {AnswerYes};
    f.click("IsBDelData");
    QCOMPARE(f.rows("[申诉、争议表]")->RecordCount(), 0);
    QVERIFY(f.text("UsrText1")->Text().isEmpty());
    QVERIFY(!f.enabled("IsBDelData"));
    QVERIFY(!f.enabled("IsBSave"));
    QVERIFY(!f.enabled("IsBEdit"));
    // The button is disabled by now, so no fourth question may appear: three deletions, three
    // messages.
    f.click("IsBDelData");
    QCOMPARE(f.messages().size(), 3);
    // Rules out an error message among the three.
    for (const QString &message : f.messages())
        QVERIFY2(message.startsWith("您确定要删除"), qPrintable(message));
}

void RegistersTest::arrowKeysAndTabChooseTheRecordSaved()
{
    AppealFixture f;
    addAppeals(f, {"甲单位", "乙单位"});
    f.open();
    f.clickRow(0);
    // The fields must follow the keyboard as they follow a click; otherwise the edit below would
    // go to 甲单位.
    QTest::keyClick(f.window->grid(), Qt::Key_Down);
    QCOMPARE(f.text("UsrText1")->Text(), QStringLiteral("乙单位"));
    f.click("IsBEdit");
    f.type("UsrText2", "赵某");
    f.click("IsBSave");
    QVERIFY(f.messages().isEmpty());
    // Looks the record up by unit, so the checks do not depend on the order of the table.
    auto respondent = [&f](const char *unit) {
        return f.rows(QStringLiteral("[申诉、争议表] Where 争议单位名称 = '%1'").arg(QString::fromUtf8(unit)))
            ->Fields("被申诉人姓名")
            .toString();
    };
    // The neighbour keeps its value, which shows that the save reached the chosen record only.
    QCOMPARE(respondent("甲单位"), QStringLiteral("王某"));
    QCOMPARE(respondent("乙单位"), QStringLiteral("赵某"));
    // After 新增/保存, tabbing into the grid keeps the new record, and 保存 changes it.
    f.click("IsBAddNew");
    f.type("UsrText1", "丙单位");
    f.type("UsrText2", "孙某");
    QTest::mouseClick(f.memo(), Qt::LeftButton);
    enterText(f.memo(), "异议");
    f.click("IsBSave");
    // The third record is row 2.
    QCOMPARE(f.currentGridRow(), 2);
    // A Qt item view that receives the focus without a current index may pick one itself. That
    // would swap the new record for another, and the next save would change the wrong one.
    QVERIFY(f.tabIntoGrid());
    QCOMPARE(f.currentGridRow(), 2);
    QCOMPARE(f.text("UsrText1")->Text(), QStringLiteral("丙单位"));
    f.click("IsBEdit");
    f.type("UsrText2", "周某");
    f.click("IsBSave");
    // Still three, so the second save changed 丙单位 and did not add it again.
    QCOMPARE(f.rows("[申诉、争议表]")->RecordCount(), 3);
    QCOMPARE(respondent("甲单位"), QStringLiteral("王某"));
    QCOMPARE(respondent("丙单位"), QStringLiteral("周某"));
    QVERIFY(f.messages().isEmpty());
}

void RegistersTest::emptyDatesStayEmpty()
{
    {
        // The block ends this fixture before the expert one is created, so the two programs never
        // exist side by side.
        AppealFixture f;
        addAppeals(f, {"甲单位"});
        addAppeals(f, {"乙单位"}, QVariant());
        f.open();
        auto *picker = f.window->findChild<QDateEdit *>("DTPicker1");
        // The first record is shown on opening, without a click, which leaves a date in the picker
        // for the next row to clear.
        QCOMPARE(picker->date(), QDate(2006, 1, 17));
        f.clickRow(1);
        QCOMPARE(picker->text().trimmed(), QString());  // no date shows none, not the previous one
        f.click("IsBEdit");
        // Saved untouched: neither today nor the previous record's date may slip into the empty
        // field.
        f.click("IsBSave");
        QVERIFY(f.rows("[申诉、争议表] Where 争议单位名称 = '乙单位'")->Fields("申诉时间").isNull());
        // Its calendar opens on the current month; the arrow key starts from today.
        QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 6, picker->height() / 2));
        // The click above lands 6 pixels from the right edge, on the arrow that drops the calendar
        // down.
        QCalendarWidget *calendar = picker->calendarWidget();
        QTRY_VERIFY(calendar->isVisible());
        QCOMPARE(calendar->yearShown(), QDate::currentDate().year());
        QCOMPARE(calendar->monthShown(), QDate::currentDate().month());
        QCOMPARE(calendar->selectedDate(), QDate::currentDate());
        QTest::keyClick(calendar, Qt::Key_Escape);
        QCOMPARE(picker->text().trimmed(), QString());  // nothing chosen, still empty
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Up);
        QCOMPARE(picker->date(), QDate::currentDate());
    }
    ExpertFixture f;
    {
        RecordsetPtr rs = f.rows("专家表");
        // One expert with a birth date and one without; the name is derived from that, so the
        // queries below can tell them apart.
        for (const QVariant &birth : {QVariant(QDate(1965, 5, 4)), QVariant()}) {
            rs->AddNew();
            rs->Collect("姓名", birth.isNull() ? "无生日" : "有生日");
            rs->Collect("认证编码", "ZJ");
            rs->Collect("出生日期", birth);
            rs->Update();
        }
    }
    f.open();
    f.clickRow(1);
    QCOMPARE(f.window->findChild<QDateEdit *>("DTPicker1")->text().trimmed(), QString());
    f.click("IsBEdit");
    f.click("IsBSave");
    QVERIFY(f.rows("专家表 Where 姓名 = '无生日'")->Fields("出生日期").isNull());
    // Saving the expert without a date must leave the other one's date alone.
    QCOMPARE(f.rows("专家表 Where 姓名 = '有生日'")->Fields("出生日期").toDate(), QDate(1965, 5, 4));
}

// The user edits an appeal, selects its date and deletes it, and saves with the focus still in
// the date: the appeal is stored without a date, and shows none when chosen again.
void RegistersTest::anEmptiedAppealDateIsStoredEmpty()
{
    AppealFixture f;
    addAppeals(f, {"甲单位", "乙单位"});
    f.open();
    f.clickRow(0);
    f.click("IsBEdit");
    auto *picker = f.window->findChild<QDateEdit *>("DTPicker1");
    // Near the left edge, so the click falls into the text and not on the drop-down arrow.
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(10, picker->height() / 2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QCOMPARE(picker->text().trimmed(), QString());
    f.click("IsBSave");
    QVERIFY(f.rows("[申诉、争议表] Where 争议单位名称 = '甲单位'")->Fields("申诉时间").isNull());
    // Only the edited appeal loses its date.
    QCOMPARE(f.rows("[申诉、争议表] Where 争议单位名称 = '乙单位'")->Fields("申诉时间").toDate(), QDate(2006, 1, 17));
    f.clickRow(1);
    // Showing a dated record first proves that the empty picker afterwards comes from the stored
    // Null and is not left over from the edit.
    QCOMPARE(picker->date(), QDate(2006, 1, 17));
    f.clickRow(0);
    QCOMPARE(picker->text().trimmed(), QString());
}

// A second connection to the same file plays another user. Both start from 王某; the other stores 钱某
// first, then this window saves 孙某 and must ask before it overwrites.
void RegistersTest::conflictInARegisterIsSettled()
{
    AppealFixture f;
    addAppeals(f, {"甲单位"});
    clsCurrentDb other(std::make_unique<SqliteEngine>(2000));
    other.Connect(f.program.path("Data.mdb"));
    f.open();
    RecordsetPtr theirs = other.OpenRecordset("Select * From [申诉、争议表]");
    // There is no AddNew() before it, so this changes the current record, the only one in the
    // table.
    theirs->Collect("被申诉人姓名", "钱某");
    // Has to come after open(), so that the window still holds the old value when it saves.
    theirs->Update();
    f.click("IsBEdit");
    f.type("UsrText2", "孙某");
    // Choice 0 keeps this user's own value, as the stored 孙某 shows below.
    f.program.platform().choiceAnswers = {0};
    f.click("IsBSave");
    QCOMPARE(f.program.platform().prompts.back().kind, QStringLiteral("choice"));
    QVERIFY(f.program.platform().prompts.back().text.contains("钱某"));
    QCOMPARE(f.rows("[申诉、争议表]")->Fields("被申诉人姓名").toString(), QStringLiteral("孙某"));
    // The conflict is settled and the edit is over, with nothing left to save.
    QVERIFY(!f.enabled("IsBSave"));
    QVERIFY(f.messages().isEmpty());
}

void RegistersTest::registerGridOffersExportAndPrint()
{
    ExpertFixture f(3);  // an ordinary user may take the list out
    {
        RecordsetPtr experts = f.rows("专家表");
        for (const auto &e : {std::pair{"张三", QDate(1960, 2, 29)}, std::pair{"李四", QDate(1975, 10, 1)}}) {
            experts->AddNew();
            experts->Collect("姓名", QString::fromUtf8(e.first));
            experts->Collect("出生日期", e.second);
            // The leading zeros show later whether the code is exported as text; as a number it
            // would become 42.
            experts->Collect("认证编码", "0042");
            experts->Update();
        }
    }
    f.open();
    QTableView *dg = f.window->grid();
    QTest::mouseClick(dg->viewport(), Qt::RightButton, {}, dg->visualRect(dg->model()->index(1, 1)).center());
    QMenu *menu = dg->findChild<QMenu *>("mnuListOutput");
    QTRY_VERIFY(menu && menu->isVisible());
    QStringList captions;
    // Separators have no caption of their own, so they are noted as a dash and their places are
    // compared too.
    for (QAction *a : menu->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(captions, (QStringList{"自动刷新", "-", "导出到 Excel…", "导出为 CSV…", "-", "打印…", "打印预览…"}));
    const QString target = f.program.path("experts.xlsx");
    // Queued before the click, because the export asks for its file name at once.
    f.program.platform().saveAnswers.push_back(target);
    QAction *excel = menu->findChild<QAction *>("mnu_ExportExcel");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(excel).center());
    // The save dialog is the first prompt of this test, and it proposes a name beginning with the
    // register's title.
    QVERIFY(f.program.platform().prompts.front().text.contains("专家登记-"));
    const XlsxSheet sheet = readXlsx(target);
    QCOMPARE(sheet.rowTexts(0, 4), (QStringList{"ID", "姓名", "性别", "出生日期"}));
    // Row 0 holds the headings, so the first expert is in row 1.
    QCOMPARE(sheet.cell(1, 1), (XlsxCell{"text", "张三"}));
    // Dates must arrive as date cells, not as text.
    QCOMPARE(sheet.cell(1, 3), (XlsxCell{"date", "1960-02-29"}));
    QCOMPARE(sheet.cell(2, 3), (XlsxCell{"date", "1975-10-01"}));
    QCOMPARE(sheet.cell(2, 6), (XlsxCell{"text", "0042"}));
}

PELLONAR_TEST(RegistersTest)
#include "RegistersTest.moc"
