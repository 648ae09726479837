/*
 * Drives the main window as the staff do and checks each result both on screen and in the
 * database. One company is chosen from the first department's list and passed through all three;
 * each pass raises its stored state by one and moves it to the next list. The certificate number
 * is then entered, and the qualified list and the editor's history must show the outcome. The
 * helpers find windows and rows by title and name, and read stored values past the windows.
 * Message boxes are counted from a mark taken beforehand, so that an unexpected question fails the
 * test.
 */
#include "TestMain.h"

#include "CompanyPanel.h"
#include "Journey.h"
#include "records/Recordset.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"
#include "frmEdit.h"
#include "frmSubMain.h"
#include "mdiFrm.h"
#include "uctlGrid.h"
#include "usrCombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>

namespace {
// Null when no child window is active or when the active one is of another kind, such as the
// company register.
frmSubMain *departmentWindow(Journey &j)
{
    QMdiSubWindow *child = j.activeChild();
    return child ? qobject_cast<frmSubMain *>(child->widget()) : nullptr;
}

// Opens a department view with its button on the frame's left.
frmSubMain *openWithButton(Journey &j, const char *button, const QString &title)
{
    j.click(j.frame()->findChild<QPushButton *>(QLatin1String(button)));
    // The title is compared because the window of the previous department may still be the active
    // one just after the click.
    Journey::waitUntil([&] { return departmentWindow(j) && departmentWindow(j)->ViewTitle() == title; });
    Journey::settle();
    return departmentWindow(j);
}

QString nameInRow(QTableView *grid, int row)
{
    // Column 2 of these lists holds the company's name.
    return grid->model()->data(grid->model()->index(row, 2)).toString();
}

// The first row with this name, or -1. The callers use -1 to tell that a company has left a list.
int rowNamed(QTableView *grid, const QString &name)
{
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        if (nameInRow(grid, row) == name)
            return row;
    return -1;
}

// Reads the value from the database, not from a window, so that it shows what was really saved.
// Invalid when there is no such company.
QVariant stored(qint64 id, const QString &column)
{
    RecordsetPtr rs =
        CurrentDb().OpenRecordset(QStringLiteral("Select * From 基本情况表 Where ID = ?"), QVariantList{QVariant(id)});
    return rs->RecordCount() ? rs->Fields(column) : QVariant();
}

// The record editor once it is shown.
frmEdit *openedEditor()
{
    // Remains null if no editor appears in time, so the caller has to check it.
    frmEdit *editor = nullptr;
    Journey::waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<frmEdit *>(w); e && e->isVisible())
                editor = e;
        return editor != nullptr;
    });
    return editor;
}

// 0 when no company has this name; if several have it, the first record counts.
qint64 idOf(const QString &name)
{
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral("Select * From 基本情况表 Where 申请单位名称 = ?"),
                                                QVariantList{name});
    return rs->RecordCount() ? rs->Fields(QStringLiteral("ID")).toLongLong() : 0;
}
}  // namespace

// A company through the three departments as the staff pass it, with the company register
// open beside the department windows; and the record editor opened from the qualified list.
class DepartmentJourney : public QObject
{
    Q_OBJECT
private slots:
    void companyPassesTheThreeDepartments();
    void qualifiedListOpensTheEditorOnADoubleClick();
};

