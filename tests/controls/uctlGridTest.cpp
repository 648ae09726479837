/*
 * Tests the whole grid control through its mouse, keyboard and search bar, using GridQuery
 * underneath to check the current record. Fixture builds the program and the data before it gives
 * the grid a source, since setting the source starts the load. The last tests use a list large
 * enough to be still loading when the user searches, sorts, filters or closes. They rely on the
 * first rows being there at once, on the rest arriving through the event loop, and on the count
 * label telling which stage has been reached. Grid rows count from 0 and Bookmark from 1.
 */
#include "TestMain.h"

#include "Companies.h"
#include "Fixtures.h"
#include "Helpers.h"
#include "SharedState.h"
#include "engines/DbEngine.h"
#include "records/clsCurrentDb.h"
#include "uctlGrid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QSignalSpy>
#include <QTest>

namespace {
// Types text as a keyboard with an input method does: one key event per character.
void typeText(QWidget *widget, const QString &text)
{
    widget->setFocus();
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Large enough that reading is still going on when a test acts on the grid. The five standard
// companies come on top, so the finished label shows 60005.
constexpr int kManyCompanies = 60000;
const QString kLoadedCount = QStringLiteral("当前显示的记录数为:%1").arg(kManyCompanies + 5);

// grid is declared after program and so is destroyed before it, while the database is still there.
// Later leaves the grid hidden, so that a test can look at it before any wait has let the event
// loop run.
struct Fixture {
    ProgramFixture program;
    uctlGrid grid;
    int opened = 0;
    enum class Shown { AtOnce, Later };
    Fixture(const QString &source = "Select * From 基本情况表", int moreCompanies = 0, Shown shown = Shown::AtOnce)
    {
        program.createDatabase();
        program.logInAs("admin", 1);
        addCompanies(standardCompanies());
        if (moreCompanies > 0)
            addNumberedCompanies(moreCompanies);
        // The opener is static and so shared by every grid, and this lambda points into the
        // Fixture. The destructor clears it, or a later double-click would call into a destroyed
        // object. With two Fixtures alive, the newer one has the opener.
        uctlGrid::SetCompanyEditorOpener([this] {
            ++opened;
            return true;
        });
        grid.setIsDate("营业执照注册日期");
        grid.setDataSource(source);
        if (shown == Shown::AtOnce)
            showGrid();
    }
    void showGrid()
    {
        grid.show();
        if (!QTest::qWaitForWindowExposed(&grid))
            qWarning("the grid was not shown");
    }
    ~Fixture() { uctlGrid::SetCompanyEditorOpener({}); }

    // Widgets are looked up by object name. A wrong name or type gives null, which the callers use
    // without checking.
    template <typename T> T *child(const QString &name) { return grid.findChild<T *>(name); }
    QComboBox *combo(const QString &name) { return child<QComboBox>(name); }
    QTableView *dg() { return grid.grid(); }
    // visualRect is in viewport coordinates, so the clicks have to go to the viewport and not to
    // the view itself.
    QPoint cellCenter(int row, int column) { return dg()->visualRect(dg()->model()->index(row, column)).center(); }
    void clickCell(int row, int column, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(dg()->viewport(), button, {}, cellCenter(row, column));
    }
};
}  // namespace

class uctlGridTest : public QObject
{
    Q_OBJECT
private slots:
    void showsTheListWithItsCount();
    void clickFillsTheSearchBar();
    void clickInFirstColumnLeavesTheBar();
    void rightClickFillsAndOffersTheMenu();
    void doubleClickOpensTheCompany();
    void doubleClickInAnotherListDoesNothing();
    void dateBoxesTakeATypedDateWhole_data();
    void dateBoxesTakeATypedDateWhole();
    void enterInTheFindBoxRemembersAndFinds();
    void ctrlFTakesTheKeysToTheFindBox();
    void enterInTheFilterBoxFilters();
    void buttonsRunTheirOperations();
    void neverNarrowerThanItsSearchBar();
    void largeListShowsItsFirstRowsAndGoesOnLoading();
    void searchAndSortMidLoadSeeEveryRow();
    void newQueryOrClosingMidLoadStopsTheLoad();
};

void uctlGridTest::showsTheListWithItsCount()
{
    Fixture f;
    QCOMPARE(f.dg()->model()->rowCount(), 5);
    QCOMPARE(f.child<QLabel>("lblCount")->text(), QStringLiteral("当前显示的记录数为:5"));
    QCOMPARE(f.combo("Combo1")->count(), 27);
    QCOMPARE(f.combo("Combo1")->itemText(2), QStringLiteral("申请单位名称"));
    // The column box starts empty although it has 27 entries, so a search has no column until one
    // is clicked or typed.
    QVERIFY(f.combo("Combo1")->currentText().isEmpty());
    QVERIFY(f.child<QRadioButton>("Opt(1)")->isChecked());
    QCOMPARE(f.dg()->toolTip(), QStringLiteral("(双击显示该公司的详细信息!)"));
    // Rows of fixed height need not be measured by their contents, which counts in a list of
    // thousands.
    QCOMPARE(f.dg()->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
}

// A click on a cell puts its column into Combo1 and its value into both the find and the filter
// box, and makes its row the current record: grid row 1 is Bookmark 2.
void uctlGridTest::clickFillsTheSearchBar()
{
    Fixture f;
    f.clickCell(1, 2);
    QCOMPARE(f.combo("Combo1")->currentText(), QStringLiteral("申请单位名称"));
    QCOMPARE(f.combo("UsrText1")->currentText(), QStringLiteral("北京安泰电器有限公司"));
    QCOMPARE(f.combo("UsrText2")->currentText(), QStringLiteral("北京安泰电器有限公司"));
    QCOMPARE(f.grid.query().rsGrid()->Bookmark(), 2);
}

void uctlGridTest::clickInFirstColumnLeavesTheBar()
{
    Fixture f;
    f.clickCell(2, 0);
    QVERIFY(f.combo("Combo1")->currentText().isEmpty());
    QVERIFY(f.combo("UsrText1")->currentText().isEmpty());
    // An empty list has no cell to aim at, so the click goes to a fixed point of the viewport.
    Fixture empty("Select * From 基本情况表 Where ID = -1");
    QTest::mouseClick(empty.dg()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(empty.combo("Combo1")->currentText().isEmpty());
}

// A right click first fills the bar like a left click and then opens the menu, so the menu
// commands act on the cell under the mouse.
void uctlGridTest::rightClickFillsAndOffersTheMenu()
{
    Fixture f;
    f.clickCell(3, 14, Qt::RightButton);
    QCOMPARE(f.combo("Combo1")->currentText(), QStringLiteral("注册地址"));
    QCOMPARE(f.combo("UsrText2")->currentText(), QStringLiteral("上海市"));
    QMenu *menu = f.child<QMenu>("mnu_");
    // The menu may open only after the click has been handled, so this waits for it.
    QTRY_VERIFY(menu->isVisible());
    QStringList captions;
    for (QAction *a : menu->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(captions,
             (QStringList{"查找", "筛选", "排除", "-", "升序", "降序", "-", "返回", "自动刷新", "-", "导出到 Excel…",
                          "导出为 CSV…", "-", "打印…", "打印预览…"}));
    // "排除" from the menu leaves out the clicked value.
    menu->findChild<QAction *>("mnu_NotFiter")->trigger();
    menu->hide();
    // One of the five companies is in 上海市, and leaving it out keeps four.
    QCOMPARE(f.dg()->model()->rowCount(), 4);
    QVERIFY(f.dg()->isEnabled());
}

void uctlGridTest::doubleClickOpensTheCompany()
{
    Fixture f;
    // This is a global that an earlier test may have set, so it starts from a known value.
    SelectedCompanyID = 0;
    const QPoint at = f.cellCenter(3, 2);
    // A real double-click begins with an ordinary click, so both are sent to the same point. Grid
    // row 3 holds the company with ID 4.
    QTest::mouseClick(f.dg()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(f.dg()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(SelectedCompanyID, qint64(4));
    QCOMPARE(f.opened, 1);
}

void uctlGridTest::doubleClickInAnotherListDoesNothing()
{
    Fixture f("Select * From 专家表");
    {
        // One expert, so the list has a row to double-click.
        RecordsetPtr rs = f.grid.query().rsGrid();
        rs->AddNew();
        rs->Collect("姓名", "张三");
        rs->Update();
    }
    // Any value would do here: it must simply still be there after the double-click.
    SelectedCompanyID = 77;
    const QPoint at = f.cellCenter(0, 1);
    QTest::mouseClick(f.dg()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(f.dg()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(SelectedCompanyID, qint64(77));
    QCOMPARE(f.opened, 0);
    // Nor does it promise one.
    QVERIFY(f.dg()->toolTip().isEmpty());
}

void uctlGridTest::dateBoxesTakeATypedDateWhole_data()
{
    QTest::addColumn<bool>("clickYear");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("typed");  // "<" is Backspace
    QTest::addColumn<QDate>("expected");
    // The boxes start at 2006-1-17.
    QTest::newRow("a year typed where clicked") << true << false << "1999" << QDate(1999, 1, 17);
    QTest::newRow("all selected, a whole date") << false << true << "2000-1-1" << QDate(2000, 1, 1);
    // No day has three digits, so neither 319 nor 311 can stand. Whichever key the Backspace takes
    // back, the box has to end on 31.
    QTest::newRow("slashes, a key taken back") << false << true << "2003/12/319<1" << QDate(2003, 12, 31);
    QTest::newRow("no date made: kept") << false << true << "20" << QDate(2006, 1, 17);
}

// Runs the same keys through both date boxes. A point 4 pixels from the left edge falls in the
// year, and Tab leaves the box, so that the typed text is settled before the date is read.
void uctlGridTest::dateBoxesTakeATypedDateWhole()
{
    QFETCH(bool, clickYear);
    QFETCH(bool, selectAll);
    QFETCH(QString, typed);
    QFETCH(QDate, expected);
    Fixture f;
    for (const char *name : {"dpkStart", "dpkEnd"}) {
        auto *box = f.child<QDateEdit>(name);
        QLineEdit *text = box->findChild<QLineEdit *>();
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(4, text->height() / 2));
        if (clickYear)
            QCOMPARE(text->selectedText(), QStringLiteral("2006"));
        if (selectAll)
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : typed) {
            if (c == QLatin1Char('<'))
                QTest::keyClick(box, Qt::Key_Backspace);
            else
                QTest::keyClicks(box, QString(c));
        }
        QTest::keyClick(box, Qt::Key_Tab);
        QCOMPARE(box->date(), expected);
    }
}

void uctlGridTest::enterInTheFindBoxRemembersAndFinds()
{
    Fixture f;
    f.combo("Combo1")->setEditText("申请单位名称");
    QComboBox *find = f.combo("UsrText1");
    find->setEditText("煤矿");
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(f.combo("UsrText1")->count(), 1);
    QCOMPARE(f.grid.query().rsGrid()->Bookmark(), 3);
    QCOMPARE(f.dg()->currentIndex().row(), 2);  // the grid follows
    // The second Enter goes on from the row found first, from 3 to 5, instead of finding the same
    // row again.
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(f.combo("UsrText1")->count(), 1);  // remembered once
    QCOMPARE(f.grid.query().rsGrid()->Bookmark(), 5);
}

// The keys are sent to whichever widget has the focus, so the test passes only if Ctrl+F really
// moved it.
void uctlGridTest::ctrlFTakesTheKeysToTheFindBox()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.grid));
    f.clickCell(0, 2);  // 申请单位名称 of the first company: the bar holds its name
    QVERIFY(f.dg()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QComboBox *find = f.combo("UsrText1");
    QVERIFY(find->lineEdit()->hasFocus());
    // The old text is selected as a whole, so the first typed character replaces it. Otherwise 煤矿
    // would be added to the company name and nothing would be found.
    QCOMPARE(find->lineEdit()->selectedText(), find->currentText());  // typed over
    typeText(QApplication::focusWidget(), "煤矿");
    QCOMPARE(find->currentText(), QStringLiteral("煤矿"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(f.dg()->currentIndex().row(), 2);
}

// Enter in this box filters, where in the find box it searches. The typed text is remembered in
// the list of its own box.
void uctlGridTest::enterInTheFilterBoxFilters()
{
    Fixture f;
    f.combo("Combo1")->setEditText("注册地址");
    QComboBox *filter = f.combo("UsrText2");
    filter->setEditText("山西");
    QTest::keyClick(filter, Qt::Key_Return);
    QCOMPARE(f.combo("UsrText2")->itemText(0), QStringLiteral("山西"));
    QCOMPARE(f.dg()->model()->rowCount(), 2);
    QCOMPARE(f.child<QLabel>("lblCount")->text(), QStringLiteral("当前显示的记录数为:2"));
}

void uctlGridTest::buttonsRunTheirOperations()
{
    Fixture f;
    f.combo("Combo1")->setEditText("ID");
    QTest::mouseClick(f.child<QPushButton>("IsBDown"), Qt::LeftButton);
    // The first column is ID, so its first cell shows the direction of the sort: 5 when
    // descending, 1 when ascending.
    QCOMPARE(f.dg()->model()->data(f.dg()->model()->index(0, 0)).toString(), QStringLiteral("5"));
    QTest::mouseClick(f.child<QPushButton>("IsBUP"), Qt::LeftButton);
    QCOMPARE(f.dg()->model()->data(f.dg()->model()->index(0, 0)).toString(), QStringLiteral("1"));

    f.combo("Combo1")->setEditText("申请单位名称");
    f.combo("UsrText2")->setEditText("煤矿");
    QTest::mouseClick(f.child<QPushButton>("isButton2"), Qt::LeftButton);
    QCOMPARE(f.dg()->model()->rowCount(), 3);
    QCOMPARE(f.combo("UsrText2")->count(), 1);
    // With "当前" the date range applies to the next filter.
    QTest::mouseClick(f.child<QRadioButton>("Opt(0)"), Qt::LeftButton);
    // Choosing the option drops the filter text, so the next filter is not nested in the previous
    // one.
    QVERIFY(f.grid.query().FilterSql().isEmpty());
    QTest::mouseClick(f.child<QPushButton>("isButton2"), Qt::LeftButton);
    // Three names match, but the date boxes still hold 2006-1-17 and the company in row 3 has no
    // date.
    QCOMPARE(f.dg()->model()->rowCount(), 2);  // the two of 2006-1-17
    QTest::mouseClick(f.child<QPushButton>("IsButton3"), Qt::LeftButton);
    QCOMPARE(f.dg()->model()->rowCount(), 5);
    QVERIFY(f.combo("Combo1")->currentText().isEmpty());  // the list of columns is filled anew

    f.combo("Combo1")->setEditText("申请单位名称");
    f.combo("UsrText1")->setEditText("煤矿");
    QTest::mouseClick(f.child<QPushButton>("IsButton1"), Qt::LeftButton);
    QCOMPARE(f.grid.query().rsGrid()->Bookmark(), 3);
    QTest::mouseClick(f.child<QPushButton>("isButton5"), Qt::LeftButton);
    // The search back starts from row 3 and finds row 1.
    QCOMPARE(f.grid.query().rsGrid()->Bookmark(), 1);
    QVERIFY(f.program.platform().messages().isEmpty());
}

void uctlGridTest::neverNarrowerThanItsSearchBar()
{
    Fixture f;
    // 5000 twips is less than the search bar needs, so the width is raised to 8670.
    f.grid.resize(TwipsToPixels(5000), TwipsToPixels(6000));
    QCOMPARE(f.grid.width(), TwipsToPixels(8670));
    f.grid.resize(TwipsToPixels(12000), TwipsToPixels(7000));
    QCOMPARE(f.dg()->width(), f.grid.width());
    // QRect::bottom() is one less than top plus height, hence the + 1. The grid ends 1100 - 960 =
    // 140 twips above the lower edge. The two amounts are converted separately, since converting
    // 140 could round differently.
    QCOMPARE(f.dg()->geometry().bottom() + 1, f.grid.height() - TwipsToPixels(1100) + TwipsToPixels(960));
}

void uctlGridTest::largeListShowsItsFirstRowsAndGoesOnLoading()
{
    // Looked at before the event loop has had a turn, so that no build is quick enough to
    // have read every row already.
    Fixture f("Select * From 基本情况表", kManyCompanies, Fixture::Shown::Later);
    QLabel *count = f.child<QLabel>("lblCount");
    // Shown with its first rows while the rest is read.
    QVERIFY2(count->text().startsWith(QStringLiteral("正在读取… ")), qPrintable(count->text()));
    QVERIFY(f.dg()->model()->rowCount() >= GridQuery::kFirstRows);
    QVERIFY(f.dg()->model()->rowCount() < kManyCompanies + 5);
    QCOMPARE(f.dg()->model()->data(f.dg()->model()->index(0, 2)).toString(), QStringLiteral("太原煤矿机械厂"));
    // Watching starts before the event loop runs, so that no appended block of rows is missed.
    QSignalSpy appended(f.dg()->model(), &QAbstractItemModel::rowsInserted);
    f.showGrid();
    // The user moves down the grid with the keys meanwhile.
    f.dg()->setFocus();
    QTest::keyClick(f.dg(), Qt::Key_Down);
    // From the first row, two steps down lead to the third. Rows appended later must not move the
    // current record, which is checked again after the load.
    QTest::keyClick(f.dg(), Qt::Key_Down);
    QCOMPARE(f.grid.query().rsGrid()->Bookmark(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(count->text(), kLoadedCount, 60000);
    QVERIFY(appended.count() > 0);  // the rest came from the event loop
    QCOMPARE(f.dg()->model()->rowCount(), kManyCompanies + 5);
    QCOMPARE(f.grid.query().rsGrid()->Bookmark(), 3);
    QCOMPARE(f.dg()->currentIndex().row(), 2);
    // The numbered companies follow the five standard ones, so number 60000 is in row 60005.
    QTest::keyClick(f.dg(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.grid.query().rsGrid()->Bookmark(), kManyCompanies + 5);
    QCOMPARE(f.grid.query().rsGrid()->Fields("申请单位名称").toString(),
             QStringLiteral("远方公司%1").arg(kManyCompanies));
}

// A search or a sort in the middle of loading first brings in the remaining rows. Otherwise a
// match near the end would be reported as missing, or the order would cover only part of the list.
void uctlGridTest::searchAndSortMidLoadSeeEveryRow()
{
    {
        Fixture f("Select * From 基本情况表", kManyCompanies);
        QVERIFY(f.grid.query().rsGrid()->IsLoading());
        typeText(f.combo("Combo1")->lineEdit(), QStringLiteral("申请单位名称"));
        typeText(f.combo("UsrText1")->lineEdit(), QStringLiteral("远方公司%1").arg(kManyCompanies - 1));
        QTest::keyClick(f.combo("UsrText1"), Qt::Key_Return);
        // Number 59999 comes after five standard companies, so it is record 60004 and grid row
        // 60003.
        QCOMPARE(f.grid.query().rsGrid()->Bookmark(), kManyCompanies + 4);
        QCOMPARE(f.dg()->currentIndex().row(), kManyCompanies + 3);
        QCOMPARE(f.child<QLabel>("lblCount")->text(), kLoadedCount);
        QVERIFY(f.program.platform().messages().isEmpty());
    }
    Fixture f("Select * From 基本情况表", kManyCompanies);
    QVERIFY(f.grid.query().rsGrid()->IsLoading());
    typeText(f.combo("Combo1")->lineEdit(), QStringLiteral("ID"));
    QTest::mouseClick(f.child<QPushButton>("IsBDown"), Qt::LeftButton);
    QCOMPARE(f.dg()->model()->rowCount(), kManyCompanies + 5);
    // The order is made in the background: the grid answers the keys meanwhile, and the row
    // the user moved to stays current once the order is shown.
    QCOMPARE(f.child<QLabel>("lblCount")->text(), QStringLiteral("正在排序…"));
    f.dg()->setFocus();
    QTest::keyClick(f.dg(), Qt::Key_Down);
    QCOMPARE(f.grid.query().rsGrid()->Fields("ID").toInt(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(f.child<QLabel>("lblCount")->text(), kLoadedCount, 60000);
    QCOMPARE(f.dg()->model()->data(f.dg()->model()->index(0, 0)).toString(), QString::number(kManyCompanies + 5));
    QCOMPARE(f.grid.query().rsGrid()->Fields("ID").toInt(), 2);
    // In descending order ID 60005 is in row 0, so ID 2 is in row 60005 - 2 = 60003. In ascending
    // order below, it is in row 1.
    QCOMPARE(f.dg()->currentIndex().row(), kManyCompanies + 3);
    // The other way round on the same column takes the order kept: shown at once.
    QTest::mouseClick(f.child<QPushButton>("IsBUP"), Qt::LeftButton);
    QCOMPARE(f.child<QLabel>("lblCount")->text(), kLoadedCount);
    QCOMPARE(f.dg()->model()->data(f.dg()->model()->index(0, 0)).toString(), QStringLiteral("1"));
    QCOMPARE(f.dg()->currentIndex().row(), 1);
    QVERIFY(f.program.platform().messages().isEmpty());
}

void uctlGridTest::newQueryOrClosingMidLoadStopsTheLoad()
{
    {
        Fixture f("Select * From 基本情况表", kManyCompanies);
        // Holding the replaced recordset lets the test ask it afterwards whether it stopped
        // loading and was closed.
        const RecordsetPtr first = f.grid.query().rsGrid();
        QVERIFY(first->IsLoading());
        // A filter mid-load: the whole list is searched, then the new list loads on its own.
        typeText(f.combo("Combo1")->lineEdit(), QStringLiteral("申请单位名称"));
        typeText(f.combo("UsrText2")->lineEdit(), QStringLiteral("公司5"));
        QTest::keyClick(f.combo("UsrText2"), Qt::Key_Return);
        QVERIFY(!first->IsLoading());
        QVERIFY(!first->isOpen());
        // 远方公司5, 50 … 59, 500 … 599, 5000 … 5999 and 50000 … 59999
        const int expected = 1 + 10 + 100 + 1000 + 10000;
        QTRY_COMPARE_WITH_TIMEOUT(f.child<QLabel>("lblCount")->text(),
                                  QStringLiteral("当前显示的记录数为:%1").arg(expected), 60000);
        QCOMPARE(f.dg()->model()->rowCount(), expected);
        // "返回" mid-load starts the list again.
        QTest::mouseClick(f.child<QPushButton>("IsButton3"), Qt::LeftButton);
        QVERIFY(f.grid.query().rsGrid()->IsLoading());
        // The second click arrives while the list from the first is still loading. That load has
        // to give way without mixing its rows into the new list.
        QTest::mouseClick(f.child<QPushButton>("IsButton3"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.child<QLabel>("lblCount")->text(), kLoadedCount, 60000);
        QVERIFY(f.program.platform().messages().isEmpty());
    }
    // The window closes mid-load: nothing more is read and nothing is left running.
    ProgramFixture program;
    program.createDatabase();
    program.logInAs("admin", 1);
    addNumberedCompanies(kManyCompanies);
    // The grid is created with new so that the test decides when it is destroyed, here in the
    // middle of the load.
    auto *grid = new uctlGrid;
    grid->setDataSource("Select * From 基本情况表");
    grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid));
    // A weak pointer does not keep the recordset alive. If it has expired once the grid is
    // deleted, no background work is holding on to it either.
    const std::weak_ptr<Recordset> loading = grid->query().rsGrid();
    QVERIFY(loading.lock()->IsLoading());
    grid->close();
    delete grid;
    QVERIFY(loading.expired());
    // Gives events still waiting in the queue a chance to run, so that a late one would show up as
    // a message or a crash.
    QTest::qWait(50);
    QVERIFY(program.platform().messages().isEmpty());
}

PELLONAR_TEST(uctlGridTest)
#include "uctlGridTest.moc"
