/*
 * Exports lists to Excel and CSV through the grid's pop-up menu and reads the files back to
 * compare them with what the list shows. Fixture builds a database, logs in and shows a grid; a
 * test then queues the answer to the save dialog, chooses the menu entry and looks at the file,
 * the messages and the folder. The answer must be queued before the entry is chosen, because the
 * export runs within that click. The cases cover awkward values, formulas, file modes, cancelling,
 * bad targets and lists that have not read all their rows.
 */
#include "TestMain.h"

#include "Companies.h"
#include "Fixtures.h"
#include "OutputFiles.h"
#include "records/Recordset.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"
#include "ListOutputMenu.h"
#include "uctlGrid.h"

#include <QAbstractTableModel>
#include <QProcess>
#include <QTemporaryDir>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace {
// Companies whose values trip a careless export: codes with leading zeros, an 18-digit
// licence number, an amount kept as text, quotes, commas and line breaks.
void addAwkwardCompanies()
{
    // These rows go in after the standard companies, and the tests count on that order: the CSV
    // test expects the first two under the IDs 6 and 7.
    RecordsetPtr rs = CurrentDb().OpenRecordset("Select * From 基本情况表");
    // The date is a QVariant so that a row can have none: the last company passes an empty one.
    struct Row {
        const char *code, *name, *licence, *capital, *address, *product;
        QVariant date;
    };
    // Zeros in front and 18 digits are lost once a value is turned into a number, and 约三百 stands
    // in a column whose other values can be numbers. The third row is nearly empty, to cover blank
    // cells.
    const Row rows[] = {
        {"0105", "太原煤矿机械厂", "110105012345678901", "500.5", "山西省太原市,迎泽大街 \"1\" 号",
         "刮板输送机\n单体液压支柱", QDate(2006, 1, 17)},
        {"0007", "煤矿安全仪表厂", "000000000000000123", "约三百", "北京市", "矿用甲烷传感器", QDate(1999, 12, 31)},
        {"", "O'Neil 矿灯厂", "", "", "上海市", "", QVariant()},
    };
    for (const Row &r : rows) {
        rs->AddNew();
        rs->Collect("编号", QString::fromUtf8(r.code));
        rs->Collect("申请单位名称", QString::fromUtf8(r.name));
        rs->Collect("营业执照注册号", QString::fromUtf8(r.licence));
        rs->Collect("注册资金(万元)", QString::fromUtf8(r.capital));
        rs->Collect("注册地址", QString::fromUtf8(r.address));
        rs->Collect("产品名称", QString::fromUtf8(r.product));
        rs->Collect("营业执照注册日期", r.date);
        rs->Update();
    }
}

// The order of the members matters: they are destroyed in reverse, so the window and the grid it
// owns go before the program whose database the grid reads. The grid pointer itself is not deleted
// here.
struct Fixture {
    ProgramFixture program;
    QWidget window;
    uctlGrid *grid;

    // A count above 0 gives a demo database of that many companies; 0 gives the standard and the
    // awkward ones. The further names are appended in either case, with no other field filled in.
    explicit Fixture(int demoCompanies = 0, const QStringList &moreCompanies = {})
    {
        if (demoCompanies > 0) {
            program.createDemo("Data.mdb", demoCompanies);
        } else {
            program.createDatabase();
        }
        program.logInAs("clerk", 3);  // an ordinary user: exporting only reads
        if (demoCompanies == 0) {
            addCompanies(standardCompanies());
            addAwkwardCompanies();
        }
        if (!moreCompanies.isEmpty()) {
            RecordsetPtr rs = CurrentDb().OpenRecordset("Select * From 基本情况表");
            for (const QString &name : moreCompanies) {
                rs->AddNew();
                rs->Collect("申请单位名称", name);
                rs->Update();
            }
        }
        window.setWindowTitle("企业登记");
        window.resize(900, 600);
        // The window is the parent and deletes the grid.
        grid = new uctlGrid(&window);
        grid->setIsDate("营业执照注册日期");
        grid->setDataSource("Select * From 基本情况表");
        grid->resize(880, 580);
        window.show();
        // A constructor cannot end the test that calls it, so a window that fails to show is only
        // reported.
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the list was not shown");
    }

