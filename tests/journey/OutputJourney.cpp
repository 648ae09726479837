#include "TestMain.h"

#include "upkeep/DailyBackup.h"
#include "upkeep/DatabaseBackup.h"
#include "Journey.h"
#include "OutputFiles.h"
#include "frmEdit.h"
#include "mdiFrm.h"
#include "uctlGrid.h"

#include <QApplication>
#include <QDir>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QWindow>

namespace {
// A right click on a row of a list, where the user sees it.
void rightClickRow(QAbstractItemView *view, int row)
{
    const QPoint at = view->visualRect(view->model()->index(row, 2)).center();
    QWidget *top = view->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, view->viewport()->mapTo(top, at));
    Journey::settle(50);
}

// Opens the list's pop-up menu on its first row and clicks the entry.
bool chooseFromPopup(Journey &j, QTableView *view, const QString &entry)
{
    rightClickRow(view, 0);
    QMenu *menu = nullptr;
    Journey::waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible())
                menu = m;
        return menu != nullptr;
    });
    QAction *action = menu ? menu->findChild<QAction *>(entry) : nullptr;
    if (!action)
        return false;
    j.click(menu, menu->actionGeometry(action).center());
    return true;
}
}  // namespace

// The day's work taken out of the program: the first login backs the database up, a
// department's list goes to Excel and to the printer (a PDF, no printer being installed),
// one company's record is printed from the editor, and the administrator makes a backup.
class OutputJourney : public QObject
{
    Q_OBJECT
private slots:
    void listsAndRecordsLeaveTheProgramAndTheDatabaseIsBackedUp();
};

void OutputJourney::listsAndRecordsLeaveTheProgramAndTheDatabaseIsBackedUp()
{
    Journey j;
    const QString db = j.program().path("Data.mdb");
    QVERIFY(j.logIn());
    QCOMPARE(DailyBackup::backups(db).size(), 1);

    // 技术审查部 opens its list of the companies waiting for it.
    j.click(j.frame()->findChild<QPushButton *>("isB2"));
    QVERIFY(Journey::waitUntil([&] { return j.newestChild() && j.newestChild()->isVisible(); }));
    Journey::settle(300);
    auto *list = j.newestChild()->widget()->findChild<uctlGrid *>();
    QVERIFY(list);
    QTableView *view = list->grid();
    const int rows = view->model()->rowCount();
    QVERIFY(rows > 0);
    const QString firstName = view->model()->data(view->model()->index(0, 2)).toString();

    ScriptedPlatform &p = j.platform();
    const QString xlsx = j.program().path("技术审查部.xlsx");
    p.saveAnswers.push_back(xlsx);
    QVERIFY(chooseFromPopup(j, view, "mnu_ExportExcel"));
    QVERIFY(Journey::waitUntil([&] { return QFile::exists(xlsx); }));
    const XlsxSheet sheet = readXlsx(xlsx);
    QCOMPARE(sheet.rowCount, rows + 1);
    QCOMPARE(sheet.frozenRows, 1);
    QCOMPARE(sheet.cell(1, 2), (XlsxCell{"text", firstName}));
    QCOMPARE(sheet.cell(1, 8).type, QStringLiteral("date"));  // 营业执照注册日期

    const QString listPdf = j.program().path("list.pdf");
    p.printAnswers.push_back(listPdf);
    QVERIFY(chooseFromPopup(j, view, "mnu_Print"));
    QVERIFY(Journey::waitUntil([&] { return pdfPages(listPdf) > 0; }));
    // The list's many columns narrowed onto the page: a name wraps, its start on the first line.
    QVERIFY(pdfText(listPdf).contains(firstName.left(3)));

    // The record of the first company, from the editor a double-click opens.
    j.doubleClickRow(view, 0);
    frmEdit *editor = nullptr;
    QVERIFY(Journey::waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<frmEdit *>(w); e && e->isVisible())
                editor = e;
        return editor != nullptr;
    }));
    Journey::settle(300);
    const QString recordPdf = j.program().path("record.pdf");
    p.printAnswers.push_back(recordPdf);
    j.click(editor->findChild<QPushButton *>("IsBPrint"));
    QVERIFY(Journey::waitUntil([&] { return pdfPages(recordPdf) > 0; }));
    const QString record = pdfText(recordPdf);
    QVERIFY(record.contains(firstName));
    QVERIFY(record.contains("审查状态"));
    j.picture("editor");
    editor->close();
    Journey::settle(200);

    // 系统 → 备份数据库…, offered in 备份 beside the database: a folder with the database.
    p.saveAnswers.push_back(j.program().path("备份/by-hand"));
    j.chooseMenu({"系统(&F)", "备份数据库…"});
    QVERIFY(Journey::waitUntil([&] { return QFile::exists(j.program().path("备份/by-hand/Data.mdb")); }));
    QVERIFY(j.messagesSince(0).last().startsWith("数据库和附件已备份到文件夹:"));
}

PELLONAR_TEST(OutputJourney)
#include "OutputJourney.moc"
