#include "TestMain.h"

#include "CertificationStates.h"
#include "Journey.h"
#include "frmSubMain.h"
#include "mdiFrm.h"
#include "records/History.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"
#include "uctlGrid.h"
#include "usrCombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>

namespace {
frmSubMain *departmentWindow(Journey &j)
{
    QMdiSubWindow *child = j.activeChild();
    return child ? qobject_cast<frmSubMain *>(child->widget()) : nullptr;
}

bool listed(QTableView *grid, const QString &name)
{
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        if (grid->model()->data(grid->model()->index(row, 2)).toString() == name)
            return true;
    return false;
}
}  // namespace

// Two workstations on one database: A keeps 技术审查部 open, with 自动刷新 switched off, while B
// passes a company through 技术审查部 and 现场评审部. A's pass asks first, naming where the
// company stands and who moved it; Enter (否) writes nothing, 是 writes the pass.
class StaleStepJourney : public QObject
{
    Q_OBJECT
private slots:
    void passFromAStaleWindowAsksFirst();
};

void StaleStepJourney::passFromAStaleWindowAsksFirst()
{
    Journey j;
    QVERIFY(j.logIn());
    j.click(j.frame()->findChild<QPushButton *>(QStringLiteral("isB2")));
    QVERIFY(Journey::waitUntil(
        [&] { return departmentWindow(j) && departmentWindow(j)->ViewTitle() == QStringLiteral("技术审查部"); }));
    Journey::settle();
    frmSubMain *review = departmentWindow(j);
    QTableView *grid = review->grid()->grid();
    QVERIFY(grid->model()->rowCount() > 0);
    const QString company = grid->model()->data(grid->model()->index(0, 2)).toString();

    // A switches following off in the list's pop-up menu: the list and the company box stand
    // still, as a window did before windows followed the database.
    QMenu *menu = j.openGridMenu(grid);
    QVERIFY(menu);
    QAction *follow = menu->findChild<QAction *>(QStringLiteral("mnu_AutoRefresh"));
    QVERIFY(follow && follow->isChecked());
    j.click(menu, menu->actionGeometry(follow).center());
    QVERIFY(Journey::waitUntil([&] { return !menu->isVisible(); }));
    QVERIFY(!follow->isChecked());

    // Workstation B, as 李四, passes it at 技术审查部 and at 现场评审部.
    std::unique_ptr<clsCurrentDb> other = ConnectSession(j.location());
    if (other->ChecksLogins())
        other->ConnectAs(QString(), QString());
    const QString me = History::User();
    History::SetUserSource([] { return QStringLiteral("李四"); });
    for (int department : {1, 2}) {
        RecordsetPtr rs =
            other->OpenRecordset(QStringLiteral("Select * From 基本情况表 Where 申请单位名称 = ?"), {company});
        Certification::WritePass(*rs, department);
    }
    History::SetUserSource([me] { return me; });
    auto stateNow = [&] {
        return Certification::stateOf(
            *CurrentDb().OpenRecordset(QStringLiteral("Select * From 基本情况表 Where 申请单位名称 = ?"), {company}));
    };

    // A still offers it, picks it and passes it; the question that follows is left to Enter.
    Journey::settle(1500);  // a look of the follower, had the box still followed
    auto *box = review->findChild<usrCombo *>(QStringLiteral("UsrCompany"));
    auto *pass = review->findChild<QRadioButton *>(QStringLiteral("Opt1"));
    QVERIFY(j.pickInCombo(box, company));
    int asked = j.promptCount();
    j.platform().messageAnswers = {6};  // 是, to "是否通过 …"
    j.click(pass);
    QStringList messages = j.messagesSince(asked);
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages[1].contains(QStringLiteral("现在的状态是“待审核发证”"))
                 && messages[1].contains(QStringLiteral("李四")),
             qPrintable(messages[1]));
    QVERIFY(j.platform().prompts.back().extra.toInt() & 256);  // 否 is the default button
    QVERIFY(stateNow() == (Certification::State{2, 0}));
    QVERIFY(!pass->isChecked());
    QVERIFY(!listed(review->grid()->grid(), company));  // the window shows where things stand
    j.picture(QStringLiteral("stale-step-declined"));

    // Asked again, 是: the pass is written as before.
    QVERIFY(j.pickInCombo(box, company));
    asked = j.promptCount();
    j.platform().messageAnswers = {6, 6};
    j.click(pass);
    QCOMPARE(j.messagesSince(asked).size(), 2);
    QVERIFY(stateNow() == (Certification::State{1, 0}));
}

PELLONAR_TEST_ON_BOTH_ENGINES(StaleStepJourney)
#include "StaleStepJourney.moc"