    QTableView *dg() { return grid->grid(); }
    QAbstractItemModel *model() { return dg()->model(); }
    // Finds a column by its caption, hidden ones included, so the tests do not depend on
    // positions. An unknown caption gives -1, which makes an invalid index.
    int columnOf(const QString &name)
    {
        for (int c = 0; c < model()->columnCount(); ++c)
            if (model()->headerData(c, Qt::Horizontal).toString() == name)
                return c;
        return -1;
    }
    void clickCell(int row, int column, Qt::MouseButton button = Qt::LeftButton)
    {
        // The cell has to be scrolled into view first: visualRect() is relative to the viewport,
        // and a click at a place outside it would not hit the cell.
        dg()->scrollTo(model()->index(row, column));
        QTest::mouseClick(dg()->viewport(), button, {}, dg()->visualRect(model()->index(row, column)).center());
    }
    // Replaces the text of the filter box as a user does: select all, type.
    void typeFilter(const QString &text)
    {
        QComboBox *box = grid->findChild<QComboBox *>("UsrText2");
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
        // With everything selected, the committed text replaces the old filter and is not added to
        // it.
        QTest::keyClick(box->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        // Chinese text arrives from the input method as one commit.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        // sendEvent() delivers at once and does not take ownership, so the event can live on the
        // stack.
        QApplication::sendEvent(box->lineEdit(), &commit);
    }
    void click(const QString &button) { QTest::mouseClick(grid->findChild<QPushButton *>(button), Qt::LeftButton); }
    // Right-clicks a cell and clicks the menu entry.
    void chooseFromMenu(const QString &entry, int row = 0, int column = 2)
    {
        // The default cell is in the first row, in the column 申请单位名称. A failing check in this
        // helper leaves the helper and not the calling test, which then goes on to its own checks.
        clickCell(row, column, Qt::RightButton);
        QMenu *menu = grid->findChild<QMenu *>("mnu_");
        QTRY_VERIFY(menu->isVisible());
        QAction *action = menu->findChild<QAction *>(entry);
        QVERIFY(action && action->isEnabled());
        // The export runs inside this click, so when the method returns the file and the messages
        // are there to be checked.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
    // The rows the grid shows now, as text.
    QStringList shownRow(int row)
    {
        // Covers every column of the model, including the hidden last one, which callers have to
        // leave out themselves.
        QStringList texts;
        for (int c = 0; c < model()->columnCount(); ++c)
            texts << model()->data(model()->index(row, c)).toString();
        return texts;
    }
    QStringList leftovers()
    {
        // Hidden files are listed too, so a temporary file left by an export would show up.
        // Subfolders are not entered. The sorting gives the comparisons a fixed order.
        QStringList names = QDir(program.folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }
};

// What the sheet should hold for a column: its type in Excel.
QString expectedType(const QString &column, const QString &text)
{
    // An empty cell is expected to have no type at all, whatever its column.
    if (text.isEmpty())
        return QString();
    if (column == "ID" || column == "CurrentSate" || column == "StateErr")
        return "number";
    if (column == "营业执照注册日期")
        return "date";
    // The type follows the value here and not the column: 500.5 becomes a number, while 约三百 has to
    // stay text.
    if (column == "注册资金(万元)")
        return text == "约三百" ? "text" : "number";
    // All other columns are text, even where they hold nothing but digits: as a number, 0105 would
    // become 105.
    return "text";
}
}  // namespace

// Tests of the export from the menu entry to the finished file. Each builds its own database and
// list, so they can run in any order. The slot ending in _data supplies the rows for the slot of
// the same name without that ending.
class ListExportTest : public QObject
{
    Q_OBJECT
private slots:
    void excelHoldsTheFilteredSortedListCellByCell();
    void csvHasBomQuotesAndLineBreaks();
    void csvTextThatLooksLikeAFormulaStaysText();
    void exportsGetNoMoreThanTheUmaskAllows_data();
    void exportsGetNoMoreThanTheUmaskAllows();
    void cancelledExportLeavesNoFile();
    void unwritableTargetIsTold();
    void listLoadedInSlicesIsExportedWhole();
    void listStillReadingIsExportedWhole();
};

void ListExportTest::excelHoldsTheFilteredSortedListCellByCell()
{
    Fixture f;
    // Filter on 注册地址 holding 山西, then sort by 申请单位名称 descending, through the bar.
    const int address = f.columnOf("注册地址");
    const int name = f.columnOf("申请单位名称");
    // The filter and the sorting work on the column of the current cell, so a click into the
    // column comes before each of them.
    f.clickCell(0, address);
    f.typeFilter("山西");
    f.click("isButton2");
    QCOMPARE(f.model()->rowCount(), 3);
    f.clickCell(0, name);
    f.click("IsBDown");
    // Read after filtering, since the file must hold the rows now shown and not the whole table.
    const int rows = f.model()->rowCount();
    // The columns shown: all but the last, StateSince, which the program keeps for itself.
    const int columns = f.model()->columnCount() - 1;
    // The number of shown columns is also the index of the column after them, which must be the
    // hidden one.
    QCOMPARE(f.columnOf("StateSince"), columns);
    QVERIFY(f.dg()->isColumnHidden(columns));

    const QString target = f.program.path("out/企业登记.xlsx");
    QVERIFY(QDir().mkpath(f.program.path("out")));
    f.program.platform().saveAnswers.push_back(target);
    f.chooseFromMenu("mnu_ExportExcel");

    // The last prompt is the message that the export is done, so the save dialog is the one before
    // it.
    const ScriptedPlatform::Prompt &save = f.program.platform().prompts.at(f.program.platform().prompts.size() - 2);
    QCOMPARE(save.kind, QStringLiteral("save"));
    // The proposed name is the window's title and the day: on 17 January 2006 it would end in
    // 企业登记-20060117.xlsx.
    QVERIFY2(save.text.endsWith("企业登记-" + QDate::currentDate().toString("yyyyMMdd") + ".xlsx"),
             qPrintable(save.text));
    QCOMPARE(f.program.platform().messages().last(), QStringLiteral("已导出 %1 条记录到:\n%2").arg(rows).arg(target));
    // 操作记录 names the export: its file and its rows.
    {
        RecordsetPtr history =
            CurrentDb().OpenRecordset("Select 操作, 说明 From tblHistory Where 操作 = '导出到 Excel'");
        QCOMPARE(history->RecordCount(), 1);
        QVERIFY(
            history->Fields("说明").toString().endsWith(QStringLiteral(":%1 条记录导出到“%2”").arg(rows).arg(target)));
        history->Close();
    }

    const XlsxSheet sheet = readXlsx(target);
    QVERIFY(sheet.read);
    QCOMPARE(sheet.sheetName, QStringLiteral("企业登记"));
    QCOMPARE(sheet.frozenRows, 1);
    // The captions take one row, so row r of the grid is row r + 1 of the sheet throughout.
    QCOMPARE(sheet.rowCount, rows + 1);
    for (int c = 0; c < columns; ++c) {
        const QString caption = f.model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(sheet.cell(0, c), (XlsxCell{"text", caption}));
        QVERIFY(sheet.bold.value({0, c}));
    }
    // The column behind the last shown one is empty: the hidden StateSince was not written.
    QCOMPARE(sheet.cell(0, columns).text, QString());
    for (int r = 0; r < rows; ++r) {
        const QStringList shown = f.shownRow(r);
        for (int c = 0; c < columns; ++c) {
            const QString column = f.model()->headerData(c, Qt::Horizontal).toString();
            const XlsxCell cell = sheet.cell(r + 1, c);
            // The text must equal what the grid shows, and the type is checked apart from it: a
            // number stored as text would pass the first check and fail the second.
            QCOMPARE(cell.text, shown[c]);
            QCOMPARE(cell.type, expectedType(column, shown[c]));
        }
    }
    // The row of 太原煤矿机械厂: its line break kept in a wrapped cell, its codes text.
    int taiyuan = -1;
    // The name alone is not relied on; the row wanted is the one that also has a 编号.
    for (int r = 0; r < rows; ++r)
        if (f.shownRow(r)[name] == "太原煤矿机械厂" && !f.shownRow(r)[f.columnOf("编号")].isEmpty())
            taiyuan = r;
    QVERIFY(taiyuan >= 0);
    QCOMPARE(sheet.cell(taiyuan + 1, f.columnOf("产品名称")), (XlsxCell{"text", "刮板输送机\n单体液压支柱"}));
    QVERIFY(sheet.wrapped.value({taiyuan + 1, f.columnOf("产品名称")}));
    QCOMPARE(sheet.cell(taiyuan + 1, f.columnOf("编号")), (XlsxCell{"text", "0105"}));
    QCOMPARE(sheet.cell(taiyuan + 1, f.columnOf("营业执照注册号")), (XlsxCell{"text", "110105012345678901"}));
    QCOMPARE(sheet.cell(taiyuan + 1, f.columnOf("注册资金(万元)")), (XlsxCell{"number", "500.5"}));
    // Widths follow the text, a Chinese character counting two.
    QCOMPARE(int(sheet.widths.value(name)), 2 * int(QString("大同煤矿安全仪表厂").size()) + 2);
    QCOMPARE(int(sheet.widths.value(f.columnOf("ID"))), 6);
    // The export itself lies in the subfolder out, so the program's folder must hold nothing but
    // the database.
    QCOMPARE(f.leftovers(), QStringList{"Data.mdb"});
}

void ListExportTest::csvHasBomQuotesAndLineBreaks()
{
    Fixture f;
    // Only the awkward companies: filter on 营业执照注册号 containing 0.
    f.clickCell(5, f.columnOf("编号"));
    f.typeFilter("0");
    f.click("isButton2");
    QCOMPARE(f.model()->rowCount(), 2);

    const QString target = f.program.path("list");  // the extension is added
    f.program.platform().saveAnswers.push_back(target);
    f.chooseFromMenu("mnu_ExportCsv");
    const QByteArray bytes = fileBytes(target + ".csv");
    // The byte order mark tells a spreadsheet that the file is UTF-8. It takes three bytes, which
    // are cut off before the text is compared.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    // Splitting at CR LF keeps a record whole even when a field contains a line break, because the
    // break within the field is a bare LF.
    const QStringList lines = text.split("\r\n");
    QCOMPARE(lines.size(), 4);  // header, two rows, and the empty rest after the last CR LF
    QVERIFY(lines.last().isEmpty());
    QVERIFY(lines[0].startsWith("ID,编号,申请单位名称,法定代表人,"));
    QVERIFY(lines[0].contains(",注册资金(万元),"));
    // The four fields between the name and the licence number are empty but keep their commas, so
    // the later columns stay in place. The date is written year first.
    QVERIFY2(lines[1].startsWith("6,0105,太原煤矿机械厂,,,,,110105012345678901,2006-01-17,500.5,"),
             qPrintable(lines[1]));
    // A field with a comma or a quote is put in quotes, and each quote in it is doubled: "1"
    // becomes ""1"".
    QVERIFY(lines[1].contains(",\"山西省太原市,迎泽大街 \"\"1\"\" 号\","));
    QVERIFY(lines[1].contains(",\"刮板输送机\n单体液压支柱\","));
    QVERIFY(lines[2].startsWith("7,0007,煤矿安全仪表厂,,,,,000000000000000123,1999-12-31,约三百,"));
}

// Company names a spreadsheet would run as formulas, exported to CSV and opened by LibreOffice
// (which evaluates formulas in a CSV it opens, as other spreadsheets do): each stays the text
// it was, shown with the apostrophe; numbers stay numbers.
void ListExportTest::csvTextThatLooksLikeAFormulaStaysText()
{
    // Each of the first seven begins with a character that can start a formula or with a control
    // character before one. The last has its equals sign inside the text and must come through
    // unchanged.
    const QStringList names = {"=HYPERLINK(\"http://x\",\"y\")",
                               "+SUM(1,2)",
                               "-2+3",
                               "@A1",
                               "=cmd|' /C calc'!A0",
                               "\t=1+1",
                               "\r=1+1",
                               "a=1+1"};
    Fixture f(0, names);
    const QString target = f.program.path("formulas.csv");
    f.program.platform().saveAnswers.push_back(target);
    f.chooseFromMenu("mnu_ExportCsv");
    QVERIFY(QFile::exists(target));

    QTemporaryDir office;
    QProcess soffice;
    soffice.setWorkingDirectory(office.path());
    // The profile lies in the temporary folder, so the run neither depends on nor changes the
    // settings of an installed LibreOffice.
    soffice.start("soffice",
                  {"-env:UserInstallation=file://" + office.filePath("profile"), "--headless",
                   "--infilter=CSV:44,34,76", "--convert-to", "xlsx", "--outdir", office.path(), target});
    // A program that cannot be started ends here as well: the wait returns false, and the message
    // carries the error text.
    QVERIFY2(soffice.waitForFinished(120000) && soffice.exitCode() == 0,
             qPrintable("soffice (libreoffice-calc-nogui, scripts/deps): " + soffice.errorString()
                        + soffice.readAllStandardError()));
    const XlsxSheet sheet = readXlsx(office.filePath("formulas.xlsx"));
    QVERIFY(sheet.read);
    int nameColumn = -1, idColumn = -1;
    // The limit only has to reach beyond the last column; a cell that does not exist has an empty
    // text and matches nothing.
    for (int c = 0; c < 40; ++c) {
        if (sheet.cell(0, c).text == "申请单位名称")
            nameColumn = c;
        // Compared by its ending, so characters in front of the very first caption, such as a byte
        // order mark, do no harm.
        if (sheet.cell(0, c).text.endsWith("ID"))
            idColumn = c;
    }
    QVERIFY(nameColumn >= 0 && idColumn >= 0);
    QStringList found;
    for (int r = 1; r < sheet.rowCount; ++r) {
        const XlsxCell cell = sheet.cell(r, nameColumn);
        // Checked in every row, the standard companies included: guarding the text must not turn
        // the numbers into text.
        QCOMPARE(sheet.cell(r, idColumn).type, QString("number"));
        for (const QString &name : names) {
            // The sheet's XML keeps a carriage return as a line feed.
            const QString expected = QString(name.front().isLetter() ? name : "'" + name).replace('\r', '\n');
            if (cell.text == expected) {
                QCOMPARE(cell.type, QString("text"));
                found << name;
            }
        }
    }
    // The names all differ, so the sizes agree when each was found once. On failure the message
    // lists those that were found.
    QVERIFY2(found.size() == names.size(), qPrintable(found.join(" | ")));
}

void ListExportTest::exportsGetNoMoreThanTheUmaskAllows_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    // The mode is what is left of 0666 once the bits of the mask are removed: 027 takes write from
    // the group and everything from others, which leaves 0640.
    QTest::newRow("umask 077") << 077 << 0600;
    QTest::newRow("umask 022") << 022 << 0644;
    QTest::newRow("umask 027") << 027 << 0640;
}

void ListExportTest::exportsGetNoMoreThanTheUmaskAllows()
{
    QFETCH(int, mask);
    QFETCH(int, mode);
    Fixture f;
    // The mask holds for the whole process. It is changed after the fixture has made its files,
    // and the earlier value is kept to be put back.
    const mode_t before = ::umask(mode_t(mask));
    for (const char *entry : {"mnu_ExportExcel", "mnu_ExportCsv"}) {
        const QString target = f.program.path(QString("list.") + (QString(entry) == "mnu_ExportCsv" ? "csv" : "xlsx"));
        f.program.platform().saveAnswers.push_back(target);
        f.chooseFromMenu(entry);
        struct stat info {
        };
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
        // st_mode also holds the file type; the mask 0777 leaves the permission bits alone.
        QCOMPARE(int(info.st_mode & 0777), mode);
    }
    ::umask(before);
}

void ListExportTest::cancelledExportLeavesNoFile()
{
    Fixture f(3000);
    // The user waits until the list has read all its rows.
    QTRY_COMPARE_WITH_TIMEOUT(f.model()->rowCount(), 3000, 30000);
    const QString target = f.program.path("企业登记.xlsx");
    // The Excel target already exists and the CSV target does not, so cancelling has to keep an
    // old file in one case and create none in the other.
    QVERIFY(writeBytes(target, "an earlier export"));
    for (const char *entry : {"mnu_ExportExcel", "mnu_ExportCsv"}) {
        f.program.platform().saveAnswers.push_back(
            QString(entry) == "mnu_ExportExcel" ? target : f.program.path("企业登记.csv"));
        bool pressed = false;
        // The user presses 取消 as soon as the progress window shows.
        QTimer poll;
        // chooseFromMenu() does not return until the export has ended, so 取消 can only be pressed
        // from within it, by a timer that fires while the export processes events.
        connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *progress = qobject_cast<QProgressDialog *>(w);
                // The flag allows a single press, since the timer may fire again before the window
                // has closed.
                if (progress && progress->isVisible() && !pressed) {
                    pressed = true;
                    QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
                }
            }
        });
        poll.start(0);
        f.chooseFromMenu(entry);
        poll.stop();
        // Without this the test could pass although no progress window appeared and nothing was
        // cancelled.
        QVERIFY(pressed);
    }
    QCOMPARE(fileBytes(target), QByteArray("an earlier export"));
    QVERIFY(!QFile::exists(f.program.path("企业登记.csv")));
    QCOMPARE(f.leftovers(), (QStringList{"Data.mdb", "企业登记.xlsx"}));
    QVERIFY(!f.program.platform().messages().join("").contains("已导出"));
}