void DepartmentJourney::companyPassesTheThreeDepartments()
{
    Journey j;
    QVERIFY(j.logIn());
    j.press(Qt::Key_F2);
    QVERIFY(Journey::waitUntil(
        [&] { return j.activeChild() && j.activeChild()->widget()->objectName() == QLatin1String("frmCompanyReg"); }));
    // Kept to check at each step that the register is still visible behind the department window.
    QMdiSubWindow *registration = j.activeChild();

    // In the order a company passes them. The title also appears in the question asked before a
    // pass.
    const struct {
        const char *button;
        const char *title;
    } departments[] = {{"isB2", "技术审查部"}, {"isB3", "现场评审部"}, {"isB4", "审核发证部"}};
    QString company;
    qint64 id = 0;
    for (int step = 0; step < 3; ++step) {
        // The mark for this step: messagesSince(asked) then leaves out the questions of the steps
        // before.
        const int asked = j.promptCount();
        const QString title = QString::fromUtf8(departments[step].title);
        frmSubMain *review = openWithButton(j, departments[step].button, title);
        QVERIFY2(review, departments[step].title);
        j.picture(QStringLiteral("department-%1").arg(step + 1));
        QVERIFY(j.activeChild()->isMaximized());
        QVERIFY(registration->isVisible());  // 企业登记 stays open beside it
        // Opening the window asks nothing.
        QVERIFY2(j.messagesSince(asked).isEmpty(), qPrintable(j.messagesSince(asked).join(" | ")));
        QTableView *grid = review->grid()->grid();
        // The company is picked once, from the first department's list; the later steps must find
        // the same one in theirs.
        if (step == 0) {
            QVERIFY(grid->model()->rowCount() > 0);
            company = nameInRow(grid, 0);
            id = idOf(company);
        }
        // The list may fill after the window is shown, so the company is given up to five seconds
        // to appear.
        QVERIFY2(QTest::qWaitFor([&] { return rowNamed(grid, company) >= 0; }, 5000),
                 qPrintable(company + QStringLiteral(" is not listed at ") + title));

        auto *box = review->findChild<usrCombo *>(QStringLiteral("UsrCompany"));
        QVERIFY(j.pickInCombo(box, company));
        // Moving on to the note shows the product; nothing is asked.
        j.click(review->findChild<QPlainTextEdit *>(QStringLiteral("txtText1")));
        // The editor's text has bare line feeds, so the carriage returns are taken out of the
        // stored text before the two are compared.
        QCOMPARE(review->findChild<QPlainTextEdit *>(QStringLiteral("txtProduct"))->toPlainText(),
                 stored(id, QStringLiteral("产品名称")).toString().remove(QLatin1Char(0x0D)));
        QVERIFY2(j.messagesSince(asked).isEmpty(), qPrintable(j.messagesSince(asked).join(" | ")));

        // The answer must be waiting before the click, which brings up the question.
        j.platform().messageAnswers = {6};  // 是
        j.click(review->findChild<QRadioButton *>(QStringLiteral("Opt1")));
        QCOMPARE(j.messagesSince(asked), QStringList{QStringLiteral("是否通过 ") + title + QStringLiteral("的审核 ?")});
        // The state counts the departments passed: 1 after technical review, 2 after the site
        // visit, 3 after the audit.
        QCOMPARE(stored(id, QStringLiteral("CurrentSate")).toInt(), step + 1);
        QVERIFY(rowNamed(review->grid()->grid(), company) < 0);  // it left this department's list
        QCOMPARE(j.activeChild()->widget(), review);
    }

    // At audit the certificate number follows the pass.
    frmSubMain *audit = departmentWindow(j);
    auto *number = audit->findChild<UsrText *>(QStringLiteral("UsrText1"));
    QVERIFY(number->isVisible());
    j.click(number->findChild<QLineEdit *>());
    j.type(QStringLiteral("AQ2006-0815"));
    const int asked = j.promptCount();
    j.click(audit->findChild<QPushButton *>(QStringLiteral("IsButton1")));
    QVERIFY2(j.messagesSince(asked).isEmpty(), qPrintable(j.messagesSince(asked).join(" | ")));
    QCOMPARE(stored(id, QStringLiteral("编号")).toString(), QStringLiteral("AQ2006-0815"));
    QCOMPARE(number->Text(), QStringLiteral("AQ2006-0815"));  // the entries stay on screen

    // The qualified list shows it.
    frmSubMain *qualified = openWithButton(j, "isButton2", QStringLiteral("合格企业查看"));
    QVERIFY(qualified);
    QTableView *list = qualified->grid()->grid();
    int row = -1;
    // The assignment inside the condition leaves the row found in row, for the clicks below.
    QVERIFY(QTest::qWaitFor([&] { return (row = rowNamed(list, company)) >= 0; }, 5000));

    // Its record editor shows every step with its user, newest first.
    j.clickRow(list, row);
    j.doubleClickRow(list, row);
    frmEdit *editor = openedEditor();
    QVERIFY(editor);
    Journey::settle();
    j.picture(QStringLiteral("editor-history"));
    QListWidget *history = editor->history();
    QVERIFY(history->isVisible());
    QStringList lines;
    // A day and a minute such as 2006-08-15 10:30 take 16 characters, and the space after them
    // makes 17.
    for (int i = 0; i < history->count(); ++i)
        lines << history->item(i)->text().mid(17);  // after the day and minute
    // Four entries come from this test; older ones may follow them, so a longer list is accepted.
    QVERIFY2(lines.size() >= 4, qPrintable(lines.join(" | ")));
    const QString user = j.userName();
    // Read from the bottom up, the state each pass sets is the one the next pass starts from. The
    // certificate number was saved last and so comes first.
    QCOMPARE(lines.mid(0, 4),
             (QStringList{user + " 审核发证部 证书编号: (空) → AQ2006-0815",
                          user + " 审核发证部 审查合格: 待审核发证 → 合格",
                          user + " 现场评审部 审查合格: 待现场评审 → 待审核发证",
                          user + " 技术审查部 审查合格: 待技术审查 → 待现场评审"}));
}

void DepartmentJourney::qualifiedListOpensTheEditorOnADoubleClick()
{
    Journey j;
    QVERIFY(j.logIn());
    // Taken after the login, so that the final check covers everything from opening the list to
    // showing the editor.
    const int asked = j.promptCount();
    frmSubMain *qualified = openWithButton(j, "isButton2", QStringLiteral("合格企业查看"));
    QVERIFY(qualified);
    QTableView *grid = qualified->grid()->grid();
    // The test clicks row 0 and double-clicks row 1, so it needs at least two companies.
    QVERIFY(grid->model()->rowCount() > 1);
    // Space in the opened list asks nothing (no covered option takes it).
    j.press(Qt::Key_Space);
    // A first click into the list, then a double-click on a company.
    j.clickRow(grid, 0);
    // Read before the double-click, while the list is still in front.
    const QString company = nameInRow(grid, 1);
    j.doubleClickRow(grid, 1);
    QVERIFY(Journey::waitUntil([] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<frmEdit *>(w) && w->isVisible())
                return true;
        return false;
    }));
    frmEdit *editor = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<frmEdit *>(w); e && e->isVisible())
            editor = e;
    Journey::settle();
    j.picture(QStringLiteral("editor"));
    // The id is looked up by the name in the clicked row, so an editor opened on the row clicked
    // first would be noticed.
    QCOMPARE(editor->panel()->CompanyID, idOf(company));
    QVERIFY2(j.messagesSince(asked).isEmpty(), qPrintable(j.messagesSince(asked).join(" | ")));
}

PELLONAR_TEST_ON_BOTH_ENGINES(DepartmentJourney)
#include "DepartmentJourney.moc"
