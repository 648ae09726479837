/*
 * Drives the list grid with simulated mouse and key events, prints it to PDF files through a
 * scripted platform and reads text, page count and orientation back from them. Each test builds
 * its own Fixture, whose query decides the columns and whose company count decides the rows.
 * Answers for the dialogs are queued before the menu entry is clicked, and the prompts the
 * platform recorded are examined afterwards. The printed title comes from the window title the
 * fixture sets.
 */
#include "TestMain.h"

#include "Companies.h"
#include "Fixtures.h"
#include "OutputFiles.h"
#include "SharedState.h"
#include "uctlGrid.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {
// Members are destroyed in reverse order, so the window, with the grid it owns as its child, is
// gone before the program and its database.
struct Fixture {
    ProgramFixture program;
    QWidget window;
    uctlGrid *grid;

    // With demoCompanies at 0 a new database gets the standard companies; a positive number
    // creates Data.mdb with that many demo companies and adds no standard ones.
    explicit Fixture(const QString &query, int demoCompanies = 0)
    {
        if (demoCompanies > 0)
            program.createDemo("Data.mdb", demoCompanies);
        else
            program.createDatabase();
        program.logInAs("clerk", 3);
        if (demoCompanies == 0)
            addCompanies(standardCompanies());
        window.setWindowTitle("企业登记");
        window.resize(900, 600);
        grid = new uctlGrid(&window);
        grid->setIsDate("营业执照注册日期");
        grid->setDataSource(query);
        grid->resize(880, 580);
        window.show();
        // A window that fails to show only gives a warning; the test goes on and its own checks
        // decide.
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the list was not shown");
    }
    QAbstractItemModel *model() { return grid->grid()->model(); }
    void clickCell(int row, int column, Qt::MouseButton button = Qt::LeftButton)
    {
        QTableView *dg = grid->grid();
        // visualRect() is relative to the viewport, so a cell out of sight must be scrolled in
        // first, or the click at its centre would miss. Column 14 in filterOn() can need this.
        dg->scrollTo(model()->index(row, column));
        QTest::mouseClick(dg->viewport(), button, {}, dg->visualRect(model()->index(row, column)).center());
    }
    void chooseFromMenu(const QString &entry)
    {
        clickCell(0, 1, Qt::RightButton);
        QMenu *menu = grid->findChild<QMenu *>("mnu_");
        // A failed check here returns from this helper only; the calling test records the failure
        // but runs on.
        QTRY_VERIFY(menu->isVisible());
        QAction *action = menu->findChild<QAction *>(entry);
        QVERIFY(action && action->isEnabled());
        // The entry is found by object name, not caption, and clicked at its place in the menu, as
        // a user would do it.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
    void filterOn(int column, const QString &text)
    {
        // The clicked cell tells the grid which column the filter text applies to.
        clickCell(0, column);
        QComboBox *box = grid->findChild<QComboBox *>("UsrText2");
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
        QTest::keyClick(box->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        // Key clicks cannot produce Chinese characters, so the text arrives as an input method
        // would commit it, replacing what Ctrl+A selected.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(box->lineEdit(), &commit);
        QTest::mouseClick(grid->findChild<QPushButton *>("isButton2"), Qt::LeftButton);
    }
};

// The first arg() fills %1 and the second the remaining %2: footer(2, 3) reads page 2 of 3.
QString footer(int page, int pages)
{
    return QStringLiteral("第 %1 页,共 %2 页").arg(page).arg(pages);
}
}  // namespace

class ListPrintTest : public QObject
{
    Q_OBJECT
private slots:
    void filteredListPrintsAsSearchableText();
    void columnsTooManyForAPagePrintInPassesAcross();
    void longListRepeatsItsHeaderOnEveryPage();
    void veryLongListAsksFirst();
};

void ListPrintTest::filteredListPrintsAsSearchableText()
{
    Fixture f("Select * From 基本情况表");
    f.filterOn(14, "北京");  // 注册地址
    // Makes sure the filter took effect before anything is printed.
    QCOMPARE(f.model()->rowCount(), 2);
    const QString pdf = f.program.path("list.pdf");
    ScriptedPlatform &p = f.program.platform();

    // Ctrl+P in the list, as in other programs; the user cancels the printer dialog.
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.clickCell(0, 1);
    p.printAnswers.push_back(QString());
    // The key goes to the widget the click left focused. Without an active window there might be
    // no focus widget at all, hence the wait above.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(p.prompts.back().kind, QStringLiteral("print"));
    QCOMPARE(p.prompts.back().title, QStringLiteral("企业登记"));

    p.printAnswers.push_back(pdf);
    f.chooseFromMenu("mnu_Print");
    // Has to be set before the preview is chosen, because the loop below reads the preview from
    // this file.
    p.previewPdf = f.program.path("preview.pdf");
    f.chooseFromMenu("mnu_PrintPreview");
    QCOMPARE(p.prompts.back().kind, QStringLiteral("preview"));

    // The PDF chosen in the printer dialog is named when it is written.
    QVERIFY(p.messages().contains(QStringLiteral("已打印到 PDF 文件:\r\n") + QDir::toNativeSeparators(pdf)));

    // Print and preview must pass the same checks.
    for (const QString &file : {pdf, p.previewPdf}) {
        const QString text = pdfText(file);
        QVERIFY2(!text.isEmpty(), qPrintable(file));
        // 27 columns brought onto one landscape page, under a title that says how the list
        // was narrowed.
        QVERIFY(pdfIsLandscape(file));
        QCOMPARE(pdfPages(file), 1);
        // Narrowed columns wrap their values and headings; numbers and dates stay whole.
        // The characters come out as themselves: 法定代表人 with the person character, not
        // the radical ⼈ that some fonts give.
        for (const QString &expected :
             {QString("企业登记"), QString("筛选:注册地址含“北京”"), QString("申请单位"), QString("法定代"),
              QString("表人"), QString("北京安泰"), QString("阳泉煤矿"), QString("2005-03-01"), QString("2006-01-17"),
              footer(1, 1), QString("打印日期:") + QDate::currentDate().toString("yyyy-MM-dd")})
            QVERIFY2(text.contains(expected), qPrintable(expected + " missing from " + file + ":\n" + text));
        // U+2F08 is that radical, given by number because it looks just like the ordinary
        // character.
        QVERIFY(!text.contains(QChar(0x2F08)));
        QVERIFY(!text.contains("太原煤矿机械厂"));  // filtered out
        // This mark in the title belongs to lists split into passes across; here one pass holds
        // all columns.
        QVERIFY(!text.contains("(第 1/"));
    }
}

void ListPrintTest::columnsTooManyForAPagePrintInPassesAcross()
{
    // 31 columns shown (of 32: StateSince is the program's own): even at the smallest print
    // three characters each would not fit across.
    Fixture f("Select *, 申请单位名称 As 名称1, 申请单位名称 As 名称2, 申请单位名称 As 名称3, 申请单位名称 As 名称4"
              " From 基本情况表");
    // The 27 columns shown for the plain table, four aliases and the hidden StateSince make 32.
    QCOMPARE(f.model()->columnCount(), 32);
    const QString pdf = f.program.path("wide.pdf");
    f.program.platform().printAnswers.push_back(pdf);
    f.chooseFromMenu("mnu_Print");
    const int pages = pdfPages(pdf);
    QVERIFY(pages >= 2);
    // Pages are separated by form feeds; skipping empty parts drops a blank piece after the last
    // page.
    const QString text = pdfText(pdf);
    QVERIFY(text.contains("企业登记(第 1/"));
    // 名称4 is the last column, so finding it shows that the passes reach the right-hand end.
    QVERIFY(text.contains("名称4"));
    // Each pass across starts with the first column.
    for (const QString &page : text.split('\f', Qt::SkipEmptyParts))
        QVERIFY2(page.contains("ID"), qPrintable(page));
}

void ListPrintTest::longListRepeatsItsHeaderOnEveryPage()
{
    Fixture f("Select ID, 申请单位名称, 法定代表人 From 基本情况表", 150);
    // Sorted by name, descending, as the user asks.
    f.clickCell(0, 1);
    QTest::mouseClick(f.grid->findChild<QPushButton *>("IsBDown"), Qt::LeftButton);
    // Read after sorting, so the expected names come from the grid itself and not from knowledge
    // of the demo data.
    const QString first = f.model()->data(f.model()->index(0, 1)).toString();
    const QString last = f.model()->data(f.model()->index(149, 1)).toString();

    const QString pdf = f.program.path("list.pdf");
    f.program.platform().printAnswers.push_back(pdf);
    f.chooseFromMenu("mnu_Print");
    QVERIFY(!pdfIsLandscape(pdf));  // three columns fit a portrait page
    const int pages = pdfPages(pdf);
    QVERIFY(pages >= 3);
    const QStringList texts = pdfText(pdf).split('\f', Qt::SkipEmptyParts);
    QCOMPARE(texts.size(), pages);
    for (int i = 0; i < pages; ++i) {
        QVERIFY(texts[i].contains("申请单位名称"));
        QVERIFY(texts[i].contains("法定代表人"));
        QVERIFY(texts[i].contains(footer(i + 1, pages)));
        QVERIFY(!texts[i].contains("(第 1/"));
    }
    QVERIFY(texts.first().contains(first));
    QVERIFY(texts.last().contains(last));
    // Every company once, in the order shown.
    const QString all = texts.join("");
    // Each search starts where the previous name was found, so a name that is missing or stands
    // only earlier gives -1 and fails.
    int at = 0;
    for (int r = 0; r < 150; ++r) {
        const QString id = f.model()->data(f.model()->index(r, 1)).toString();
        const int found = int(all.indexOf(id, at));
        QVERIFY2(found >= 0, qPrintable(id));
        at = found;
    }
}

void ListPrintTest::veryLongListAsksFirst()
{
    Fixture f("Select ID, 申请单位名称 From 基本情况表", 3001);
    ScriptedPlatform &p = f.program.platform();
    // After No the message must stay the last prompt, with no preview behind it.
    p.messageAnswers = {Platform::No};
    f.chooseFromMenu("mnu_PrintPreview");
    QCOMPARE(p.prompts.back().kind, QStringLiteral("message"));
    QVERIFY(p.prompts.back().text.startsWith("列表有 3001 条记录"));
    p.messageAnswers = {Platform::Yes};
    f.chooseFromMenu("mnu_Print");  // and then gives up at the printer dialog
    QCOMPARE(p.prompts.back().kind, QStringLiteral("print"));
    // Looks through the whole history, since a preview opened after the refusal would be hidden by
    // later prompts.
    for (const auto &prompt : p.prompts)
        QVERIFY(prompt.kind != "preview");
}

PELLONAR_TEST(ListPrintTest)
#include "ListPrintTest.moc"