void ListExportTest::unwritableTargetIsTold()
{
    Fixture f;
    // An ordinary file where the path needs a folder: nothing can be created below it.
    QVERIFY(writeBytes(f.program.path("a-file"), "x"));
    // A folder that is a file, and a folder that does not exist.
    for (const QString &target : {f.program.path("a-file/list.xlsx"), f.program.path("gone/list.csv")}) {
        f.program.platform().saveAnswers.push_back(target);
        f.chooseFromMenu(target.endsWith(".xlsx") ? "mnu_ExportExcel" : "mnu_ExportCsv");
        const QString told = f.program.platform().messages().last();
        // The message names the folder as the obstacle in both cases, and no part of a file may be
        // left at the target.
        QVERIFY2(told.contains("不能在文件夹"), qPrintable(told));
        QVERIFY(!QFile::exists(target));
    }
    QCOMPARE(f.leftovers(), (QStringList{"Data.mdb", "a-file"}));  // sorted: capitals first
}

namespace {
// A model that hands its rows to the view ten at a time, as a grid over a large list may.
class SlicedModel : public QAbstractTableModel
{
public:
    // Reports the rows handed out so far and not the full 95, so an export that trusts this number
    // alone would stop early. A valid parent has no children, as the list is flat.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_loaded; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The text comes from the row number, so the last row, index 94, reads 第95行.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QStringLiteral("第%1行").arg(index.row() + 1);
        return {};
    }
    QVariant headerData(int, Qt::Orientation orientation, int role) const override
    {
        return orientation == Qt::Horizontal && role == Qt::DisplayRole ? QVariant("名称") : QVariant();
    }
    bool canFetchMore(const QModelIndex &) const override { return m_loaded < 95; }
    void fetchMore(const QModelIndex &) override
    {
        // The count goes from 10 to 90 in steps of ten, and the last call adds the remaining 5.
        const int more = std::min(10, 95 - m_loaded);
        // The last row of the range is included, hence the - 1. The begin and end calls must
        // enclose the change of m_loaded, so that the view learns of the new rows.
        beginInsertRows({}, m_loaded, m_loaded + more - 1);
        m_loaded += more;
        endInsertRows();
    }

private:
    int m_loaded = 10;
};
}  // namespace

