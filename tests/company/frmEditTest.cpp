/*
 * Drives the company editor window with simulated clicks and keys against a newly created
 * database, then checks the stored rows, the messages shown and the history list. Each test builds
 * its own Fixture, which logs in, adds the standard companies and opens the editor. What the
 * editor shows is chosen by the globals CurrentDepartment and SelectedCompanyID, so they have to
 * be set before frmEdit::ShowEditor() is called. Two tests go through a uctlGrid double-click
 * instead, which reaches the editor by a hook installed for the test. Results are read back
 * through new recordsets, so the checks see what was saved and not what a widget still holds.
 */
#include "TestMain.h"

#include "CertificationStates.h"
#include "Companies.h"
#include "Fixtures.h"
#include "Helpers.h"
#include "records/Recordset.h"
#include "SharedState.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"
#include "frmEdit.h"
#include "uctlGrid.h"
#include "usrBar.h"
#include "CompanyPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {
struct Fixture {
    ProgramFixture program;
    QPointer<frmEdit> editor;
    // Level 2 is the default because the reset button shows for it when the department is -1; with
    // level 3 the button stays hidden.
    explicit Fixture(int level = 2)
    {
        program.createDatabase();
        program.logInAs("admin", level);
        addCompanies(standardCompanies());
        // Company 5 gets a note and a number that tests look for later: the number appears in the
        // state label under department 4, and a reset has to leave both in the row.
        RecordsetPtr yangquan = CurrentDb().OpenRecordset("Select * From 基本情况表 Where ID = 5");
        yangquan->Collect("ErrNote", "待整改");
        yangquan->Collect("编号", "AQ-5");
        yangquan->Update();
    }
    // The body runs before the members are destroyed, so the editor is gone before the program
    // fixture is. The QPointer is null if the editor has already been destroyed, as after a reset,
    // and deleting null does nothing. CurrentDepartment is global and would otherwise carry over
    // into the next test.
    ~Fixture()
    {
        delete editor.data();
        CurrentDepartment = 0;
    }
    frmEdit *open(qint64 id, int department)
    {
        // ShowEditor() takes no arguments and reads its input from these globals, so both
        // assignments must come first.
        CurrentDepartment = qint16(department);
        SelectedCompanyID = id;
        editor = frmEdit::ShowEditor();
        return editor;
    }
    QString state() { return editor->findChild<QLabel *>("lblState")->text(); }
    QPushButton *reset() { return editor->findChild<QPushButton *>("IsBCancel"); }
    // Opens a new recordset on every call, so a check after a save reads the stored values and not
    // an earlier copy.
    RecordsetPtr row(qint64 id)
    {
        return CurrentDb().OpenRecordset("Select * From 基本情况表 Where ID = " + QString::number(id));
    }
};
}  // namespace

// Qt Test runs the private slots as test functions, and one whose name ends in _data supplies the
// rows for its namesake. Because a Q_OBJECT class is defined in a .cpp here, the moc output has to
// be included at the end, or its meta-object code would be missing at link time.
class frmEditTest : public QObject
{
    Q_OBJECT
private slots:
    void stateFollowsTheViewOpenedLast_data();
    void stateFollowsTheViewOpenedLast();
    void resetPutsTheCompanyBackToTheStart();
    void resetAnsweredNoChangesNothing();
    void addNewIsRefusedAndDeleteDoesNothing();
    void savesTheShownCompany();
    void departmentPassMeanwhileIsNoConflict();
    void oneEditorBroughtForward();
    void companyDeletedMeanwhile();
    void historyShowsEveryStepNewestFirst();
    void storedLineBreaksAreKept();
    void noticeInTheHistoryShowsItsNote();
};

