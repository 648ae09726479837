#include "TestMain.h"

#include "Journey.h"
#include "frmCompanyReg.h"
#include "frmEdit.h"
#include "frmStats.h"
#include "mdiFrm.h"

#include <QApplication>
#include <QChartView>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QWindow>

namespace {
QMenu *openPopup(Journey &j, QWidget *widget, QPoint at)
{
    QWidget *top = widget->window();
    const QPoint inTop = widget->mapTo(top, at);
    // A right click delivers the context menu event as on the desktop.
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, inTop);
    QMenu *menu = nullptr;
    Journey::waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible())
                menu = m;
        return menu != nullptr;
    });
    Q_UNUSED(j);
    return menu;
}

bool chooseEntry(Journey &j, QMenu *menu, const char *entry)
{
    QAction *action = menu ? menu->findChild<QAction *>(QString::fromUtf8(entry)) : nullptr;
    if (!action)
        return false;
    j.click(menu, menu->actionGeometry(action).center());
    return true;
}

// 统计 opened from 数据查找, once it is the active child and shown (null when it never is).
frmStats *openStats(Journey &j)
{
    j.chooseMenu({QStringLiteral("数据查找(&F)"), QStringLiteral("统计(&T)")});
    frmStats *stats = nullptr;
    const bool shown = Journey::waitUntil([&] {
        QMdiSubWindow *child = j.activeChild();
        stats = child ? qobject_cast<frmStats *>(child->widget()) : nullptr;
        return stats && stats->isVisible();
    });
    return shown ? stats : nullptr;
}
}  // namespace

// The week's questions: the office opens 统计 from the 数据查找 menu, reads where the companies
// stand, saves the chart as a picture, sends the overdue list to Excel and opens the company
// that has waited longest.
class StatsJourney : public QObject
{
    Q_OBJECT
private slots:
    void theWeeksFiguresOpenExportAndLeadToTheCompany();
    void ctrlTabTurnsThePagesAndStillSwitchesWindowsElsewhere();
};

void StatsJourney::theWeeksFiguresOpenExportAndLeadToTheCompany()
{
    Journey j;
    QVERIFY(j.logIn());
    const QString waitingAtFirst = j.frame()->findChild<QPushButton *>("isB2")->text();
    QVERIFY2(waitingAtFirst.startsWith(QStringLiteral("技术审查部\n(")), qPrintable(waitingAtFirst));

    frmStats *stats = openStats(j);
    QVERIFY(stats);
    Journey::settle(300);
    j.picture(QStringLiteral("stats-standings"));

    // The first page: the companies by stage, the same number waiting as the button says.
    auto *tabs = stats->findChild<QTabWidget *>("tabs");
    auto *standings = tabs->widget(0)->findChild<QTableView *>();
    QCOMPARE(standings->model()->rowCount(), 5);
    QCOMPARE(standings->model()->index(0, 0).data().toString(), QStringLiteral("待技术审查"));
    const QString count = standings->model()->index(0, 1).data().toString();
    QCOMPARE(waitingAtFirst, QStringLiteral("技术审查部\n(%1)").arg(count));

    // The chart saved as a picture through its pop-up menu.
    auto *chart = tabs->widget(0)->findChild<QChartView *>();
    const QString png = j.program().path(QStringLiteral("各状态的企业.png"));
    j.platform().saveAnswers.push_back(png);
    QVERIFY(chooseEntry(j, openPopup(j, chart, chart->rect().center()), "mnu_SavePng"));
    QVERIFY(Journey::waitUntil([&] { return QFile::exists(png); }));
    QImage picture(png);
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), chart->size() * chart->devicePixelRatio());

    // The overdue list (the demo's companies came from the earlier program: their waits are
    // counted from their registration dates), oldest first, to Excel and into the editor.
    j.click(tabs->tabBar(), tabs->tabBar()->tabRect(3).center());
    Journey::settle(200);
    j.picture(QStringLiteral("stats-overdue"));
    auto *overdue = stats->findChild<QTableView *>("overdue");
    QVERIFY(overdue->isVisible());
    QVERIFY(overdue->model()->rowCount() > 1);
    QVERIFY(overdue->model()->index(0, 3).data().toInt() >= overdue->model()->index(1, 3).data().toInt());
    const QString xlsx = j.program().path(QStringLiteral("超期.xlsx"));
    j.platform().saveAnswers.push_back(xlsx);
    QVERIFY(chooseEntry(j,
                        openPopup(j, overdue->viewport(), overdue->visualRect(overdue->model()->index(0, 1)).center()),
                        "mnu_ExportExcel"));
    QVERIFY(Journey::waitUntil([&] { return QFile::exists(xlsx); }));

    const QString oldest = overdue->model()->index(0, 1).data().toString();
    j.doubleClickRow(overdue, 0);
    frmEdit *editor = nullptr;
    QVERIFY(Journey::waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<frmEdit *>(w); e && e->isVisible())
                editor = e;
        return editor != nullptr;
    }));
    Journey::settle(200);
    QVERIFY2(editor->findChildren<QWidget *>().size() > 0, "the editor shows the company");
    bool named = false;
    for (QLineEdit *field : editor->findChildren<QLineEdit *>())
        named = named || field->text() == oldest;
    QVERIFY2(named, qPrintable(oldest));
    j.picture(QStringLiteral("stats-editor"));
}

