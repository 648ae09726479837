#include "TestMain.h"

#include "AdminCommands.h"
#include "CertificationStates.h"
#include "CompanyPanel.h"
#include "Fixtures.h"
#include "Helpers.h"
#include "Login.h"
#include "ProgramWindows.h"
#include "records/Recordset.h"
#include "ServerFixture.h"
#include "SharedState.h"
#include "UsrText.h"
#include "WindowRegistry.h"
#include "records/clsCurrentDb.h"
#include "frmCompanyReg.h"
#include "frmEdit.h"
#include "frmLogin.h"
#include "frmMain.h"
#include "frmSubMain.h"
#include "mdiFrm.h"
#include "uctlGrid.h"
#include "usrBar.h"
#include "usrCombo.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

namespace {
template <typename T> T *find(QWidget *in, const QString &name)
{
    T *found = in->findChild<T *>(name);
    if (!found)
        qWarning("no %s", qPrintable(name));
    return found;
}

void click(QWidget *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

void doubleClickRow(QTableView *grid, int row)
{
    // A row outside the view has no usable rectangle to click, so it is scrolled into view before
    // its position is asked for. Column 2 is the one rowNamed compares with the company name.
    grid->scrollTo(grid->model()->index(row, 2));
    const QPoint at = grid->visualRect(grid->model()->index(row, 2)).center();
    // A real double-click begins with a single click, which also makes the row the current one.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
}

// The window opened last in the frame.
template <typename T> T *newest(mdiFrm *frame)
{
    const QList<QMdiSubWindow *> windows = frame->area()->subWindowList(QMdiArea::CreationOrder);
    return windows.isEmpty() ? nullptr : qobject_cast<T *>(windows.last()->widget());
}

int rowNamed(QTableView *grid, const QString &name)
{
    QAbstractItemModel *m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->data(m->index(r, 2)).toString() == name)
            return r;
    return -1;
}

// The row of the company once the list has read as far (a list shows its first screen and
// reads the rest as the event loop turns, as a user waiting a moment sees it).
int rowNamedOnceRead(QTableView *grid, const QString &name)
{
    int row = -1;
    return QTest::qWaitFor([&] { return (row = rowNamed(grid, name)) >= 0; }, 5000) ? row : -1;
}
}  // namespace

// A day at the office, through the windows: the first login of a new database, a company
// registered with a document, found in the search list, opened, taken through the review,
// sent a rectification notice and reset.
class EndToEndTest : public QObject
{
    Q_OBJECT
private slots:
    // These settings belong to the process and not to the test object, so they would carry over
    // into the next test. The reset also runs when a failed check has left the scenario halfway.
    void cleanup()
    {
        EndSession();
        ClearWindowFactories();
        uctlGrid::SetCompanyEditorOpener({});
        CurrentDepartment = 0;
    }
    void companyFromRegistrationToResetAndBack();
};