// The view, given by the department, decides the label. Company 1 still awaits the first
// department, yet opened under department 2 it names that one. Under -1 the label names the
// department that sent the notice: company 5 has StateErr 2, which gives 现场评审部, while company 1
// has no notice and shows only the dash. The reset button depends on the view and the user level,
// not on whether a notice exists.
void frmEditTest::stateFollowsTheViewOpenedLast_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<int>("department");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reset");
    QTest::newRow("none yet") << qint64(1) << 0 << 2 << "该窗体状态: -" << false;
    QTest::newRow("site assessment, whatever the stage")
        << qint64(1) << 2 << 2 << "该窗体状态: -现场评审部 审批该公司" << false;
    QTest::newRow("qualified") << qint64(5) << 4 << 2 << "该窗体状态: -合格企业 ! 编号为 :AQ-5" << false;
    QTest::newRow("rectification from 2") << qint64(5) << -1 << 2 << "该窗体状态: -出问题的环节: 现场评审部 " << true;
    QTest::newRow("rectification without notice") << qint64(1) << -1 << 2 << "该窗体状态: -" << true;
    QTest::newRow("ordinary user") << qint64(5) << -1 << 3 << "该窗体状态: -出问题的环节: 现场评审部 " << false;
}

void frmEditTest::stateFollowsTheViewOpenedLast()
{
    QFETCH(qint64, id);
    QFETCH(int, department);
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(bool, reset);
    Fixture f(level);
    f.open(id, department);
    QCOMPARE(f.state(), text);
    // isVisible() is true only if the parent windows are shown too, so the rows expecting true
    // also prove that the editor is on screen.
    QCOMPARE(f.reset()->isVisible(), reset);
    QVERIFY(f.editor->windowTitle().startsWith(f.editor->panel()->CompanyName() + " 的详细信息.-"));
    QVERIFY(f.editor->windowFlags() & Qt::WindowStaysOnTopHint);
}

void frmEditTest::resetPutsTheCompanyBackToTheStart()
{
    Fixture f;
    f.open(5, -1);
    // The answer must be in place before the click, since the question is asked and answered while
    // the click is being handled.
    f.program.platform().messageAnswers = {AnswerYes};
    QTest::mouseClick(f.reset(), Qt::LeftButton);
    QCOMPARE(f.program.platform().messages().last(),
             QStringLiteral("您确定要将公司: 阳泉煤矿电缆厂 谁为初试状态吗?(没经过任何部门审批的状态)"));
    // A reset sets only the two state fields to 0; the note and the number written by the fixture
    // stay in the row.
    RecordsetPtr row = f.row(5);
    QCOMPARE(row->Fields("CurrentSate").toInt(), 0);
    QCOMPARE(row->Fields("StateErr").toInt(), 0);
    QCOMPARE(row->Fields("ErrNote").toString(), QStringLiteral("待整改"));
    QCOMPARE(row->Fields("编号").toString(), QStringLiteral("AQ-5"));
    // The window is given time to go away, as its deletion may need the event loop. From here
    // f.editor is null, so state() and reset() can no longer be called.
    QTRY_VERIFY(f.editor.isNull());
    QCOMPARE(CurrentDb().OpenRecordset(Certification::ListingQuery(1))->RecordCount(), 2);
}

void frmEditTest::resetAnsweredNoChangesNothing()
{
    Fixture f;
    f.open(5, -1);
    f.program.platform().messageAnswers = {AnswerNo};
    QTest::mouseClick(f.reset(), Qt::LeftButton);
    // 2 is the value from before the click, the one the label shows as 现场评审部.
    QCOMPARE(f.row(5)->Fields("StateErr").toInt(), 2);
    QVERIFY(f.editor->isVisible());
}

void frmEditTest::addNewIsRefusedAndDeleteDoesNothing()
{
    Fixture f;
    f.open(1, 1);
    usrBar *bar = f.editor->toolbar();
    QTest::mouseClick(bar->button("IsBAddNew"), Qt::LeftButton);
    // Comparing the whole list also proves that this was the only message so far.
    QCOMPARE(f.program.platform().messages(), QStringList{"该状态不能新增,若要新增数据,请在企业登记处添加!"});
    QVERIFY(!bar->button("IsBAddNew")->isEnabled());
    QCOMPARE(bar->CurrentSate(), 0);
    QTest::mouseClick(bar->button("IsBDelData"), Qt::LeftButton);
    QCOMPARE(CurrentDb().OpenRecordset("Select * From 基本情况表")->RecordCount(), 5);
}

