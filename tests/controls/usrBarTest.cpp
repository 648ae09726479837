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
    QString set;
    for (const char *name : {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave", "IsBCancel", "IsBClose"})
        set += bar.button(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return set;
}
void click(usrBar &bar, const char *name)
{
    QTest::mouseClick(bar.button(name), Qt::LeftButton);
}
}  // namespace

class usrBarTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { CurrentUserLevel = 2; }
    void cleanup() { CurrentUserLevel = 0; }
    void clicksFollowTheTable();
    void saveResultDecides();
    void lockedAddNewOnlyDisablesItself();
    void eventsComeBeforeTheStateChanges();
    void deleteQuestion();
    void closeClosesTheHost();
    void ordinaryUserCannotChangeData();
};

void usrBarTest::clicksFollowTheTable()
{
    usrBar bar;
    QCOMPARE(enabledSet(bar), QStringLiteral("111011"));
    QCOMPARE(bar.CurrentSate(), 0);
    QCOMPARE(bar.size(), QSize(TwipsToPixels(4935), TwipsToPixels(305)));
    click(bar, "IsBAddNew");
    QCOMPARE(enabledSet(bar), QStringLiteral("000111"));
    QCOMPARE(bar.CurrentSate(), 1);
    click(bar, "IsBCancel");
    QCOMPARE(enabledSet(bar), QStringLiteral("111011"));
    QCOMPARE(bar.CurrentSate(), 0);
    int deletes = 0;
    connect(&bar, &usrBar::DelData, &bar, [&deletes] { ++deletes; });
    click(bar, "IsBDelData");  // 保存 goes off, nothing else changes
    QCOMPARE(deletes, 1);
    QCOMPARE(enabledSet(bar), QStringLiteral("111011"));
    QCOMPARE(bar.CurrentSate(), 0);
    click(bar, "IsBEdit");
    QCOMPARE(enabledSet(bar), QStringLiteral("000111"));
    QCOMPARE(bar.CurrentSate(), 2);
}

void usrBarTest::saveResultDecides()
{
    usrBar bar;
    bool answer = false;
    connect(&bar, &usrBar::Save, &bar, [&] { bar.SaveStatic(answer); });
    click(bar, "IsBEdit");
    click(bar, "IsBSave");  // refused: nothing changes
    QCOMPARE(enabledSet(bar), QStringLiteral("000111"));
    answer = true;
    click(bar, "IsBSave");
    QCOMPARE(enabledSet(bar), QStringLiteral("111011"));
    QCOMPARE(bar.CurrentSate(), 2);  // only 取消 goes back to browsing
    // A host that does not answer gets its previous result.
    disconnect(&bar, &usrBar::Save, nullptr, nullptr);
    click(bar, "IsBAddNew");
    click(bar, "IsBSave");
    QCOMPARE(enabledSet(bar), QStringLiteral("111011"));
}

void usrBarTest::lockedAddNewOnlyDisablesItself()
{
    usrBar bar;
    int raised = 0;
    connect(&bar, &usrBar::AddNew, &bar, [&raised] { ++raised; });
    bar.AddNewEnable();
    click(bar, "IsBAddNew");
    QCOMPARE(raised, 1);
    QCOMPARE(enabledSet(bar), QStringLiteral("011011"));
    QCOMPARE(bar.CurrentSate(), 0);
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
    QCOMPARE(seen, (QList<int>{0, 1, 0}));
}

void usrBarTest::deleteQuestion()
{
    ProgramFixture f;
    usrBar bar;
    QVERIFY(bar.DelInfo(""));
    QVERIFY(f.platform().prompts.empty());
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
    connect(bar, &usrBar::CloseForm, bar, [&] { raised = true; QVERIFY(host->isVisible()); });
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
    QCOMPARE(enabledSet(bar), QStringLiteral("000011"));
}

PELLONAR_TEST(usrBarTest)
#include "usrBarTest.moc"
