#include "TestMain.h"

#include "Journey.h"
#include "OutputFiles.h"
#include "UsrText.h"
#include "mdiFrm.h"
#include "uctlGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QTest>

// The keys office staff bring from other programs, in a day's work: F1 for the manual at the
// page of the window in front, Ctrl+F to search a list, Ctrl+P to print it (one page for a
// short list, its filter named, the review's states in words, the PDF's place told), and Esc
// to leave an edit of a register without a trace.
class HabitsJourney : public QObject
{
    Q_OBJECT
private slots:
    void theKeysOfOtherProgramsWorkWhereStaffExpectThem();
};

void HabitsJourney::theKeysOfOtherProgramsWorkWhereStaffExpectThem()
{
    Journey j(20);
    ScriptedPlatform &p = j.platform();
    QVERIFY(j.logIn());
    // F1, with the program run from the build, where its manual lies beside it.
    auto pressF1 = [&] {
        const QString installed = p.executable;
        p.executable = QStringLiteral(PELLONAR_PROGRAM_DIR "/pellonar");
        const int opened = int(p.openedDocuments.size());
        j.press(Qt::Key_F1);
        Journey::waitUntil([&] { return p.openedDocuments.size() > opened; });
        p.executable = installed;
        return p.openedDocuments.value(opened);
    };

    QCOMPARE(pressF1(), QDir::cleanPath(PELLONAR_PROGRAM_DIR "/manual/mdiFrm.html"));

    // 书面通知整改的企业: the companies under rectification.
    j.press(Qt::Key_H, Qt::ControlModifier);
    QVERIFY(Journey::waitUntil([&] { return j.activeChild() && j.activeChild()->isVisible(); }));
    Journey::settle(300);
    auto *list = j.activeChild()->widget()->findChild<uctlGrid *>();
    QVERIFY(list);
    QTableView *view = list->grid();
    QAbstractItemModel *rows = view->model();
    QVERIFY(rows->rowCount() >= 3);
    QCOMPARE(pressF1(), QDir::cleanPath(PELLONAR_PROGRAM_DIR "/manual/frmSubMain.html"));

    // Ctrl+F from the grid: the find box takes the typing, Enter finds the company.
    j.clickRow(view, 0);  // 申请单位名称: the search bar takes the column
    const QString third = rows->data(rows->index(2, 2)).toString();
    j.press(Qt::Key_F, Qt::ControlModifier);
    QComboBox *find = list->findChild<QComboBox *>("UsrText1");
    QVERIFY(find->lineEdit()->hasFocus());
    j.type(third);
    j.press(Qt::Key_Return);
    QCOMPARE(view->currentIndex().row(), 2);

    // Filtered to that company, then Ctrl+P: one page under a title that names the filter.
    j.clickRow(view, 2);
    j.click(list->findChild<QComboBox *>("UsrText2")->lineEdit());
    j.press(Qt::Key_Return);
    QVERIFY(Journey::waitUntil([&] { return view->model()->rowCount() == 1; }));
    const QString pdf = j.program().path("整改的企业.pdf");
    p.printAnswers.push_back(pdf);
    const int asked = j.promptCount();
    j.press(Qt::Key_P, Qt::ControlModifier);
    QVERIFY(Journey::waitUntil([&] { return pdfPages(pdf) > 0; }));
    QCOMPARE(pdfPages(pdf), 1);
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("筛选:申请单位名称含“%1”").arg(third)), qPrintable(text));
    // The states in words (wrapped in their narrowed columns), not as codes.
    QVERIFY2(text.contains(QStringLiteral("书面通知")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("待")) || text.contains(QStringLiteral("合格")), qPrintable(text));
    QVERIFY(Journey::waitUntil([&] {
        return j.messagesSince(asked).contains(QStringLiteral("已打印到 PDF 文件:\r\n")
                                               + QDir::toNativeSeparators(pdf));
    }));

    // Esc in an edit of the appeals register does what 取消 does: the edit ends and nothing
    // typed is written (the typed text stays in its box, as after 取消).
    j.press(Qt::Key_F3);
    QVERIFY(Journey::waitUntil(
        [&] { return j.activeChild() && j.activeChild()->widget()->objectName() == QLatin1String("frmAppeal"); }));
    Journey::settle(300);
    QWidget *appeals = j.activeChild()->widget();
    auto *unit = appeals->findChild<UsrText *>("UsrText1");
    const QString stored = unit->Text();
    QVERIFY(!stored.isEmpty());
    QPushButton *save = appeals->findChild<QPushButton *>("IsBSave");
    j.click(appeals->findChild<QPushButton *>("IsBEdit"));
    QVERIFY(save->isEnabled());
    j.click(unit);
    j.press(Qt::Key_End);
    j.type(QStringLiteral("分厂"));
    j.press(Qt::Key_Escape);
    QVERIFY(Journey::waitUntil([&] { return !save->isEnabled(); }));
    QVERIFY(appeals->findChild<QPushButton *>("IsBEdit")->isEnabled());
    auto *grid = appeals->findChild<QTableView *>();
    const QModelIndexList typed = grid->model()->match(grid->model()->index(0, 1), Qt::DisplayRole,
                                                       stored + QStringLiteral("分厂"), -1, Qt::MatchExactly);
    QVERIFY(typed.isEmpty());
    // Esc again, not editing: nothing happens, the window stays.
    j.press(Qt::Key_Escape);
    Journey::settle(200);
    QVERIFY(appeals->isVisible());
    QVERIFY(!save->isEnabled());
}

PELLONAR_TEST(HabitsJourney)
#include "HabitsJourney.moc"