void frmEditTest::savesTheShownCompany()
{
    Fixture f;
    f.open(4, 0);
    // Each first save in these tests goes out with manager, contact, telephone and product filled,
    // either typed here or already stored. A new test that saves should do the same.
    UsrText *contact = f.editor->panel()->findChild<UsrText *>("UsrContacter");
    QTest::mouseClick(f.editor->toolbar()->button("IsBEdit"), Qt::LeftButton);
    contact->setText("王五");
    for (const char *name : {"UsrManger", "UsrTel"})
        f.editor->panel()->findChild<UsrText *>(name)->setText("x");
    f.editor->panel()->findChild<QPlainTextEdit *>("txtProduct")->setPlainText("矿灯");
    QTest::mouseClick(f.editor->toolbar()->button("IsBSave"), Qt::LeftButton);
    QCOMPARE(f.row(4)->Fields("联系人").toString(), QStringLiteral("王五"));
    // Still five rows: the save changed company 4 and did not add a copy.
    QCOMPARE(CurrentDb().OpenRecordset("Select * From 基本情况表")->RecordCount(), 5);
    // Renamed to another company's name, it is refused: a lookup by name must find one.
    QTest::mouseClick(f.editor->toolbar()->button("IsBEdit"), Qt::LeftButton);
    QLineEdit *name = f.editor->panel()->findChild<UsrText *>("UsrApplyCompany")->textBox();
    QTest::mouseClick(name, Qt::LeftButton);
    // Selecting everything first makes the typed name replace the old one; enterText alone would
    // insert it at the cursor.
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    enterText(name, "北京安泰电器有限公司");
    QTest::mouseClick(f.editor->toolbar()->button("IsBSave"), Qt::LeftButton);
    QCOMPARE(f.program.platform().messages().last(),
             QStringLiteral("库中已经存在 北京安泰电器有限公司 单位的信息! 无法保存..."));
    QCOMPARE(f.row(4)->Fields("申请单位名称").toString(), QStringLiteral("O'Neil 矿灯厂"));
    // Save is still enabled, so a refused save leaves the editor in editing mode and the name can
    // be corrected.
    QVERIFY(f.editor->toolbar()->button("IsBSave")->isEnabled());
}

void frmEditTest::departmentPassMeanwhileIsNoConflict()
{
    Fixture f;
    f.open(1, 1);
    // While the editor is open, the company is passed in a department window.
    RecordsetPtr company = Certification::LookUpCompany("太原煤矿机械厂");
    // Written through a separate recordset, so the row the editor read on opening is now older
    // than the stored one.
    Certification::WritePass(*company, 1);
    QTest::mouseClick(f.editor->toolbar()->button("IsBEdit"), Qt::LeftButton);
    for (const char *name : {"UsrManger", "UsrContacter", "UsrTel"}) {
        QLineEdit *box = f.editor->panel()->findChild<UsrText *>(name)->textBox();
        QTest::mouseClick(box, Qt::LeftButton);
        enterText(box, "0351-9");
    }
    QTest::mouseClick(f.editor->panel()->findChild<QPlainTextEdit *>("txtProduct"), Qt::LeftButton);
    enterText(f.editor->panel()->findChild<QPlainTextEdit *>("txtProduct"), "电机");
    QTest::mouseClick(f.editor->toolbar()->button("IsBSave"), Qt::LeftButton);
    QVERIFY(f.program.platform().prompts.empty());
    QCOMPARE(f.row(1)->Fields("联系电话").toString(), QStringLiteral("0351-9"));
    // The state must still be 1: had the editor written back its whole old row, the department's
    // pass would have been undone.
    QCOMPARE(f.row(1)->Fields("CurrentSate").toInt(), 1);
    // A second save goes through as well: the editor holds the row as stored now.
    QTest::mouseClick(f.editor->toolbar()->button("IsBEdit"), Qt::LeftButton);
    QLineEdit *tel = f.editor->panel()->findChild<UsrText *>("UsrTel")->textBox();
    QTest::mouseClick(tel, Qt::LeftButton);
    // The click lands beyond the short text, which puts the cursor at its end, so "0351-9" becomes
    // "0351-91".
    enterText(tel, "1");
    QTest::mouseClick(f.editor->toolbar()->button("IsBSave"), Qt::LeftButton);
    QVERIFY(f.program.platform().prompts.empty());
    QCOMPARE(f.row(1)->Fields("联系电话").toString(), QStringLiteral("0351-91"));
}

