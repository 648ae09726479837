/*
 * Exercises the company and appeal registers through their own windows, from keystroke to stored
 * row. Each test logs into a fresh demo database, opens a register by its function key and works
 * with its toolbar, grid and fields. The outcome is checked in several places that must agree: the
 * grid's row count and current row, the fields' text, the messages shown and, for an edit, the
 * database itself. The prompt count taken after login separates the messages of the work from
 * those of the login.
 */
#include "TestMain.h"

#include "CompanyPanel.h"
#include "Helpers.h"
#include "Journey.h"
#include "records/Recordset.h"
#include "UsrText.h"
#include "records/clsCurrentDb.h"
#include "frmAppeal.h"
#include "frmCompanyReg.h"
#include "mdiFrm.h"
#include "usrBar.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

// What the office does with its registers every day: a company registered, the grid walked
// with the arrow keys before a change is saved, and records deleted one after another.
class RecordJourney : public QObject
{
    Q_OBJECT
private slots:
    void registerMoveWithTheArrowsAndSave();
    void deleteTwiceInTheRegisters();
};

namespace {
// Waits for the active child to hold a window of the wanted type. Another register may still be
// active when the key is pressed; the cast turns it into null and the wait goes on.
template <typename Window> Window *openWith(Journey &j, Qt::Key key)
{
    j.press(key);
    Window *window = nullptr;
    j.waitUntil([&] {
        QMdiSubWindow *child = j.activeChild();
        window = child ? qobject_cast<Window *>(child->widget()) : nullptr;
        return window && window->isVisible();
    });
    Journey::settle();
    return window;
}

// A UsrText is a wrapper around a text box, and the inner box is what takes the click and the
// focus. Other widgets are returned as they are.
QWidget *input(QWidget *window, const char *name)
{
    QWidget *found = window->findChild<QWidget *>(QString::fromLatin1(name));
    if (auto *field = qobject_cast<UsrText *>(found))
        return field->textBox();
    return found;
}

QString shownText(QWidget *window, const char *name)
{
    // The name must belong to a UsrText in the window; there is no check for a missing one.
    return window->findChild<UsrText *>(QString::fromLatin1(name))->Text();
}

// Clicks into a field and types over what it holds.
void typeInto(Journey &j, QWidget *window, const char *name, const QString &text)
{
    j.click(input(window, name));
    // Selects the old text so that the first typed character replaces it.
    j.press(Qt::Key_A, Qt::ControlModifier);
    j.type(text);
}

// These tests read column 0 of the company grid as the ID and column 2 as the name.
QString cell(QTableView *grid, int row, int column)
{
    return grid->model()->index(row, column).data().toString();
}

// Reads the row afresh from the database, so a value that changed just on the screen does not pass
// for a saved one.
QVariant stored(const QString &column, qint64 id)
{
    return CurrentDb()
        .OpenRecordset(QStringLiteral("Select * From 基本情况表 Where ID = ?"), QVariantList{id})
        ->Fields(column);
}
}  // namespace

