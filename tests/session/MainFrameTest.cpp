/*
 * Drives the main frame through its menu actions, keys and buttons, and checks which child windows
 * appear, how large they are and what the session looks like afterwards. Tests register plain
 * titled widgets as window factories before they open the frame, because an entry whose window has
 * no factory stays disabled; the list windows are the real ones. Each test builds a Fixture with a
 * logged-in user and a standard set of companies, from which the expected counts follow. Factories
 * and CurrentDepartment are shared by the whole process, so the fixture clears the former and the
 * department tests reset the latter.
 */
#include "TestMain.h"

#include "Companies.h"
#include "Fixtures.h"
#include "Helpers.h"
#include "Login.h"
#include "SharedState.h"
#include "WindowRegistry.h"
#include "engines/DbEngine.h"
#include "engines/SqlWriter.h"
#include "records/Statistics.h"
#include "records/clsCurrentDb.h"
#include "DatabaseFollower.h"
#include "DataFixture.h"
#include "frmMain.h"
#include "mdiFrm.h"
#include "uctlGrid.h"

#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {
// The frame is held in a QPointer because it may be deleted when it closes; the pointer then turns
// null and the destructor deletes nothing.
struct Fixture {
    ProgramFixture program;
    QPointer<mdiFrm> frame;

    // The level decides only what the logged-in user may do. The companies are added for each
    // level alike: five in all, as the tests on counts and lists expect.
    explicit Fixture(int level = 1)
    {
        program.createDatabase();
        program.logInAs("admin", level);
        addCompanies(standardCompanies());
    }
    ~Fixture()
    {
        // The frame goes first, while the database and platform in program still exist. Factories
        // may capture a test's local variables by reference, so they must not stay registered for
        // the next test.
        delete frame.data();
        ClearWindowFactories();
    }
    // Call it once per fixture: the destructor deletes only the frame that the pointer holds last.
    mdiFrm *open()
    {
        frame = new mdiFrm;
        frame->show();
        return frame;
    }
    // Gives null for an unknown name. The comparison is exact, which matters with names as alike
    // as IsB1 and isB2.
    QAction *action(const QString &name) { return frame->findChild<QAction *>(name); }
    // The area lists the QMdiSubWindow shells, while the name sits on the widget inside, which can
    // be absent. The result keeps the area's default order, that of creation, so the first entry
    // is the window opened first.
    QList<QWidget *> children(const QString &name)
    {
        QList<QWidget *> found;
        for (QMdiSubWindow *sub : frame->area()->subWindowList())
            if (sub->widget() && sub->widget()->objectName() == name)
                found << sub->widget();
        return found;
    }
};

// A stand-in window registered the way the later areas register theirs.
QWidget *titledWindow(const QString &title)
{
    // No object name is set here. The tests later find the widget under the name of its factory,
    // so it receives that name while it is being opened.
    auto *w = new QWidget;
    w->setWindowTitle(title);
    return w;
}
}  // namespace

class MainFrameTest : public QObject
{
    Q_OBJECT
private slots:
    void menusCarryTheirCaptionsAndKeys_data();
    void menusCarryTheirCaptionsAndKeys();
    void windowsNotYetBuiltAreDisabled();
    void buttonsCountTheCompaniesBehindThem();
    void userAdministrationOnlyForLevelOne_data();
    void userAdministrationOnlyForLevelOne();
    void eachListChoiceOpensANewListWindow();
    void listWindowsSearchTheirLists_data();
    void listWindowsSearchTheirLists();
    void registerWindowsExistOnce();
    void departmentChoiceClosesThePreviousDepartment();
    void rectificationWindowsStayOpen();
    void restartEndsTheSession();
    void exitEndsTheSession();
    void closingTheFrameClosesEveryChild();
    void childWindowsOpenAtTheirDesignSize();
    void bringingAWindowForwardLeavesItAsItIs();
    void aFixedDialogLeavesTheOthersMaximized();
};