// Ctrl+Tab turns the pages of 统计 wherever the focus is in it, Ctrl+Shift+Tab back, around the
// ends; in another window the keys still go from window to window.
void StatsJourney::ctrlTabTurnsThePagesAndStillSwitchesWindowsElsewhere()
{
    Journey j;
    QVERIFY(j.logIn());
    j.press(Qt::Key_F2);  // the company register
    const auto registerInFront = [&] {
        return j.activeChild() && qobject_cast<frmCompanyReg *>(j.activeChild()->widget());
    };
    QVERIFY(Journey::waitUntil(registerInFront));
    frmStats *stats = openStats(j);
    QVERIFY(stats);
    Journey::settle(300);
    auto *tabs = stats->findChild<QTabWidget *>("tabs");
    QCOMPARE(tabs->currentIndex(), 0);

    // From a date box above the pages, and from a table on a page.
    j.click(stats->findChild<QWidget *>("from"));
    Journey::settle();
    j.press(Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(Journey::waitUntil([&] { return tabs->currentIndex() == 1; }));
    j.clickRow(tabs->currentWidget()->findChild<QTableView *>(), 0);
    Journey::settle();
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus && tabs->currentWidget()->isAncestorOf(focus),
             focus ? focus->metaObject()->className() : "no focus");
    j.press(Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(Journey::waitUntil([&] { return tabs->currentIndex() == 2; }));
    j.press(Qt::Key_Tab, Qt::ControlModifier);
    j.press(Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(Journey::waitUntil([&] { return tabs->currentIndex() == 0; }));
    j.press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(Journey::waitUntil([&] { return tabs->currentIndex() == 3; }));
    j.press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(Journey::waitUntil([&] { return tabs->currentIndex() == 2; }));
    QCOMPARE(qobject_cast<frmStats *>(j.activeChild()->widget()), stats);

    // In the register (brought to the front by its key) the keys go to the next window, 统计,
    // and leave its page as it was.
    j.press(Qt::Key_F2);
    QVERIFY(Journey::waitUntil(registerInFront));
    j.press(Qt::Key_Tab, Qt::ControlModifier);
    // The window area goes to the window chosen when Ctrl is let go.
    QTest::keyRelease(QGuiApplication::focusWindow(), Qt::Key_Control);
    QVERIFY(Journey::waitUntil([&] { return j.activeChild() && j.activeChild()->widget() == stats; }));
    QCOMPARE(tabs->currentIndex(), 2);
}

PELLONAR_TEST(StatsJourney)
#include "StatsJourney.moc"