// Guards the link between grid and fields: after the current row moves by key, a save must write
// the row shown and leave the row shown before untouched.
void RecordJourney::registerMoveWithTheArrowsAndSave()
{
    Journey j;
    QVERIFY(j.logIn());
    auto *reg = openWith<frmCompanyReg>(j, Qt::Key_F2);
    QVERIFY(reg);
    QTableView *grid = reg->grid();
    // The login has already shown messages of its own, so counting starts after it.
    const int before = j.promptCount();
    const int companies = grid->model()->rowCount();

    j.click(reg->toolbar()->button(QStringLiteral("IsBAddNew")));
    // A new company is begun in its name.
    QCOMPARE(QApplication::focusWidget(), input(reg, "UsrApplyCompany"));
    typeInto(j, reg, "UsrApplyCompany", QStringLiteral("旅程煤矿机械厂"));
    typeInto(j, reg, "UsrManger", QStringLiteral("张三"));
    typeInto(j, reg, "UsrContacter", QStringLiteral("李四"));
    typeInto(j, reg, "UsrTel", QStringLiteral("0351-5550000"));
    typeInto(j, reg, "txtProduct", QStringLiteral("矿用隔爆型电动机"));
    j.click(reg->toolbar()->button(QStringLiteral("IsBSave")));
    // An empty list means the save raised no complaint about the fields.
    QCOMPARE(j.messagesSince(before), QStringList());
    QCOMPARE(grid->model()->rowCount(), companies + 1);
    // The saved company is the grid's current row and the one shown.
    QCOMPARE(grid->currentIndex().row(), companies);
    QCOMPARE(shownText(reg, "UsrApplyCompany"), QStringLiteral("旅程煤矿机械厂"));

    // The arrow keys move the grid and the fields with it; 保存 writes the row shown.
    j.clickRow(grid, 0);
    // Both IDs are read up front, so the later checks name the records themselves and do not
    // depend on grid positions.
    const qint64 first = cell(grid, 0, 0).toLongLong();
    const qint64 second = cell(grid, 1, 0).toLongLong();
    j.press(Qt::Key_Down);
    QCOMPARE(grid->currentIndex().row(), 1);
    QCOMPARE(shownText(reg, "UsrApplyCompany"), cell(grid, 1, 2));
    // Remembered before the edit, to show afterwards that the first company kept its number.
    const QVariant firstPhone = stored(QStringLiteral("联系电话"), first);
    j.click(reg->toolbar()->button(QStringLiteral("IsBEdit")));
    typeInto(j, reg, "UsrTel", QStringLiteral("0351-5550001"));
    j.click(reg->toolbar()->button(QStringLiteral("IsBSave")));
    QCOMPARE(j.messagesSince(before), QStringList());
    QCOMPARE(stored(QStringLiteral("联系电话"), second).toString(), QStringLiteral("0351-5550001"));
    QCOMPARE(stored(QStringLiteral("联系电话"), first), firstPhone);
    QCOMPARE(grid->currentIndex().row(), 1);
    j.picture(QStringLiteral("saved"));
}

// Deletes twice in a row without choosing a row in between, so the second deletion depends on the
// first leaving a valid current row, matching fields and an enabled button.
void RecordJourney::deleteTwiceInTheRegisters()
{
    Journey j;
    QVERIFY(j.logIn());
    const int before = j.promptCount();

    auto *reg = openWith<frmCompanyReg>(j, Qt::Key_F2);
    QVERIFY(reg);
    QTableView *grid = reg->grid();
    const int companies = grid->model()->rowCount();
    j.clickRow(grid, 2);
    // One answer for each deletion's question, queued before the clicks that ask.
    j.platform().messageAnswers = {AnswerYes, AnswerYes};
    for (int i = 0; i < 2; ++i) {
        // Read before the deletion: once row 2 is gone, the company of row 3 moves up into its
        // place. From 60 companies the count goes to 59, then 58.
        const QString next = cell(grid, 3, 2);
        j.click(reg->toolbar()->button(QStringLiteral("IsBDelData")));
        // The next company takes the deleted one's place, current and shown.
        QCOMPARE(grid->model()->rowCount(), companies - 1 - i);
        QCOMPARE(grid->currentIndex().row(), 2);
        QCOMPARE(shownText(reg, "UsrApplyCompany"), next);
        QVERIFY(reg->toolbar()->button(QStringLiteral("IsBDelData"))->isEnabled());
    }
    j.picture(QStringLiteral("companies"));

    auto *appeals = openWith<frmAppeal>(j, Qt::Key_F3);
    QVERIFY(appeals);
    auto *dg = appeals->findChild<QTableView *>(QStringLiteral("DG"));
    const int records = dg->model()->rowCount();
    // The second pass still reads row 1 after one record is gone, and a record must be left to
    // show at the end.
    QVERIFY(records >= 3);
    j.clickRow(dg, 0);
    j.platform().messageAnswers = {AnswerYes, AnswerYes};
    for (int i = 0; i < 2; ++i) {
        // Here the first row is deleted, so the successor comes from row 1 and ends up in row 0.
        const QString next = cell(dg, 1, 1);
        j.click(appeals->toolbar()->button(QStringLiteral("IsBDelData")));
        QCOMPARE(dg->model()->rowCount(), records - 1 - i);
        QCOMPARE(dg->currentIndex().row(), 0);
        QCOMPARE(shownText(appeals, "UsrText1"), next);
    }
    j.picture(QStringLiteral("appeals"));
    // Only the four questions were asked: no failure reached the user.
    const QStringList shown = j.messagesSince(before);
    // Two questions for companies and two for appeals; a failure message would make a fifth or
    // lack the expected beginning.
    QCOMPARE(shown.size(), 4);
    for (const QString &message : shown)
        QVERIFY2(message.startsWith(QStringLiteral("您确定要删除")), qPrintable(message));
    QVERIFY(j.frame()->isVisible());
}

PELLONAR_TEST(RecordJourney)
#include "RecordJourney.moc"
