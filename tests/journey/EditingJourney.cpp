/*
 * Drives the program's windows with clicks and keys, and checks what becomes of a window's
 * geometry, an unsaved edit and the caret when windows are opened, left, closed or restored. Each
 * test logs in on a Journey of its own and reaches its window through the helpers. Where a
 * question is expected, its answer goes into messageAnswers and promptCount is read before the
 * action that raises it, so messagesSince tells what that action asked. What was saved is read
 * back from the database, apart from what the fields show.
 */
#include "TestMain.h"

#include "CompanyPanel.h"
#include "Helpers.h"
#include "Journey.h"
#include "UsrText.h"
#include "frmEdit.h"
#include "mdiFrm.h"
#include "usrBar.h"

#include "frmAppeal.h"
#include "frmCompanyReg.h"
#include "records/clsCurrentDb.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {
// The editor is a top-level window, so it is searched for here and not among the frame's children.
// A hidden editor counts as none, which lets the same function serve to wait for opening and for
// closing.
frmEdit *shownEditor()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *e = qobject_cast<frmEdit *>(w); e && e->isVisible())
            return e;
    return nullptr;
}

// The company list of the search menu, with the keyboard in its grid.
QTableView *openCompanyList(Journey &j)
{
    // Counted before the menu is used: the new list is recognised only by there being one child
    // more.
    const int before = j.children().size();
    j.chooseMenu({QStringLiteral("数据查找(&F)"), QStringLiteral("企业登记(&C)")});
    if (!Journey::waitUntil([&] { return j.children().size() == before + 1; }))
        return nullptr;
    Journey::settle();
    return j.activeChild()->widget()->findChild<QTableView *>();
}

// Returns null if no editor shows up before the wait gives up, so callers check the pointer. The
// results of the waits themselves are not passed on.
frmEdit *openEditorOn(Journey &j, QTableView *list, int row)
{
    j.doubleClickRow(list, row);
    frmEdit *editor = nullptr;
    // The assignment inside the condition keeps the result of the last look for the lines below.
    Journey::waitUntil([&] { return (editor = shownEditor()) != nullptr; });
    // Until the window manager has framed and placed it.
    Journey::waitUntil([&] { return editor && editor->frameGeometry() != editor->geometry(); });
    Journey::settle(300);
    return editor;
}

// The active child is looked at afresh on each poll, so a window of another type that is still in
// front gives null and the wait goes on.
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

// Searches by object name through all descendants, so the field may lie in a panel nested in the
// window.
UsrText *field(QWidget *window, const char *name)
{
    return window->findChild<UsrText *>(QString::fromLatin1(name));
}

// 编辑, then a click into the field and the text typed over what it holds.
void editField(Journey &j, usrBar *toolbar, UsrText *field, const QString &text)
{
    j.click(toolbar->button(QStringLiteral("IsBEdit")));
    j.click(field->textBox());
    // The click has only set the caret somewhere in the text. Without selecting everything first,
    // the new text would be inserted there instead of replacing the old.
    j.press(Qt::Key_A, Qt::ControlModifier);
    j.type(text);
}

// Asks the database anew on each call, so text typed into a field but not saved does not show
// here.
QString storedPhone(qint64 id)
{
    return CurrentDb()
        .OpenRecordset(QStringLiteral("Select 联系电话 From 基本情况表 Where ID = ?"), QVariantList{id})
        ->Fields(QStringLiteral("联系电话"))
        .toString();
}

// Compared as the only entry of a list, so a check against it fails on a missing question, on
// another text and on a second message alike.
const QString kQuestion = QStringLiteral("当前记录已经修改,是否保存修改?");

// A click on the close box the window manager draws in the frame's title bar (its top right
// corner), with the program's events running meanwhile.
bool clickFrameCloseBox(const QWidget *frame)
{
    // The title bar's height is the gap between the frame's top and the content's top, and the
    // close box is taken as a square of that height at the right end. With the frame's top at 100,
    // the content's at 124 and the right edge at 900, the height is 24 and the click goes to
    // 888,112.
    const QRect outer = frame->frameGeometry();
    const int titleBar = frame->geometry().top() - outer.top();
    const QPoint at(outer.right() - titleBar / 2, outer.top() + titleBar / 2);
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                   QStringLiteral("click"), QStringLiteral("1")});
    // A true result speaks of the tool's exit, not of the frame having handled the click. Callers
    // wait for the effect themselves.
    return Journey::waitUntil([&] { return xdotool.state() == QProcess::NotRunning; })
        && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}
}  // namespace

// Windows opened and closed through a working day come back as they were left.
class EditingJourney : public QObject
{
    Q_OBJECT
private slots:
    void recordEditorKeepsItsOuterGeometry();
    void aChangedRecordAsksBeforeItIsLeft();
    void aChangedRecordAsksBeforeTheFrameCloses();
    void restoringAWindowKeepsTheCaret();
};