// The ampersand marks the access key and is part of the compared text. An empty shortcut means
// that the action must have none.
void MainFrameTest::menusCarryTheirCaptionsAndKeys_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shortcut");
    QTest::newRow("users") << "mnu_UserSetting"
                           << "系统用户管理(&U)"
                           << "";
    QTest::newRow("restart") << "mnu_LoginAgain"
                             << "重新登陆(&R)"
                             << "";
    QTest::newRow("exit") << "mnu_Exit"
                          << "退出系统(&X)"
                          << "";
    QTest::newRow("company") << "mnu_CompanyReg"
                             << "企业登记(&C)"
                             << "F2";
    QTest::newRow("appeal") << "mnu_Appeal"
                            << "申诉,争议(&A)"
                            << "F3";
    QTest::newRow("expert") << "mnu_ProReg"
                            << "专家登记(&P)"
                            << "F4";
    QTest::newRow("notices") << "mnu_InformApplyReg"
                             << "通知批签登记(&I)"
                             << "F5";
    QTest::newRow("technical") << "mnu_ArtCensor"
                               << "技术审查部(&A)"
                               << "Ctrl+D";
    QTest::newRow("site") << "mnu_LocaleCensor"
                          << "现场评审部(&L)"
                          << "Ctrl+E";
    QTest::newRow("audit") << "mnu_CertCensor"
                           << "审核发证部(&C)"
                           << "Ctrl+G";
    QTest::newRow("rectification") << "mnu_Err"
                                   << "书面通知整改的企业(&E)"
                                   << "Ctrl+H";
    QTest::newRow("qualified") << "mnu_OK"
                               << "单位发放证书的企业(&O)"
                               << "Ctrl+R";
    // The list entries share their captions with the register entries but have no key: Qt treats a
    // key held by two active actions as ambiguous and would trigger neither.
    QTest::newRow("list 1") << "mnu1"
                            << "企业登记(&C)"
                            << "";
    QTest::newRow("list 4") << "mnu4"
                            << "通知批签登记(&I)"
                            << "";
    QTest::newRow("about") << "mnu_About"
                           << "关于"
                           << "";
}

void MainFrameTest::menusCarryTheirCaptionsAndKeys()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, shortcut);
    Fixture f;
    f.open();
    QAction *a = f.action(name);
    QVERIFY(a);
    QCOMPARE(a->text(), caption);
    // toString() uses the portable form by default, so "Ctrl+D" compares equal whatever the
    // language of the desktop.
    QCOMPARE(a->shortcut().toString(), shortcut);
}

void MainFrameTest::windowsNotYetBuiltAreDisabled()
{
    Fixture f;
    f.open();
    // No factory is registered in this test, so each entry that depends on one must be disabled.
    // The four lists, the exit and the restart need none.
    for (const char *name : {"mnu_CompanyReg", "mnu_Appeal", "mnu_ProReg", "mnu_InformApplyReg", "mnu_ArtCensor",
                             "mnu_OK", "mnu_About", "mnu_UserSetting"})
        QVERIFY2(!f.action(name)->isEnabled(), name);
    for (const char *name : {"IsB1", "isB2", "isB3", "isB4", "isB5", "isButton2"})
        QVERIFY2(!f.frame->findChild<QPushButton *>(name)->isEnabled(), name);
    // A disabled button still shows its count.
    QCOMPARE(f.frame->findChild<QPushButton *>("isButton2")->text(), QStringLiteral("合格的企业\n(1)"));
    for (const char *name : {"mnu1", "mnu2", "mnu3", "mnu4", "mnu_Exit", "mnu_LoginAgain"})
        QVERIFY2(f.action(name)->isEnabled(), name);
    QVERIFY(f.frame->windowTitle().endsWith("-" + BannerText()));
}