void ListExportTest::listLoadedInSlicesIsExportedWhole()
{
    ProgramFixture program;
    QWidget window;
    window.setWindowTitle("分批的列表");
    // Declared after its parent window and so destroyed before it: the view takes itself out of
    // the window's children and is not deleted twice.
    QTableView view(&window);
    SlicedModel model;
    view.setModel(&model);
    // Attached to a plain table view without uctlGrid, so the loading of the remaining rows is
    // tested apart from the program's own grid.
    ListOutputMenu::Attach(&view);
    window.resize(400, 300);
    view.resize(380, 280);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    program.platform().saveAnswers.push_back(program.path("sliced.csv"));
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, view.visualRect(model.index(0, 0)).center());
    QMenu *menu = view.findChild<QMenu *>("mnuListOutput");
    QTRY_VERIFY(menu->isVisible());
    QAction *csv = menu->findChild<QAction *>("mnu_ExportCsv");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(csv).center());
    const QStringList lines =
        QString::fromUtf8(fileBytes(program.path("sliced.csv")).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    // The caption and 95 rows; the empty rest after the last line end was skipped by the split.
    QCOMPARE(lines.size(), 96);
    QCOMPARE(lines.last(), QStringLiteral("第95行"));
}

void ListExportTest::listStillReadingIsExportedWhole()
{
    const int companies = 20000;
    Fixture f(companies);
    // This and the next check prove the premise: the export begins while the list is still
    // reading. With a small table it might have finished already.
    QVERIFY(f.grid->query().rsGrid()->IsLoading());
    QVERIFY(f.model()->rowCount() < companies);
    const QString target = f.program.path("reading.csv");
    f.program.platform().saveAnswers.push_back(target);
    f.chooseFromMenu("mnu_ExportCsv");
    // The records: the line ends outside quotes (product lists hold line breaks of their own).
    const QByteArray bytes = fileBytes(target).mid(3);
    // Starts with one empty record, so there is always a last one to append to.
    QList<QByteArray> records{QByteArray()};
    bool quoted = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // A doubled quote inside a field flips the state twice and leaves it as it was, so no
        // special case is needed.
        if (bytes[i] == '"')
            quoted = !quoted;
        if (!quoted && bytes.mid(i, 2) == "\r\n") {
            records.append(QByteArray());
            // Steps over the LF, as the CR LF belongs to neither record.
            ++i;
        } else {
            records.last().append(bytes[i]);
        }
    }
    // The file ends with a line end, which opens one more record without content; it is removed
    // before counting.
    QVERIFY(records.last().isEmpty());
    records.removeLast();
    QCOMPARE(records.size(), companies + 1);
    QVERIFY(records[1].startsWith("1,"));
    // The first and the last ID, together with the count, show that the export ran from the first
    // company to the last.
    QVERIFY(records.last().startsWith(QByteArray::number(companies) + ","));
    // The grid holds every row afterwards and has stopped reading: the export completed the list
    // itself, not a copy of its own.
    QCOMPARE(f.model()->rowCount(), companies);
    QVERIFY(!f.grid->query().rsGrid()->IsLoading());
}

PELLONAR_TEST(ListExportTest)
#include "ListExportTest.moc"