void EditingJourney::recordEditorKeepsItsOuterGeometry()
{
    Journey j;
    QVERIFY(j.logIn());
    QTableView *list = openCompanyList(j);
    QVERIFY(list);
    j.clickRow(list, 0);
    QRect first;
    for (int opening = 1; opening <= 20; ++opening) {
        // The rows run 1, 2, 0, 1 and so on, so no opening repeats the record of the one before.
        frmEdit *editor = openEditorOn(j, list, opening % 3);
        QVERIFY2(editor, qPrintable(QString::number(opening)));
        const QRect outer = editor->frameGeometry();
        // The first opening sets the measure. Later ones are compared with it and not with their
        // predecessor, so the message shows the whole drift.
        if (opening == 1)
            first = outer;
        QVERIFY2(outer == first,
                 qPrintable(QStringLiteral("opening %1: %2,%3 %4x%5, first %6,%7 %8x%9")
                                .arg(opening)
                                .arg(outer.x())
                                .arg(outer.y())
                                .arg(outer.width())
                                .arg(outer.height())
                                .arg(first.x())
                                .arg(first.y())
                                .arg(first.width())
                                .arg(first.height())));
        // The whole frame, title bar included, has to lie within x 0 to 1279 and y 0 to 1023.
        QVERIFY(QRect(QPoint(0, 0), QSize(1280, 1024)).contains(outer));
        j.click(editor->toolbar()->button(QStringLiteral("IsBClose")));
        // The old editor must be gone before the next round, or shownEditor would find it again in
        // place of the new one.
        QVERIFY(Journey::waitUntil([] { return shownEditor() == nullptr; }));
        Journey::settle();
    }
}

void EditingJourney::aChangedRecordAsksBeforeItIsLeft()
{
    Journey j;
    QVERIFY(j.logIn());
    auto *reg = openWith<frmCompanyReg>(j, Qt::Key_F2);
    QVERIFY(reg);
    QTableView *grid = reg->grid();
    j.clickRow(grid, 1);
    // Column 0 holds the ID. It is kept because the current row changes below, while storedPhone
    // needs the same record throughout.
    const qint64 id = grid->model()->index(1, 0).data().toLongLong();
    const QString phone = storedPhone(id);
    UsrText *tel = field(reg, "UsrTel");
    editField(j, reg->toolbar(), tel, QStringLiteral("0351-7770001"));

    // A click on another company, then ↓: 取消 stays on the record with the change, 否 drops it.
    int asked = j.promptCount();
    j.platform().messageAnswers = {AnswerCancel};
    j.clickRow(grid, 3);
    QCOMPARE(j.messagesSince(asked), QStringList{kQuestion});
    QCOMPARE(grid->currentIndex().row(), 1);
    QCOMPARE(tel->Text(), QStringLiteral("0351-7770001"));
    asked = j.promptCount();
    j.platform().messageAnswers = {AnswerNo};
    // Clicking the current row puts the keyboard back in the grid, so the arrow key moves the row.
    // The queued answer is not used up here and serves the question that follows.
    j.click(grid->viewport(), grid->visualRect(grid->currentIndex()).center());
    QCOMPARE(j.messagesSince(asked), QStringList());  // the same record: nothing to ask
    j.press(Qt::Key_Down);
    QCOMPARE(j.messagesSince(asked), QStringList{kQuestion});
    QCOMPARE(grid->currentIndex().row(), 2);
    QCOMPARE(storedPhone(id), phone);
    QCOMPARE(tel->Text(),
             grid->model()->index(2, reg->rsCompany()->FieldIndex(QStringLiteral("联系电话"))).data().toString());
    // Moving on after the change was dropped asks nothing.
    asked = j.promptCount();
    // Goes from row 2 back to row 1, the record of id. The next edit and the check of its saved
    // phone rely on that.
    j.press(Qt::Key_Up);
    QCOMPARE(j.messagesSince(asked), QStringList());

    // The close box: 取消 keeps the window, 是 saves and closes it.
    editField(j, reg->toolbar(), tel, QStringLiteral("0351-7770002"));
    QMdiSubWindow *child = j.activeChild();
    asked = j.promptCount();
    j.platform().messageAnswers = {AnswerCancel};
    // The answer is given while the click is handled: a window still there after a few
    // seconds was kept.
    QVERIFY(!j.closeByTitleBar(child, 5000));
    QCOMPARE(j.messagesSince(asked), QStringList{kQuestion});
    QVERIFY(reg->isVisible());
    j.platform().messageAnswers = {AnswerYes};
    QVERIFY(j.closeByTitleBar(child));
    QCOMPARE(storedPhone(id), QStringLiteral("0351-7770002"));

    // The record editor asks too.
    QTableView *list = openCompanyList(j);
    QVERIFY(list);
    j.clickRow(list, 0);
    frmEdit *editor = openEditorOn(j, list, 0);
    QVERIFY(editor);
    // The editor may be deleted as it closes. The guarded pointer then turns null, and the wait
    // below accepts that as well as a hidden window.
    QPointer<frmEdit> watched(editor);
    // Read while the editor still exists, since the stored phone is checked after it has closed.
    const qint64 edited = editor->panel()->CompanyID;
    const QString editedPhone = storedPhone(edited);
    editField(j, editor->toolbar(), field(editor, "UsrTel"), QStringLiteral("0351-7770003"));
    asked = j.promptCount();
    j.platform().messageAnswers = {AnswerNo};
    j.click(editor->toolbar()->button(QStringLiteral("IsBClose")));
    QVERIFY(Journey::waitUntil([&] { return !watched || !watched->isVisible(); }));
    QCOMPARE(j.messagesSince(asked), QStringList{kQuestion});
    QCOMPARE(storedPhone(edited), editedPhone);
}

