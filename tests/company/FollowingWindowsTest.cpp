/*
 * Two sessions work on one database: the program's own, which the open windows show, and a second
 * one that adds, changes and deletes companies behind its back. A test opens a window, writes
 * through the second session and then waits for the grid, the fields, the history list or the
 * company box to catch up. Nothing here tells the window to refresh, so it has to notice the
 * change by itself. The waits are long but end as soon as the value is right. One test checks the
 * opposite case, a company in edit that must hold still until the edit is cancelled.
 */
#include "TestMain.h"

#include "CompanyFixture.h"
#include "CertificationStates.h"
#include "SharedState.h"
#include "frmEdit.h"
#include "frmSubMain.h"
#include "queries/CompanyQueries.h"

#include <QListWidget>
#include <QMdiArea>
#include <QtDebug>

#include <memory>

namespace {

const QString kName = QStringLiteral("申请单位名称");
constexpr int kShownWithin = 60000;  // following looks once a second; a loaded machine may take far longer

// Another workstation on the same database as the program's session.
struct OtherWorkstation {
    std::unique_ptr<clsCurrentDb> db;

    OtherWorkstation()
    {
        // The path comes from the program's current session, so a fixture must have set up and
        // connected the database before this object is made.
        db = ConnectSession(CurrentDb().DatabasePath());
        if (db->ChecksLogins())
            db->ConnectAs(QString(), QString());
        // QVERIFY would return from the constructor alone and the test would run on, so a failed
        // connection is printed here and a later timeout can be traced back to it.
        if (!db->IsConnected())
            qWarning().noquote() << "the other workstation did not connect:" << db->ConnectionError();
    }
    void rename(qint64 key, const QString &name) { set(key, kName, name); }
    // Opens just the row with this key, assigns one column and writes it; the test names no other
    // column of the company.
    void set(qint64 key, const QString &column, const QVariant &value)
    {
        RecordsetPtr rs = db->OpenRecordset(CompanyQueries::withId(key));
        rs->Collect(column, value);
        rs->Update();
    }
    qint64 add(const QString &name, int state = 0)
    {
        RecordsetPtr rs = db->OpenRecordset(CompanyQueries::all());
        rs->AddNew();
        rs->Collect(kName, name);
        rs->Collect(QStringLiteral("CurrentSate"), state);
        rs->Update();
        // The key is read after Update, once the row has been stored and has one.
        return rs->Fields(QStringLiteral("ID")).toLongLong();
    }
    void remove(qint64 key) { db->OpenRecordset(CompanyQueries::withId(key))->Delete(); }
};

// Finds the name column by its header text, so the order of the columns doesn't matter. With no
// such header the column stays -1, the indexes are invalid, and a grid of five rows gives five
// empty strings.
QStringList gridNames(QTableView *grid)
{
    QStringList names;
    QAbstractItemModel *model = grid->model();
    int column = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == kName)
            column = c;
    for (int r = 0; r < model->rowCount(); ++r)
        names << model->index(r, column).data().toString();
    return names;
}

QString currentName(QTableView *grid)
{
    const int row = grid->selectionModel()->currentIndex().row();
    // An invalid current index has row -1, which gives an empty name; value() does the same for a
    // row past the end.
    return row < 0 ? QString() : gridNames(grid).value(row);
}

}  // namespace

class FollowingWindowsTest : public QObject
{
    Q_OBJECT
private slots:
    void theRegistrationListShowsAnotherWorkstationsChangeInsertAndDelete()
    {
        RegistrationFixture f;
        OtherWorkstation other;
        QTableView *grid = f.window->grid();
        // Row 1 is company 2, which the three changes below leave alone, so it must still be
        // current afterwards.
        f.selectRow(1);
        QCOMPARE(currentName(grid), QStringLiteral("北京安泰电器有限公司"));

        other.rename(1, QStringLiteral("太原煤矿机械总厂"));
        other.add(QStringLiteral("忻州矿灯厂"));
        other.remove(3);
        // The changes may arrive in separate looks, so the whole list is awaited: company 1
        // renamed in place, company 3 gone, the new one last, which makes five again (5 - 1 + 1).
        QTRY_COMPARE_WITH_TIMEOUT(gridNames(grid),
                                  (QStringList{QStringLiteral("太原煤矿机械总厂"),
                                               QStringLiteral("北京安泰电器有限公司"), QStringLiteral("O'Neil 矿灯厂"),
                                               QStringLiteral("阳泉煤矿电缆厂"), QStringLiteral("忻州矿灯厂")}),
                                  kShownWithin);
        QCOMPARE(currentName(grid), QStringLiteral("北京安泰电器有限公司"));
        QCOMPARE(f.text("UsrApplyCompany")->Text(), QStringLiteral("北京安泰电器有限公司"));

        // The company shown is changed, then deleted elsewhere: the fields follow, then the
        // next company is shown.
        other.rename(2, QStringLiteral("北京安泰电器集团"));
        QTRY_COMPARE_WITH_TIMEOUT(f.text("UsrApplyCompany")->Text(), QStringLiteral("北京安泰电器集团"), kShownWithin);
        other.remove(2);
        QTRY_COMPARE_WITH_TIMEOUT(f.text("UsrApplyCompany")->Text(), QStringLiteral("O'Neil 矿灯厂"), kShownWithin);
        QCOMPARE(currentName(grid), QStringLiteral("O'Neil 矿灯厂"));
    }

