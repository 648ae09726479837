#include "TestMain.h"

#include "Fixtures.h"
#include "Helpers.h"
#include "SharedState.h"
#include "usrBar.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {
// Enabled state of 新增, 编辑, 删除, 保存, 取消, 关闭 as a string of 1 and 0.
QString enabledSet(usrBar &bar)
{
    // The order is fixed by the list of names below. At the start "111011" means that everything
    // but 保存 can be clicked.
    QString set;
    for (const char *name : {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave", "IsBCancel", "IsBClose"})
        set += bar.button(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return set;
}
void click(usrBar &bar, const char *name)
{
    // A disabled button ignores the click, which the locked rows of the table rely on.
    QTest::mouseClick(bar.button(name), Qt::LeftButton);
}
}  // namespace

class usrBarTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each row of the data-driven test too. Level 2 may change data; cleanup puts the
    // shared value back so that it does not reach other tests.
    void init() { CurrentUserLevel = 2; }
    void cleanup() { CurrentUserLevel = 0; }
    void clicksFollowTheTable_data();
    void clicksFollowTheTable();
    void unansweredSaveKeepsThePreviousResult();
    void eventsComeBeforeTheStateChanges();
    void deleteQuestion();
    void closeClosesTheHost();
    void ordinaryUserCannotChangeData();
    void withoutARecordNothingCanBeChangedOrDeleted();
};

void usrBarTest::clicksFollowTheTable_data()
{
    // Clicks in order (N 新增, E 编辑, D 删除, S 保存, C 取消), the host's save answer, the
    // add-new lock; then the enabled set of 新增 编辑 删除 保存 取消 关闭 and the state.
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<bool>("saveAnswer");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<int>("state");
    QTest::newRow("at start") << "" << false << false << "111011" << 0;
    QTest::newRow("新增") << "N" << false << false << "000111" << 1;
    QTest::newRow("新增 取消") << "NC" << false << false << "111011" << 0;
    QTest::newRow("编辑") << "E" << false << false << "000111" << 2;
    // A refused save keeps the bar in editing, so that the user can correct the data or cancel.
    QTest::newRow("编辑 保存 refused") << "ES" << false << false << "000111" << 2;
    // The buttons return to their resting set, but the state stays 2: an accepted save does not
    // reset it, whereas 取消 does.
    QTest::newRow("编辑 保存 accepted") << "ES" << true << false << "111011" << 2;
    QTest::newRow("新增 保存 accepted") << "NS" << true << false << "111011" << 1;
    QTest::newRow("删除") << "D" << false << false << "111011" << 0;
    // The lock leaves 新增 disabled, so the click does nothing and the state remains 0.
    QTest::newRow("新增 while locked") << "N" << false << true << "011011" << 0;
    QTest::newRow("locked 编辑 新增") << "EN" << false << true << "000111" << 2;
}

void usrBarTest::clicksFollowTheTable()
{
    QFETCH(QString, clicks);
    QFETCH(bool, saveAnswer);
    QFETCH(bool, locked);
    QFETCH(QString, enabled);
    QFETCH(int, state);
    usrBar bar;
    QCOMPARE(bar.size(), QSize(TwipsToPixels(4935), TwipsToPixels(305)));
    connect(&bar, &usrBar::Save, &bar, [&] { bar.SaveStatic(saveAnswer); });
    int deletes = 0;
    connect(&bar, &usrBar::DelData, &bar, [&deletes] { ++deletes; });
    if (locked)
        bar.AddNewEnable();
    const QHash<QChar, const char *> buttons{
        {u'N', "IsBAddNew"}, {u'E', "IsBEdit"}, {u'D', "IsBDelData"}, {u'S', "IsBSave"}, {u'C', "IsBCancel"}};
    for (QChar c : clicks)
        click(bar, buttons.value(c));
    QCOMPARE(enabledSet(bar), enabled);
    QCOMPARE(bar.CurrentSate(), state);
    QCOMPARE(deletes, int(clicks.count(u'D')));
}

void usrBarTest::unansweredSaveKeepsThePreviousResult()
{
    usrBar bar;
    connect(&bar, &usrBar::Save, &bar, [&] { bar.SaveStatic(true); });
    click(bar, "IsBEdit");
    click(bar, "IsBSave");
    // From here on nobody answers Save. The bar still holds the true from the first save and
    // treats the second one as accepted.
    disconnect(&bar, &usrBar::Save, nullptr, nullptr);
    click(bar, "IsBAddNew");
    click(bar, "IsBSave");
    QCOMPARE(enabledSet(bar), QStringLiteral("111011"));
}

void usrBarTest::eventsComeBeforeTheStateChanges()
{
    usrBar bar;
    QList<int> seen;
    for (auto signal : {&usrBar::AddNew, &usrBar::Edit, &usrBar::Cancel})
        connect(&bar, signal, &bar, [&] { seen << bar.CurrentSate(); });
    click(bar, "IsBAddNew");
    click(bar, "IsBCancel");
    click(bar, "IsBEdit");
    // 新增 is announced while the state is still 0, 取消 while it is still 1, and 编辑 after the cancel
    // has brought it back to 0. A host can thus see in its slot what the bar was doing before the
    // click.
    QCOMPARE(seen, (QList<int>{0, 1, 0}));
}

void usrBarTest::deleteQuestion()
{
    ProgramFixture f;
    usrBar bar;
    // With nothing to name, the answer is yes without a question.
    QVERIFY(bar.DelInfo(""));
    QVERIFY(f.platform().prompts.empty());
    // The answers are used up in order: the first question gets No, the second Yes.
    f.platform().messageAnswers = {AnswerNo, AnswerYes};
    QVERIFY(!bar.DelInfo("申请单位名称:太原煤矿机械厂"));
    QVERIFY(bar.DelInfo("申请单位名称:太原煤矿机械厂"));
    QCOMPARE(f.platform().messages().first(), QStringLiteral("您确定要删除 申请单位名称:太原煤矿机械厂 的信息?"));
    QCOMPARE(f.platform().prompts.front().extra, QStringLiteral("36"));
}

void usrBarTest::closeClosesTheHost()
{
    QPointer<QWidget> host = new QWidget;
    host->setAttribute(Qt::WA_DeleteOnClose);
    auto *bar = new usrBar(host);
    bool raised = false;
    connect(bar, &usrBar::CloseForm, bar, [&] {
        raised = true;
        QVERIFY(host->isVisible());
    });
    host->show();
    QTest::mouseClick(bar->button("IsBClose"), Qt::LeftButton);
    QVERIFY(raised);
    QTRY_VERIFY(host.isNull());
}

void usrBarTest::ordinaryUserCannotChangeData()
{
    CurrentUserLevel = 3;
    usrBar bar;
    QCOMPARE(enabledSet(bar), QStringLiteral("000011"));
    click(bar, "IsBCancel");
    // For level 2 a cancel gives back 新增, 编辑 and 删除; for level 3 it must not.
    QCOMPARE(enabledSet(bar), QStringLiteral("000011"));
}

void usrBarTest::withoutARecordNothingCanBeChangedOrDeleted()
{
    ProgramFixture program;
    usrBar bar;
    bar.show();
    bar.RecordShown(false);
    // Without a record 编辑 and 删除 are off, while 新增 stays on as the way to get one.
    QCOMPARE(enabledSet(bar), QStringLiteral("100011"));
    // 新增 then 取消 still leaves nothing to change; a saved record can be changed again.
    click(bar, "IsBAddNew");
    click(bar, "IsBCancel");
    QCOMPARE(enabledSet(bar), QStringLiteral("100011"));
    click(bar, "IsBAddNew");
    // The host first accepts the save and then reports that a record is shown, which brings back
    // 编辑 and 删除.
    QObject::connect(&bar, &usrBar::Save, &bar, [&bar] {
        bar.SaveStatic(true);
        bar.RecordShown(true);
    });
    click(bar, "IsBSave");
    QCOMPARE(enabledSet(bar), QStringLiteral("111011"));
}

PELLONAR_TEST(usrBarTest)
#include "usrBarTest.moc"