// Each button shows how many companies its window lists, counted again when the work moves to
// another window; a department with a company past its limit shows red.
void MainFrameTest::buttonsCountTheCompaniesBehindThem()
{
    using namespace Statistics;
    Fixture f;
    f.open();
    // Reads the caption afresh on each call, because the frame rewrites it while the test runs.
    const auto text = [&](const char *name) { return f.frame->findChild<QPushButton *>(name)->text(); };
    const QStringList shown{text("IsB1"), text("isB2"), text("isB3"), text("isB4"), text("isB5"), text("isButton2")};
    QCOMPARE(shown,
             (QStringList{"企业登记\n(5)", "技术审查部\n(1)", "现场评审部\n(1)", "审核发证部\n(1)", "整改的企业\n(1)",
                          "合格的企业\n(1)"}));
    QVERIFY(f.frame->findChild<QPushButton *>("isB2")->styleSheet().isEmpty());

    // Another workstation adds a company carried over from the earlier program, registered in
    // 2000: far past technical review's 30 days. The buttons follow as the lists do.
    const QString location = CurrentDb().DatabasePath();
    {
        clsCurrentDb other(testEngine(location));
        other.Connect(location);
        DbEngine &engine = other.Engine();
        // Only the name and the registration date are given. With the other fields left out the
        // company counts for technical review, whose button goes from 1 to 2, while the total goes
        // from 5 to 6.
        engine.execute(engine.sql().insertRow(QStringLiteral("基本情况表"),
                                              {QStringLiteral("申请单位名称"), QStringLiteral("营业执照注册日期")}),
                       {QStringLiteral("久候矿灯厂"), QStringLiteral("2000-01-01")});
    }
    // Looks for foreign changes at once instead of waiting for the follower's own time. The
    // captions may change only after the event loop has run, hence the retrying comparison.
    DatabaseFollower::instance().lookNow();
    QTRY_COMPARE(text("isB2"), QStringLiteral("技术审查部\n(2)"));
    QCOMPARE(text("IsB1"), QStringLiteral("企业登记\n(6)"));
    QVERIFY(!f.frame->findChild<QPushButton *>("isB2")->styleSheet().isEmpty());
    QVERIFY(f.frame->findChild<QPushButton *>("isB3")->styleSheet().isEmpty());

    // A super administrator gives technical review a year: no longer late, once the work
    // moves to another window.
    WaitLimits limits = ReadWaitLimits(CurrentDb());
    // 36500 days reach back about a century, so a registration in 2000 is within the limit on
    // whatever day the test runs.
    limits.days[0] = 36500;
    WriteWaitLimits(CurrentDb(), limits);
    f.action("mnu1")->trigger();
    QTRY_VERIFY(f.frame->findChild<QPushButton *>("isB2")->styleSheet().isEmpty());
}

void MainFrameTest::userAdministrationOnlyForLevelOne_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("super administrator") << 1 << true;
    QTest::newRow("administrator") << 2 << false;
    QTest::newRow("ordinary user") << 3 << false;
}

void MainFrameTest::userAdministrationOnlyForLevelOne()
{
    QFETCH(int, level);
    QFETCH(bool, enabled);
    Fixture f(level);
    // Both windows get a factory, so the level alone decides whether the entries are enabled.
    // Without one they would be disabled for level 1 as well.
    RegisterWindowFactory("frmUser", [] { return titledWindow("用户管理"); });
    RegisterWindowFactory("frmHistory", [] { return titledWindow("操作记录"); });
    f.open();
    QCOMPARE(f.action("mnu_UserSetting")->isEnabled(), enabled);
    QCOMPARE(f.action("mnu_History")->isEnabled(), enabled);
    QCOMPARE(f.action("mnu_History")->text(), QStringLiteral("操作记录(&H)"));
}

void MainFrameTest::eachListChoiceOpensANewListWindow()
{
    Fixture f;
    f.open();
    // Unlike the register windows, a list is not reused: two choices give two windows.
    f.action("mnu1")->trigger();
    f.action("mnu1")->trigger();
    const QList<QWidget *> lists = f.children("frmMain");
    QCOMPARE(lists.size(), 2);
    for (QWidget *w : lists)
        QCOMPARE(w->windowTitle(), QStringLiteral("企业登记-") + BannerText());
    // These globals describe the list chosen last. Both choices were the same here, so they fit
    // either window.
    QCOMPARE(ListCaption, QStringLiteral("企业登记"));
    QCOMPARE(ListDataSource, QStringLiteral("Select * From 基本情况表"));
    auto *first = qobject_cast<frmMain *>(lists[0]);
    QCOMPARE(first->grid()->IsDate(), QStringLiteral("营业执照注册日期"));
    // Each keeps its own query: filtering one leaves the other as it was.
    first->grid()->findChild<QComboBox *>("Combo1")->setEditText("注册地址");
    first->grid()->findChild<QComboBox *>("UsrText2")->setEditText("山西");
    // This isButton2 belongs to the grid. The frame has a button of the same name, so the search
    // has to start at the grid.
    QTest::mouseClick(first->grid()->findChild<QPushButton *>("isButton2"), Qt::LeftButton);
    // Two of the five companies have an address that matches the filter; the other window must
    // still show all five.
    QCOMPARE(first->grid()->grid()->model()->rowCount(), 2);
    QCOMPARE(qobject_cast<frmMain *>(lists[1])->grid()->grid()->model()->rowCount(), 5);
}