    void aCompanyBeingEditedIsNotReplacedUntilTheEditEnds()
    {
        RegistrationFixture f;
        OtherWorkstation other;
        f.selectRow(0);
        f.click("IsBEdit");
        f.type("UsrManger", QStringLiteral("李四"));
        other.rename(1, QStringLiteral("太原煤矿机械总厂"));
        // Written after the rename of company 1, this one is the marker: once the grid shows it,
        // the earlier rename was already in the database, so the old name still seen in row 0 was
        // held back and not merely late.
        other.rename(2, QStringLiteral("北京安泰电器集团"));
        QTRY_VERIFY_WITH_TIMEOUT(gridNames(f.window->grid()).contains(QStringLiteral("北京安泰电器集团")),
                                 kShownWithin);
        QCOMPARE(f.text("UsrApplyCompany")->Text(), QStringLiteral("太原煤矿机械厂"));
        QCOMPARE(f.text("UsrManger")->Text(), QStringLiteral("李四"));
        QCOMPARE(gridNames(f.window->grid()).first(), QStringLiteral("太原煤矿机械厂"));
        f.click("IsBCancel");
        QTRY_COMPARE_WITH_TIMEOUT(f.text("UsrApplyCompany")->Text(), QStringLiteral("太原煤矿机械总厂"), kShownWithin);
    }

    void theEditorFollowsItsCompany()
    {
        ProgramFixture program;
        program.createDatabase();
        program.logInAs("admin", 2);
        addCompanies(standardCompanies());
        OtherWorkstation other;
        // ShowEditor takes no argument; the company reaches the editor through this shared
        // variable, which must be set first.
        SelectedCompanyID = 4;
        QPointer<frmEdit> editor = frmEdit::ShowEditor();
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        other.rename(4, QStringLiteral("O'Neil 矿灯总厂"));
        auto *name = editor->panel()->findChild<UsrText *>("UsrApplyCompany");
        QTRY_COMPARE_WITH_TIMEOUT(name->Text(), QStringLiteral("O'Neil 矿灯总厂"), kShownWithin);
        // The history entry may hold more than the name, so a part of the new name is looked for,
        // with a wait of its own.
        QTRY_VERIFY_WITH_TIMEOUT(!editor->history()->findItems(QStringLiteral("矿灯总厂"), Qt::MatchContains).isEmpty(),
                                 kShownWithin);
        delete editor.data();
    }

    void theDepartmentWindowsCompanyBoxAndListFollow()
    {
        ProgramFixture program;
        program.createDatabase();
        program.logInAs("admin", 2);
        addCompanies(standardCompanies());
        OtherWorkstation other;
        QMainWindow host;
        auto *area = new QMdiArea;
        host.setCentralWidget(area);
        host.resize(1200, 800);
        host.show();
        // The window takes its department from this shared value, so it is set before the window
        // is built.
        CurrentDepartment = qint16(Certification::TechnicalReview);
        auto *window = new frmSubMain;
        QMdiSubWindow *sub = area->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->resize(1100, 700);
        sub->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *box = window->findChild<usrCombo *>("UsrCompany");
        QCOMPARE(box->Entries(), QStringList{QStringLiteral("太原煤矿机械厂")});

        other.add(QStringLiteral("忻州矿灯厂"), 0);
        // State 1 takes company 1 out of this department's box while the company added in state 0
        // comes in. The box may pass through two entries on the way, hence the wait for exactly
        // one.
        other.set(1, QStringLiteral("CurrentSate"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(box->Entries(), QStringList{QStringLiteral("忻州矿灯厂")}, kShownWithin);
        QTRY_COMPARE_WITH_TIMEOUT(gridNames(window->findChild<QTableView *>()),
                                  QStringList{QStringLiteral("忻州矿灯厂")}, kShownWithin);
        // Shared by the whole program, so it is put back for whatever runs next.
        CurrentDepartment = 0;
    }
};

PELLONAR_TEST_ON_BOTH_ENGINES(FollowingWindowsTest)
#include "FollowingWindowsTest.moc"
