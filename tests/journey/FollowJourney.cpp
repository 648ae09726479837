/*
 * Plays two workstations in one process: the test works the first one's window with clicks and
 * keys, while a second session writes to the same database through recordsets. The first window is
 * never told of these writes, so the test polls it until they show. IDs are noted before the
 * changes because row numbers shift with them. The grid's menu is then used to switch following
 * off, and the window is closed and opened again to read the setting back.
 */
#include "TestMain.h"

#include "Journey.h"
#include "UsrText.h"
#include "frmCompanyReg.h"
#include "mdiFrm.h"
#include "queries/CompanyQueries.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"
#include "usrBar.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {
// Serves both as the header looked for in the grid and as the field written through the
// recordsets.
const QString kName = QStringLiteral("申请单位名称");

// Another workstation on the program's database.
std::unique_ptr<clsCurrentDb> otherWorkstation()
{
    // A session separate from CurrentDb(), so what it writes can reach the window only by way of
    // the database. The caller owns it and keeps it open to the end of the test.
    auto db = ConnectSession(CurrentDb().DatabasePath());
    if (db->ChecksLogins())
        db->ConnectAs(QString(), QString());
    return db;
}

frmCompanyReg *openRegistration(Journey &j)
{
    j.press(Qt::Key_F2);
    frmCompanyReg *window = nullptr;
    j.waitUntil([&] {
        QMdiSubWindow *child = j.activeChild();
        window = child ? qobject_cast<frmCompanyReg *>(child->widget()) : nullptr;
        return window && window->isVisible();
    });
    Journey::settle();
    return window;
}

int nameColumn(QTableView *grid)
{
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == kName)
            return c;
    return -1;
}

QString cell(QTableView *grid, int row, int column)
{
    return grid->model()->index(row, column).data().toString();
}

// Reads the field beside the grid, so waiting on it shows that the current record's details were
// refreshed too.
QString shownName(frmCompanyReg *window)
{
    return window->findChild<UsrText *>(QStringLiteral("UsrApplyCompany"))->Text();
}

}  // namespace

// Two workstations on one database: what the other saves shows in this one's open 企业登记
// without asking, the user's place kept; following is switched off from the grid's menu, and
// the choice is remembered when the window opens again.
class FollowJourney : public QObject
{
    Q_OBJECT
private slots:
    void anotherWorkstationsWorkShowsInTheOpenList();
};

void FollowJourney::anotherWorkstationsWorkShowsInTheOpenList()
{
    Journey j;
    QVERIFY(j.logIn());
    frmCompanyReg *reg = openRegistration(j);
    QVERIFY(reg);
    QTableView *grid = reg->grid();
    const int name = nameColumn(grid);
    const int companies = grid->model()->rowCount();
    j.clickRow(grid, 2);
    j.press(Qt::Key_Down);
    QCOMPARE(grid->currentIndex().row(), 3);
    // Taken from column 0 while the rows still stand as the user left them.
    const qint64 current = cell(grid, 3, 0).toLongLong();
    const qint64 first = cell(grid, 0, 0).toLongLong();

    auto other = otherWorkstation();
    QVERIFY(other->IsConnected());
    RecordsetPtr company = other->OpenRecordset(CompanyQueries::withId(current));
    company->Collect(kName, QStringLiteral("旅程改名的公司"));
    company->Update();
    RecordsetPtr added = other->OpenRecordset(CompanyQueries::all());
    added->AddNew();
    added->Collect(kName, QStringLiteral("旅程新登记的公司"));
    added->Update();
    other->OpenRecordset(CompanyQueries::withId(first))->Delete();

    QVERIFY(j.waitUntil([&] { return shownName(reg) == QStringLiteral("旅程改名的公司"); }));
    // One company is added and one deleted, so the count ends where it began: 10 would go to 11
    // and back to 10. It proves little alone, which is why the new name is awaited first and the
    // last row is checked next.
    QVERIFY(j.waitUntil([&] { return grid->model()->rowCount() == companies; }));
    QCOMPARE(cell(grid, grid->model()->rowCount() - 1, name), QStringLiteral("旅程新登记的公司"));
    // The same ID must still be current although its row number drops from 3 to 2.
    QCOMPARE(cell(grid, grid->currentIndex().row(), 0).toLongLong(), current);
    QCOMPARE(grid->currentIndex().row(), 2);  // the row above it went
    j.picture(QStringLiteral("followed"));

    // Following switched off in the grid's menu, and remembered with the window.
    QMenu *menu = j.openGridMenu(grid);
    QVERIFY(menu);
    QAction *follow = menu->findChild<QAction *>(QStringLiteral("mnu_AutoRefresh"));
    QVERIFY(follow && follow->isChecked());
    j.click(menu, menu->actionGeometry(follow).center());
    QVERIFY(j.waitUntil([&] { return !menu->isVisible(); }));
    QVERIFY(!follow->isChecked());
    QVERIFY(j.closeByTitleBar(j.activeChild()));
    // Window, menu and action are all fetched again, since the earlier pointers belong to the
    // window just closed.
    reg = openRegistration(j);
    QVERIFY(reg);
    menu = j.openGridMenu(reg->grid());
    QVERIFY(menu);
    follow = menu->findChild<QAction *>(QStringLiteral("mnu_AutoRefresh"));
    QVERIFY(follow && !follow->isChecked());
    j.press(Qt::Key_Escape);
}

PELLONAR_TEST_ON_BOTH_ENGINES(FollowJourney)
#include "FollowJourney.moc"