void MainFrameTest::listWindowsSearchTheirLists_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("rows");
    QTest::newRow("companies") << "mnu1"
                               << "企业登记" << 5;
    // The fixture adds companies only, so the lists of appeals and experts are empty. They must
    // still open, with their columns in place.
    QTest::newRow("appeals") << "mnu2"
                             << "申诉,争议" << 0;
    QTest::newRow("experts") << "mnu3"
                             << "专家登记" << 0;
    QTest::newRow("rectification") << "mnu4"
                                   << "通知批签登记" << 1;
}

void MainFrameTest::listWindowsSearchTheirLists()
{
    QFETCH(QString, menu);
    QFETCH(QString, caption);
    QFETCH(int, rows);
    Fixture f;
    f.open();
    f.action(menu)->trigger();
    // value(0) gives null when no window opened, and the cast passes null on, so the next check
    // fails cleanly instead of reading past an empty list.
    auto *list = qobject_cast<frmMain *>(f.children("frmMain").value(0));
    QVERIFY(list);
    QVERIFY(list->windowTitle().startsWith(caption + "-"));
    QCOMPARE(list->grid()->grid()->model()->rowCount(), rows);
    // The date range limits a date column of this list.
    const RecordsetPtr shown = list->grid()->query().rsGrid();
    QVERIFY(shown);
    // The name in IsDate() must be a column of the query shown; otherwise the index is negative
    // and the date range would have nothing to limit.
    const int dateColumn = shown->FieldIndex(list->grid()->IsDate());
    QVERIFY2(dateColumn >= 0, qPrintable(list->grid()->IsDate()));
    // The grid takes the window's width and height less 600 twips.
    list->resize(TwipsToPixels(12000), TwipsToPixels(8000));
    // Each length is converted before the subtraction, as rounding could differ otherwise. At 15
    // twips to the pixel, 12000 gives 800 and 600 gives 40, which leaves 760.
    QCOMPARE(list->grid()->width(), TwipsToPixels(12000) - TwipsToPixels(600));
    QCOMPARE(list->grid()->height(), TwipsToPixels(8000) - TwipsToPixels(600));
}

void MainFrameTest::registerWindowsExistOnce()
{
    Fixture f;
    // Counts the factory calls. F2 builds the window, and the later click on the button must find
    // it and bring it forward, so the count stays at 1.
    int made = 0;
    RegisterWindowFactory("frmCompanyReg", [&made] {
        ++made;
        return titledWindow("企业登记");
    });
    f.open();
    QVERIFY(f.action("mnu_CompanyReg")->isEnabled());
    QVERIFY(f.frame->findChild<QPushButton *>("IsB1")->isEnabled());
    QTest::keyClick(f.frame, Qt::Key_F2);
    f.action("mnu1")->trigger();  // another window comes to the front
    QTest::mouseClick(f.frame->findChild<QPushButton *>("IsB1"), Qt::LeftButton);
    QCOMPARE(made, 1);
    QCOMPARE(f.children("frmCompanyReg").size(), 1);
    QCOMPARE(f.frame->area()->activeSubWindow()->widget()->objectName(), QStringLiteral("frmCompanyReg"));
}

