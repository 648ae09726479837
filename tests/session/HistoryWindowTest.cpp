/*
 * Drives the history list as a user would, checking that deletions recorded in tblHistory can be
 * restored and that the columns are wide enough to read. A fixture creates a database, logs in at
 * a chosen level and adds companies; further changes come from the tests, mostly before the window
 * opens. Rows are found by caption and text, clicked, and restored with an answer queued
 * beforehand. Results are then compared in the list, the message and the database, so a change in
 * only one of them is noticed.
 */
#include "TestMain.h"

#include "Attachments.h"
#include "CertificationStates.h"
#include "Companies.h"
#include "Fixtures.h"
#include "Helpers.h"
#include "Platform.h"
#include "records/Recordset.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"
#include "frmHistory.h"
#include "uctlGrid.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QHeaderView>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTest>

namespace {
struct Fixture {
    ProgramFixture program;
    QPointer<frmHistory> window;
    explicit Fixture(int level = 1)
    {
        // The order matters: the login needs the database, and adding the companies leaves the
        // “新增” rows that the tests look for.
        program.createDatabase();
        program.logInAs("admin", level);
        addCompanies(standardCompanies());
    }
    // The destructor body runs before the members are destroyed, so the window goes while the
    // program it depends on still exists. A null pointer, when no window was opened, is harmless.
    ~Fixture() { delete window.data(); }
    void open()
    {
        delete window.data();
        window = new frmHistory;
        window->show();
        QApplication::setActiveWindow(window);
        QTRY_VERIFY(!rowsLoading());
    }
    // An empty list counts as loading only while tblHistory has rows, so an empty table does not
    // keep open() waiting.
    bool rowsLoading() { return grid()->model()->rowCount() == 0 && historyRows() > 0; }
    QTableView *grid() { return window->grid()->grid(); }
    QPushButton *restore() { return window->findChild<QPushButton *>("IsBRestore"); }
    qint64 historyRows() { return CurrentDb().OpenRecordset("Select * From tblHistory")->RecordCount(); }
    // The row of the list whose column `column` reads `text` (the newest such).
    int rowWhere(const QString &column, const QString &text, const QString &table)
    {
        // Columns are located by caption, so a test does not depend on their order.
        QAbstractItemModel *m = grid()->model();
        int at = -1, tableAt = -1;
        for (int c = 0; c < m->columnCount(); ++c) {
            if (m->headerData(c, Qt::Horizontal).toString() == column)
                at = c;
            if (m->headerData(c, Qt::Horizontal).toString() == "表")
                tableAt = c;
        }
        // The search runs from the top and stops at the first match, which is the newest because
        // the list puts the latest record first.
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, at).data().toString() == text && m->index(r, tableAt).data().toString() == table)
                return r;
        return -1;
    }
    void choose(int row)
    {
        const QModelIndex index = grid()->model()->index(row, 1);
        // visualRect() gives viewport coordinates, so a row that is not scrolled into view would
        // have its click land outside the visible cells.
        grid()->scrollTo(index);
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, grid()->visualRect(index).center());
    }
    void restoreDeletionOf(const QString &table)
    {
        choose(rowWhere("操作", "删除", table));
        // The click runs the handler before it returns, so the answer has to be waiting already.
        program.platform().messageAnswers = {AnswerYes};
        QTest::mouseClick(restore(), Qt::LeftButton);
    }
    QString lastMessage() { return program.platform().messages().last(); }
    // Attaches a picked file "图纸.pdf" to company 1, as 导入附件 does.
    bool attachDrawingToCompany1()
    {
        // Opening a file for writing does not create its folder.
        QDir().mkpath(program.path("picked"));
        QFile source(program.path("picked/图纸.pdf"));
        if (!source.open(QIODevice::WriteOnly) || source.write("PDF") != 3)
            return false;
        // Closing flushes the three bytes to disk before the import reads the file.
        source.close();
        return Attachments::ImportAttachment(source.fileName(), "1");
    }
    qint64 companies(qint64 id)
    {
        return CurrentDb().OpenRecordset("Select * From 基本情况表 Where ID = " + QString::number(id))->RecordCount();
    }
};
}  // namespace

class HistoryWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void deletedCompanyAndAttachmentComeBack();
    void onlyTheSuperAdministratorRestores();
    void listShowsTheTimeOfDayAndWhatChanged();
    void shortColumnsShowTheirValuesWhole();
};

// The 时间 column shows the time of day beside the date in 日期, and 说明 (what changed) has
// the width the short columns leave, at the size the window opens and maximized.
void HistoryWindowTest::listShowsTheTimeOfDayAndWhatChanged()
{
    Fixture f;
    f.open();
    // Its caption carries the banner, as every window's does.
    QCOMPARE(f.window->windowTitle(), QStringLiteral("操作记录-") + BannerText());
    QTableView *grid = f.grid();
    QAbstractItemModel *m = grid->model();
    QVERIFY(m->rowCount() > 0);
    int time = -1, description = -1;
    for (int c = 0; c < m->columnCount(); ++c) {
        if (m->headerData(c, Qt::Horizontal).toString() == "时间")
            time = c;
        if (m->headerData(c, Qt::Horizontal).toString() == "说明")
            description = c;
    }
    QVERIFY(time >= 0 && description >= 0);
    const QModelIndex first = m->index(0, time);
    auto *delegate = qobject_cast<QStyledItemDelegate *>(grid->itemDelegateForIndex(first));
    QVERIFY(delegate);
    // The model's value is not what the user sees; the delegate formats it, so the text is taken
    // from there.
    const QString shown = delegate->displayText(first.data(), grid->locale());
    QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(shown).hasMatch(), qPrintable(shown));
    QVERIFY(grid->columnWidth(time) >= grid->fontMetrics().horizontalAdvance(shown));

    QHeaderView *header = grid->horizontalHeader();
    for (bool maximized : {false, true}) {
        if (maximized) {
            f.window->showMaximized();
            QTRY_VERIFY(f.window->isMaximized());
            QTest::qWait(50);
        }
        const QString at = maximized ? "maximized" : "as opened";
        int shortColumns = 0;
        for (int c = 0; c < m->columnCount(); ++c)
            if (c != description)
                shortColumns += grid->columnWidth(c);
        // The description can be read (scrolled to where the short columns leave too little room)
        // and takes all the width they leave.
        QVERIFY2(header->sectionSize(description) >= 240, qPrintable(at));
        // At least, not exactly: with a viewport of 800 and short columns of 650, only 150 is
        // left, but the minimum of 240 makes the total 890 and the list scrolls.
        QVERIFY2(shortColumns + header->sectionSize(description) >= grid->viewport()->width(), qPrintable(at));
    }
}