void frmEditTest::oneEditorBroughtForward()
{
    Fixture f;
    // The double-click of a company list opens the editor through the grid's hook.
    uctlGrid::SetCompanyEditorOpener([] { return frmEdit::ShowEditor() != nullptr; });
    uctlGrid grid;
    grid.setDataSource("Select * From 基本情况表");
    grid.show();
    QTableView *dg = grid.grid();
    // visualRect() gives viewport coordinates, so the events go to the viewport and not to the
    // table itself. Rows count from 0 and IDs from 1: row 1 is company 2, row 3 is company 4.
    auto doubleClick = [&](int row) {
        const QPoint at = dg->visualRect(dg->model()->index(row, 2)).center();
        QTest::mouseClick(dg->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(dg->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick(1);
    f.editor = qobject_cast<frmEdit *>(QApplication::activeWindow());
    QPointer<frmEdit> first;
    // Searches all top-level windows because the active window may be another one, or none,
    // depending on the platform.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<frmEdit *>(w); e && e->isVisible())
            first = e;
    QVERIFY(first);
    QCOMPARE(first->panel()->CompanyID, qint64(2));
    doubleClick(3);
    int editors = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<frmEdit *>(w) && w->isVisible())
            ++editors;
    QCOMPARE(editors, 1);
    QCOMPARE(first->panel()->CompanyID, qint64(2));  // still the first company
    // The selection moves on to company 4 while the open editor keeps company 2, so the global
    // does not tell which company an open editor shows.
    QCOMPARE(SelectedCompanyID, qint64(4));
    // Hands the editor to the fixture, whose destructor deletes it.
    f.editor = first;
    // The opener is static and would outlast this test, so it is emptied again.
    uctlGrid::SetCompanyEditorOpener({});
}

void frmEditTest::companyDeletedMeanwhile()
{
    Fixture f;
    uctlGrid::SetCompanyEditorOpener([] { return frmEdit::ShowEditor() != nullptr; });
    uctlGrid grid;
    grid.setDataSource("Select * From 基本情况表");
    grid.show();
    QTableView *dg = grid.grid();
    const int companies = dg->model()->rowCount();
    // Deleted elsewhere after the list was read.
    CurrentDb().Execute("Delete From 基本情况表 Where ID = 3");
    const QPoint at = dg->visualRect(dg->model()->index(2, 2)).center();
    QTest::mouseClick(dg->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(dg->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(f.program.platform().messages(), QStringList{"没有找到这家申请单位(它可能已被其他工作站删除)。"});
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<frmEdit *>(w) || !w->isVisible());
    // The list and its count show what is stored.
    QCOMPARE(dg->model()->rowCount(), companies - 1);
    QCOMPARE(grid.findChild<QLabel *>("lblCount")->text(), QStringLiteral("当前显示的记录数为:%1").arg(companies - 1));
    uctlGrid::SetCompanyEditorOpener({});
}

void frmEditTest::historyShowsEveryStepNewestFirst()
{
    Fixture f;
    // The fixture added the companies as admin, so the oldest entry carries that name and the
    // passes below carry this one.
    f.program.logInAs("张三", 2);
    for (int department = 1; department <= 2; ++department) {
        // The row is read again for each department, so the second pass starts from the state the
        // first one stored.
        RecordsetPtr company = f.row(1);
        Certification::WritePass(*company, department);
    }
    f.open(1, 0);
    QListWidget *history = f.editor->history();
    QVERIFY(history->isVisible());
    QStringList lines;
    for (int i = 0; i < history->count(); ++i)
        lines << history->item(i)->text().mid(17);  // after "yyyy-MM-dd hh:mm "
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d $")
                .match(history->item(0)->text().left(17))
                .hasMatch());
    // Department 2 passed last and comes first. Both steps can fall in the same minute, so the
    // displayed time alone does not settle their order.
    QCOMPARE(lines.mid(0, 2),
             (QStringList{"张三 现场评审部 审查合格: 待现场评审 → 待审核发证",
                          "张三 技术审查部 审查合格: 待技术审查 → 待现场评审"}));
    QVERIFY2(lines.last().startsWith("admin 新增: "), qPrintable(lines.last()));

    // A change saved in the editor comes first at once.
    QTest::mouseClick(f.editor->toolbar()->button("IsBEdit"), Qt::LeftButton);
    f.editor->panel()->findChild<UsrText *>("UsrContacter")->setText("王五");
    for (const char *name : {"UsrManger", "UsrTel"})
        f.editor->panel()->findChild<UsrText *>(name)->setText("x");
    f.editor->panel()->findChild<QPlainTextEdit *>("txtProduct")->setPlainText("矿灯");
    QTest::mouseClick(f.editor->toolbar()->button("IsBSave"), Qt::LeftButton);
    // The semicolons on both sides show that the contact stands among other changes in one entry;
    // an empty old value is written as (空).
    QVERIFY2(history->item(0)->text().mid(17).startsWith("张三 修改: ")
                 && history->item(0)->text().contains("; 联系人: (空) → 王五; "),
             qPrintable(history->item(0)->text()));
}

// Texts of the earlier Windows program break their lines with CR LF: a save that leaves such a
// box alone writes it back unchanged (no change in the history), and an edit keeps CR LF.
void frmEditTest::storedLineBreaksAreKept()
{
    Fixture f;
    {
        // Stored before the editor opens, so the editor loads texts that contain CR LF.
        // QPlainTextEdit returns line breaks as a plain LF, so writing its text back as it is
        // would alter both fields.
        RecordsetPtr company = f.row(1);
        company->Collect("产品名称", "矿用电缆\r\n矿灯");
        company->Collect("法人单位签署意见", "同意\r\n申请");
        company->Update();
    }
    f.open(1, 0);
    QTest::mouseClick(f.editor->toolbar()->button("IsBEdit"), Qt::LeftButton);
    for (const char *name : {"UsrManger", "UsrContacter", "UsrTel"}) {
        QLineEdit *box = f.editor->panel()->findChild<UsrText *>(name)->textBox();
        QTest::mouseClick(box, Qt::LeftButton);
        enterText(box, "8");
    }
    QTest::mouseClick(f.editor->toolbar()->button("IsBSave"), Qt::LeftButton);
    QVERIFY(f.program.platform().prompts.empty());
    QCOMPARE(f.row(1)->Fields("产品名称").toString(), QStringLiteral("矿用电缆\r\n矿灯"));
    QCOMPARE(f.row(1)->Fields("法人单位签署意见").toString(), QStringLiteral("同意\r\n申请"));
    const QString saved = f.editor->history()->item(0)->text();
    QVERIFY2(saved.contains("修改: ") && !saved.contains("产品名称") && !saved.contains("法人单位签署意见"),
             qPrintable(saved));

    QTest::mouseClick(f.editor->toolbar()->button("IsBEdit"), Qt::LeftButton);
    auto *product = f.editor->panel()->findChild<QPlainTextEdit *>("txtProduct");
    QTest::mouseClick(product, Qt::LeftButton);
    // The click puts the cursor somewhere inside the text; Ctrl+End moves it to the very end, so
    // the new line follows 矿灯.
    QTest::keyClick(product, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(product, Qt::Key_Return);
    enterText(product, "电机");
    QTest::mouseClick(f.editor->toolbar()->button("IsBSave"), Qt::LeftButton);
    QCOMPARE(f.row(1)->Fields("产品名称").toString(), QStringLiteral("矿用电缆\r\n矿灯\r\n电机"));
}

// A notice is sent with a reason: the history shows it with the step.
void frmEditTest::noticeInTheHistoryShowsItsNote()
{
    Fixture f;
    RecordsetPtr company = f.row(1);
    // The note is written before the notice, so it is already in the row when the step is recorded
    // and can appear after 备注 in the same entry.
    Certification::WriteNote(*company, "缺少检测记录", 1);
    Certification::WriteNotice(*company, 1);
    f.open(1, 0);
    const QString line = f.editor->history()->item(0)->text().mid(17);
    QCOMPARE(line,
             QStringLiteral("admin 技术审查部 通知整改: 待技术审查 → 书面通知整改(技术审查部),备注:缺少检测记录"));
}

PELLONAR_TEST(frmEditTest)
#include "frmEditTest.moc"