void MainFrameTest::departmentChoiceClosesThePreviousDepartment()
{
    Fixture f;
    QList<int> departments;
    RegisterWindowFactory("frmSubMain", [&departments] {
        // Records the department at the moment of building, which shows that the frame sets
        // CurrentDepartment before it calls the factory.
        departments << CurrentDepartment;
        return titledWindow(DepartmentName(CurrentDepartment));
    });
    CurrentDepartment = 0;
    f.open();
    QVERIFY(f.frame->findChild<QPushButton *>("isB2")->isEnabled());
    f.action("mnu_ArtCensor")->trigger();
    // Choosing the same department again replaces its window too: the list of builds below ends as
    // 1, 1, 2, with one window left each time. A closed window may leave the area only when the
    // event loop runs, so the size is checked with retries.
    f.action("mnu_ArtCensor")->trigger();
    QTRY_COMPARE(f.frame->area()->subWindowList().size(), 1);
    // QCOMPARE wants the same type on both sides, hence the cast.
    QCOMPARE(CurrentDepartment, qint16(1));
    QTest::mouseClick(f.frame->findChild<QPushButton *>("isB3"), Qt::LeftButton);
    QTRY_COMPARE(f.frame->area()->subWindowList().size(), 1);
    QCOMPARE(f.frame->area()->subWindowList().first()->widget()->windowTitle(), QStringLiteral("现场评审部"));
    QCOMPARE(departments, (QList<int>{1, 1, 2}));
    CurrentDepartment = 0;
}

void MainFrameTest::rectificationWindowsStayOpen()
{
    Fixture f;
    RegisterWindowFactory("frmSubMain", [] { return titledWindow("书面通知整改的企业信息"); });
    CurrentDepartment = 0;
    f.open();
    // Uses the same factory name as the departments, but with CurrentDepartment at -1 the earlier
    // window is kept and a second one joins it.
    f.action("mnu_Err")->trigger();
    f.action("mnu_Err")->trigger();
    // Gives a delayed close time to happen. A retrying comparison would be satisfied at once by
    // the two windows and could miss it.
    QTest::qWait(10);
    QCOMPARE(f.frame->area()->subWindowList().size(), 2);
    QCOMPARE(CurrentDepartment, qint16(-1));
    CurrentDepartment = 0;
}

void MainFrameTest::restartEndsTheSession()
{
    Fixture f;
    f.open();
    // Makes sure a connection is open, so that its absence at the end is the work of the menu
    // action.
    CurrentDb();
    f.action("mnu_LoginAgain")->trigger();
    QVERIFY(f.program.platform().restartRequested);
    // A restart sets both flags, since the running program has to end as well; a plain exit sets
    // only endRequested.
    QVERIFY(f.program.platform().endRequested);
    QVERIFY(!IsLoggedIn);
    QVERIFY(!CurrentDbExists());
}

void MainFrameTest::exitEndsTheSession()
{
    Fixture f;
    f.open();
    CurrentDb();
    f.action("mnu_Exit")->trigger();
    QVERIFY(!f.program.platform().restartRequested);
    QVERIFY(f.program.platform().endRequested);
    QVERIFY(CurrentUserName.isEmpty());
    QVERIFY(!CurrentDbExists());
}

void MainFrameTest::closingTheFrameClosesEveryChild()
{
    Fixture f;
    int closed = 0;
    RegisterWindowFactory("frmAppeal", [&closed] {
        auto *w = titledWindow("申诉,争议");
        // The signal tells that the child was really destroyed and not just hidden.
        QObject::connect(w, &QObject::destroyed, [&closed] { ++closed; });
        return w;
    });
    f.open();
    f.action("mnu_Appeal")->trigger();
    f.action("mnu2")->trigger();
    // This window lies outside the MDI area, so closing the children there would not reach it.
    // WA_DeleteOnClose makes the pointer null once it has been closed.
    QPointer<QWidget> editor = new QWidget(nullptr, Qt::Window);  // as the company record editor
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
    QVERIFY(f.frame->close());
    QTRY_VERIFY(editor.isNull());
    QTRY_COMPARE(closed, 1);
    // Either outcome is accepted: the frame may be deleted on closing, or remain with an empty
    // area.
    QVERIFY(f.frame.isNull() || f.frame->area()->subWindowList().isEmpty());
    QVERIFY(IsLoggedIn);  // closing the frame does not end the session itself
}