void HistoryWindowTest::deletedCompanyAndAttachmentComeBack()
{
    Fixture f;
    QVERIFY(f.attachDrawingToCompany1());
    // Read before the deletion, while the attachment's row still exists; the name is needed later
    // to see the file vanish and return.
    const QString stored = CurrentDb().OpenRecordset("Select * From tblAttaachment")->Fields("SaveFileName").toString();
    f.program.platform().messageAnswers = {AnswerYes};
    Attachments::DeleteAttachment(1, "图纸.pdf");
    QVERIFY(!QFileInfo::exists(AttachmentPath + stored));
    {
        RecordsetPtr company = CurrentDb().OpenRecordset("Select * From 基本情况表 Where ID = 1");
        company->Delete();
    }

    f.open();
    QCOMPARE(f.grid()->model()->rowCount(), int(f.historyRows()));
    f.restoreDeletionOf("基本情况表");
    QCOMPARE(f.lastMessage(), QStringLiteral("已恢复。"));
    QCOMPARE(f.companies(1), 1);
    // Polled because the list may refresh after the message; until then the search gives -1 or a
    // lower row.
    QTRY_COMPARE(f.rowWhere("操作", "恢复", "基本情况表"), 0);  // the list shows the restore first

    f.restoreDeletionOf("tblAttaachment");
    QCOMPARE(f.lastMessage(), QStringLiteral("已恢复。"));
    QCOMPARE(Attachments::AttachmentNames(1), QStringList{"图纸.pdf"});
    QVERIFY(QFileInfo::exists(AttachmentPath + stored));

    // The same deletion again: the key is taken, nothing changes.
    const qint64 records = f.historyRows();
    // Restoring leaves the deletion's own record in the history, so it can be chosen a second
    // time.
    f.restoreDeletionOf("基本情况表");
    QVERIFY2(f.lastMessage().contains("已经存在"), qPrintable(f.lastMessage()));
    QCOMPARE(f.historyRows(), records);

    // A record that is no deletion cannot be restored.
    f.choose(f.rowWhere("操作", "新增", "基本情况表"));
    QTest::mouseClick(f.restore(), Qt::LeftButton);
    QCOMPARE(f.lastMessage(), QStringLiteral("请先在列表中选中一条“删除”的操作记录,再恢复。"));
    QCOMPARE(f.historyRows(), records);
}

void HistoryWindowTest::onlyTheSuperAdministratorRestores()
{
    Fixture f(2);
    {
        RecordsetPtr company = CurrentDb().OpenRecordset("Select * From 基本情况表 Where ID = 2");
        company->Delete();
    }
    f.open();
    QVERIFY(!f.restore()->isEnabled());
    f.choose(f.rowWhere("操作", "删除", "基本情况表"));
    // With Yes waiting, a refusal can only come from the user's level, not from an unanswered
    // question.
    f.program.platform().messageAnswers = {AnswerYes};
    // Called directly because a click on a disabled button would never reach the handler.
    f.window->RestoreClicked();  // as a keyboard shortcut left enabled would
    QCOMPARE(f.lastMessage(), QStringLiteral("只有超级管理员可以恢复删除的记录。"));
    QCOMPARE(f.companies(2), 0);
}

// The short columns are as wide as the names of tables, steps and states they hold.
void HistoryWindowTest::shortColumnsShowTheirValuesWhole()
{
    Fixture f;
    RecordsetPtr company = Certification::LookUpCompany("太原煤矿机械厂");
    // Passing the first review leaves a history row with the department, step and states that the
    // last loop expects.
    Certification::WritePass(*company, 1);
    QVERIFY(f.attachDrawingToCompany1());
    f.open();
    QTableView *grid = f.grid();
    QAbstractItemModel *m = grid->model();
    const QFontMetrics cells(grid->font());
    QStringList seen;
    for (int c = 0; c < m->columnCount(); ++c) {
        const QString column = m->headerData(c, Qt::Horizontal).toString();
        if (!QStringList{"操作", "表", "部门", "处理前", "处理后"}.contains(column))
            continue;
        for (int r = 0; r < m->rowCount(); ++r) {
            const QString value = m->index(r, c).data().toString();
            seen << value;
            // Strictly less, so a value exactly as wide as its column fails; empty values measure
            // 0 and pass.
            QVERIFY2(cells.horizontalAdvance(value) < grid->columnWidth(c), qPrintable(column + ": " + value));
        }
    }
    // Guards against an empty success: if a caption changed or these rows were absent, the width
    // check above would pass without having measured them.
    for (const char *value : {"tblAttaachment", "待技术审查", "待现场评审", "技术审查部", "审查合格"})
        QVERIFY2(seen.contains(QString::fromUtf8(value)), value);
}

PELLONAR_TEST(HistoryWindowTest)
#include "HistoryWindowTest.moc"