void EditingJourney::aChangedRecordAsksBeforeTheFrameCloses()
{
    Journey j;
    QVERIFY(j.logIn());
    auto *appeals = openWith<frmAppeal>(j, Qt::Key_F3);
    QVERIFY(appeals);
    j.clickRow(appeals->grid(), 0);
    editField(j, appeals->toolbar(), field(appeals, "UsrText1"), QStringLiteral("旅程申诉单位"));

    // 退出系统 and the frame's close box: 取消 keeps the run.
    int asked = j.promptCount();
    j.platform().messageAnswers = {AnswerCancel};
    j.chooseMenu({QStringLiteral("系统(&F)"), QStringLiteral("退出系统(&X)")});
    QCOMPARE(j.messagesSince(asked), QStringList{kQuestion});
    QVERIFY(!j.platform().endRequested);
    QVERIFY(appeals->isVisible());

    QPointer<mdiFrm> frame(j.frame());
    asked = j.promptCount();
    j.platform().messageAnswers = {AnswerCancel};
    QVERIFY(clickFrameCloseBox(frame));
    // The click comes from another process, so the question may appear after the helper has
    // returned. Settling afterwards gives a second question time to show before exactly one is
    // demanded.
    QVERIFY(Journey::waitUntil([&] { return !j.messagesSince(asked).isEmpty(); }));
    Journey::settle();
    QCOMPARE(j.messagesSince(asked), QStringList{kQuestion});
    QVERIFY(frame && frame->isVisible());
    QCOMPARE(field(appeals, "UsrText1")->Text(), QStringLiteral("旅程申诉单位"));

    // 否: the frame closes and the stored record is as it was.
    j.platform().messageAnswers = {AnswerNo};
    QVERIFY(clickFrameCloseBox(frame));
    QVERIFY(Journey::waitUntil([&] { return !frame || !frame->isVisible(); }));
    const RecordsetPtr first =
        CurrentDb().OpenRecordset(QStringLiteral("Select * From [申诉、争议表] Where 争议单位名称 = ?"),
                                  QVariantList{QStringLiteral("旅程申诉单位")});
    // The typed name is searched for, so a count of zero means that the edit did not reach the
    // table.
    QCOMPARE(first->RecordCount(), 0);
}

void EditingJourney::restoringAWindowKeepsTheCaret()
{
    Journey j;
    QVERIFY(j.logIn());
    auto *reg = openWith<frmCompanyReg>(j, Qt::Key_F2);
    QVERIFY(reg);
    QMdiSubWindow *child = j.activeChild();
    // Restoring is a change only from the maximized state, so the test insists on it first.
    QVERIFY(child->isMaximized());
    QLineEdit *tel = field(reg, "UsrTel")->textBox();
    j.click(tel);
    // End and then Left put the caret one place before the end, which a jump to either end would
    // not reproduce. A text of 12 characters gives 11, and one of a single character would give 0
    // and fail the check below.
    j.press(Qt::Key_End);
    j.press(Qt::Key_Left);
    const int caret = tel->cursorPosition();
    QVERIFY(caret > 0);
    QVERIFY(j.restoreByMenuBarButton(child));
    Journey::settle();
    j.picture(QStringLiteral("restored"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(tel));
    QCOMPARE(tel->cursorPosition(), caret);
    // A line edit that gets the focus by tabbing selects its whole text, so the right focus alone
    // would not show that the user's place was kept.
    QVERIFY(!tel->hasSelectedText());
}

PELLONAR_TEST(EditingJourney)
#include "EditingJourney.moc"