void EndToEndTest::companyFromRegistrationToResetAndBack()
{
    ProgramFixture program;
    const QString location = program.createDemo("Data.mdb", 40);
    RegisterProgramWindows();
    ScriptedPlatform &p = program.platform();

    // First start on a file: the login window asks for the first super administrator. On a
    // server the administrator was made with the database, and logs in by name.
    QString chief = QStringLiteral("主任");
    if (ProgramFixture::serverEngine()) {
        chief = testUserName(chief, location);
        Admin::CreateServerAdministrator(location, chief, QStringLiteral("Anquan2006"));
    } else {
        p.inputAnswers = {chief};
        p.passwordAnswers = {QString("Anquan2006"), QString("Anquan2006")};
    }
    QPointer<mdiFrm> frame;
    auto *login = new frmLogin;
    login->setAttribute(Qt::WA_DeleteOnClose);
    connect(login, &frmLogin::loggedIn, this, [&frame] {
        frame = new mdiFrm;
        frame->resize(1400, 900);
        frame->show();
        QApplication::setActiveWindow(frame);
    });
    login->show();
    if (ProgramFixture::serverEngine())
        find<UsrText>(login, "txtUser")->setText(chief);
    find<UsrText>(login, "txtPws")->setText("Anquan2006");
    click(find<QPushButton>(login, "IsBOK"));
    QVERIFY(frame);
    QCOMPARE(CurrentUserLevel, 1);
    QVERIFY(find<QAction>(frame, "mnu_UserSetting")->isEnabled());

    // F2: register a company with its document.
    QTest::keyClick(frame, Qt::Key_F2);
    auto *registration = newest<frmCompanyReg>(frame);
    QVERIFY(registration);
    usrBar *bar = registration->toolbar();
    click(bar->button("IsBAddNew"));
    CompanyPanel *panel = registration->panel();
    find<UsrText>(panel, "UsrApplyCompany")->setText("晋城安达矿灯有限公司");
    find<UsrText>(panel, "UsrManger")->setText("赵安");
    find<UsrText>(panel, "UsrContacter")->setText("钱达");
    find<UsrText>(panel, "UsrTel")->setText("0356-2020202");
    find<QPlainTextEdit>(panel, "txtProduct")->setPlainText("矿灯");
    click(bar->button("IsBSave"));
    const qint64 id = panel->CompanyID;
    QVERIFY(id > 40);
    const QString document = program.path("营业执照.doc");
    {
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("执照");
    }
    p.fileAnswers = {document};
    click(find<QPushButton>(panel, "IsBAttachment"));
    QCOMPARE(find<QListWidget>(panel, "lstAttachment")->count(), 1);
    registration->parentWidget()->close();

    // Found in the search list and opened by a double-click.
    find<QAction>(frame, "mnu1")->trigger();
    auto *list = newest<frmMain>(frame);
    QVERIFY(list);
    QTableView *grid = list->grid()->grid();
    // The new company comes after the first screen of rows.
    const int row = rowNamedOnceRead(grid, "晋城安达矿灯有限公司");
    QVERIFY(row >= 0);
    doubleClickRow(grid, row);
    QCOMPARE(SelectedCompanyID, id);
    QPointer<frmEdit> editor;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<frmEdit *>(w); e && e->isVisible())
            editor = e;
    QVERIFY(editor);
    QCOMPARE(find<QListWidget>(editor, "lstAttachment")->count(), 1);
    editor->close();

    // Through the three departments.
    for (const auto &[menu, code] :
         {std::pair{"mnu_ArtCensor", 1}, std::pair{"mnu_LocaleCensor", 2}, std::pair{"mnu_CertCensor", 3}}) {
        find<QAction>(frame, menu)->trigger();
        auto *review = newest<frmSubMain>(frame);
        QVERIFY(review);
        QCOMPARE(review->Code(), code);
        auto *company = find<usrCombo>(review, "UsrCompany");
        QVERIFY(company->Entries().contains("晋城安达矿灯有限公司"));
        company->setText("晋城安达矿灯有限公司");
        p.messageAnswers = {AnswerYes};
        click(find<QRadioButton>(review, "Opt1"));
    }
    auto *audit = newest<frmSubMain>(frame);
    find<UsrText>(audit, "UsrText1")->setText("AQ2006-0101");
    click(find<QPushButton>(audit, "IsButton1"));
    RecordsetPtr stored = CurrentDb().OpenRecordset("Select * From 基本情况表 Where ID = " + QString::number(id));
    QCOMPARE(stored->Fields("CurrentSate").toInt(), 3);
    QCOMPARE(stored->Fields("编号").toString(), QStringLiteral("AQ2006-0101"));

    // The qualified company has its pass cancelled at audit, then a notice sent there.
    audit->findChild<usrCombo *>("UsrCompany")->setText("晋城安达矿灯有限公司");
    p.messageAnswers = {AnswerYes};
    click(find<QRadioButton>(audit, "Opt2"));  // cancels the pass: back to (2, 0)
    audit->findChild<usrCombo *>("UsrCompany")->setText("晋城安达矿灯有限公司");
    p.messageAnswers = {AnswerYes};
    click(find<QRadioButton>(audit, "Opt2"));  // now a written rectification notice
    stored = CurrentDb().OpenRecordset("Select * From 基本情况表 Where ID = " + QString::number(id));
    QCOMPARE(stored->Fields("CurrentSate").toInt(), 2);
    QCOMPARE(stored->Fields("StateErr").toInt(), 3);

    // Reset from the rectification view.
    find<QAction>(frame, "mnu_Err")->trigger();
    auto *rectification = newest<frmSubMain>(frame);
    QTableView *errors = rectification->grid()->grid();
    doubleClickRow(errors, rowNamedOnceRead(errors, "晋城安达矿灯有限公司"));
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<frmEdit *>(w); e && e->isVisible())
            editor = e;
    QVERIFY(editor);
    QVERIFY(editor->findChild<QLabel *>("lblState")->text().endsWith("出问题的环节: 审核发证部 "));
    p.messageAnswers = {AnswerYes};
    click(find<QPushButton>(editor, "IsBCancel"));
    QTRY_VERIFY(editor.isNull());
    stored = CurrentDb().OpenRecordset("Select * From 基本情况表 Where ID = " + QString::number(id));
    QCOMPARE(stored->Fields("CurrentSate").toInt(), 0);
    QCOMPARE(stored->Fields("StateErr").toInt(), 0);
    QCOMPARE(stored->Fields("编号").toString(), QStringLiteral("AQ2006-0101"));

    // The technical review department has it again.
    find<QAction>(frame, "mnu_ArtCensor")->trigger();
    auto *again = newest<frmSubMain>(frame);
    QVERIFY(rowNamedOnceRead(again->grid()->grid(), "晋城安达矿灯有限公司") >= 0);
    delete frame.data();
}

PELLONAR_TEST_ON_BOTH_ENGINES(EndToEndTest)
#include "EndToEndTest.moc"