void MainFrameTest::childWindowsOpenAtTheirDesignSize()
{
    Fixture f;
    RegisterWindowFactory("frmAppeal", [] {
        QWidget *w = titledWindow("申诉,争议");
        // The position is used for the shell and the size for the widget inside. The shell must
        // therefore be larger than 500 by 380 by its margins, or the content would be cut.
        w->setGeometry(30, 40, 500, 380);
        return w;
    });
    f.open();
    f.frame->resize(1200, 900);
    f.action("mnu_Appeal")->trigger();
    QMdiSubWindow *appeals = f.frame->area()->currentSubWindow();
    QCOMPARE(appeals->widget()->size(), QSize(500, 380));
    QCOMPARE(appeals->geometry(), QRect(QPoint(30, 40), QSize(500, 380).grownBy(appeals->contentsMargins())));
    // A list window takes the frame's free area, a title bar below the window before it.
    f.action("mnu1")->trigger();
    QMdiSubWindow *list = f.frame->area()->currentSubWindow();
    const QRect area = f.frame->area()->viewport()->rect();
    // The top margin of the shell holds its title bar, so one step down leaves the title of the
    // window before it in view.
    const int step = list->contentsMargins().top();
    // Only the top left corner moves; right and bottom stay on the area's edges. With an area of
    // 1000 by 700 and a step of 30, this list measures 970 by 670 and the next one 940 by 640. The
    // first is already one step in, because the appeals window is open.
    QCOMPARE(list->geometry(), area.adjusted(step, step, 0, 0));
    f.action("mnu1")->trigger();
    QCOMPARE(f.frame->area()->currentSubWindow()->geometry(), area.adjusted(2 * step, 2 * step, 0, 0));
}

void MainFrameTest::bringingAWindowForwardLeavesItAsItIs()
{
    Fixture f;
    RegisterWindowFactory("frmCompanyReg", [] {
        QWidget *w = titledWindow("企业登记");
        // The frame reads this property when it opens the window and maximizes it.
        w->setProperty("openMaximized", true);
        return w;
    });
    RegisterWindowFactory("frmAppeal", [] { return titledWindow("申诉,争议"); });
    f.open();
    f.action("mnu_CompanyReg")->trigger();
    QMdiSubWindow *registration = f.frame->area()->currentSubWindow();
    QVERIFY(registration->isMaximized());
    // A second choice only activates the window; it must not restore it to normal size.
    f.action("mnu_CompanyReg")->trigger();
    QVERIFY(registration->isMaximized());
    // A normal window keeps its place and size when it is brought forward again.
    f.action("mnu_Appeal")->trigger();
    QMdiSubWindow *appeals = f.frame->area()->currentSubWindow();
    // An MDI area can pass the maximized state on to the window activated next, so the window is
    // made normal before it gets a geometry of its own.
    appeals->showNormal();
    appeals->setGeometry(40, 50, 300, 200);
    f.action("mnu_CompanyReg")->trigger();
    f.action("mnu_Appeal")->trigger();
    QCOMPARE(f.frame->area()->currentSubWindow(), appeals);
    QCOMPARE(appeals->geometry(), QRect(40, 50, 300, 200));
}

void MainFrameTest::aFixedDialogLeavesTheOthersMaximized()
{
    Fixture f;
    RegisterWindowFactory("frmCompanyReg", [] {
        QWidget *w = titledWindow("企业登记");
        w->setProperty("openMaximized", true);
        return w;
    });
    RegisterWindowFactory("frmAbout", [] {
        QWidget *w = titledWindow("关于");
        // Marks a window that keeps its fixed size. It must not take over the maximized state of
        // the window behind it, nor take that state away, either on opening or on closing.
        w->setProperty("fixedDialog", true);
        w->setFixedSize(390, 240);
        return w;
    });
    f.open();
    f.action("mnu_CompanyReg")->trigger();
    QMdiSubWindow *registration = f.frame->area()->currentSubWindow();
    f.action("mnu_About")->trigger();
    QMdiSubWindow *about = f.frame->area()->currentSubWindow();
    QCOMPARE(about->widget()->objectName(), QStringLiteral("frmAbout"));
    QVERIFY(!about->isMaximized());
    QVERIFY(registration->isMaximized());
    about->close();
    QVERIFY(registration->isMaximized());
}

// As the class is declared in this source file, its moc code is included here, after the
// declaration.
PELLONAR_TEST(MainFrameTest)
#include "MainFrameTest.moc"
