/*
 * Checks that a child window's place and size are saved and brought back, using a real
 * QMdiSubWindow in a visible main window. SaveWindowLayout and RestoreWindowLayout receive the
 * inner widget, but it is the surrounding subwindow that is measured and moved. Left, Top, Width
 * and Height pass through the platform's store as text in twips, while the window itself is
 * checked in pixels. A test either saves first and restores afterwards, or puts values into the
 * store by hand and only restores.
 */
#include "TestMain.h"

#include "Fixtures.h"
#include "Helpers.h"
#include "WindowLayout.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QTableView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

namespace {
// The member order matters: program is built first and destroyed last, so the platform outlives
// the widgets. The frame takes ownership of the area, and the subwindow that of the window, so
// none of the pointers is deleted here.
struct Fixture {
    ProgramFixture program;
    QMainWindow frame;
    QMdiArea *area = new QMdiArea;
    QWidget *window = new QWidget;
    QMdiSubWindow *sub;
    Fixture()
    {
        program.platform().executable = program.path("pellonar.exe");
        // A fixed screen size keeps the size limit independent of the display on which the tests
        // run.
        program.platform().screen = QRect(0, 0, 1280, 1024);
        frame.setCentralWidget(area);
        frame.resize(1200, 900);
        // The object name is part of the store key, so it must match the text used in stored() and
        // put().
        window->setObjectName("frmAppeal");
        sub = area->addSubWindow(window);
        // The tests rely on these numbers as the design geometry.
        sub->setGeometry(30, 40, 400, 300);
        frame.show();
        sub->show();
    }
    QString stored(const QString &key) { return program.platform().store.value("_pellonar|PellonarfrmAppeal|" + key); }
    void put(const QString &key, const QString &value)
    {
        program.platform().store.insert("_pellonar|PellonarfrmAppeal|" + key, value);
    }
};
}  // namespace

class WindowLayoutTest : public QObject
{
    Q_OBJECT
private slots:
    void savesAndRestoresInTwips();
    void maximizedIsRememberedAsMinusOne();
    void minimizedKeepsTheEarlierLayout();
    void negativePositionsMoveToZero();
    void tooLargeForTheScreenStoresNothing();
    void nothingStoredKeepsTheDesign();
    void valueThatIsNoNumberIsSkipped();
    void sizeTooSmallForTheControlsIsNotApplied_data();
    void sizeTooSmallForTheControlsIsNotApplied();
    void placeOutsideTheFrameIsBroughtInside_data();
    void placeOutsideTheFrameIsBroughtInside();
};

void WindowLayoutTest::savesAndRestoresInTwips()
{
    Fixture f;
    SaveWindowLayout(f.window);
    QCOMPARE(f.stored("Left"), QString::number(PixelsToTwips(30)));
    QCOMPARE(f.stored("Top"), QString::number(PixelsToTwips(40)));
    QCOMPARE(f.stored("Width"), QString::number(PixelsToTwips(400)));
    QCOMPARE(f.stored("Height"), QString::number(PixelsToTwips(300)));
    // Moves the window away first, or the restore would have nothing to show.
    f.sub->setGeometry(0, 0, 200, 150);
    RestoreWindowLayout(f.window);
    QCOMPARE(f.sub->geometry(), QRect(30, 40, 400, 300));
}

void WindowLayoutTest::maximizedIsRememberedAsMinusOne()
{
    Fixture f;
    // This save in the normal state supplies the Width that must survive the maximized save below.
    SaveWindowLayout(f.window);
    f.sub->showMaximized();
    SaveWindowLayout(f.window);
    QCOMPARE(f.stored("Height"), QStringLiteral("-1"));
    QCOMPARE(f.stored("Width"), QString::number(PixelsToTwips(400)));  // kept from before
    // Leaves the maximized state, so that only the restore can bring it back.
    f.sub->showNormal();
    RestoreWindowLayout(f.window);
    QVERIFY(f.sub->isMaximized());
    // Closed in its normal state later, the normal layout is stored again.
    f.sub->showNormal();
    f.sub->setGeometry(10, 10, 300, 200);
    SaveWindowLayout(f.window);
    // The -1 has to be replaced here, or the window would go on opening maximized.
    QCOMPARE(f.stored("Height"), QString::number(PixelsToTwips(200)));
}

void WindowLayoutTest::minimizedKeepsTheEarlierLayout()
{
    Fixture f;
    SaveWindowLayout(f.window);
    // Takes a copy of the whole store, so a change to any key would be noticed.
    const auto before = f.program.platform().store;
    f.sub->showMinimized();
    SaveWindowLayout(f.window);
    QCOMPARE(f.program.platform().store, before);
}

void WindowLayoutTest::negativePositionsMoveToZero()
{
    Fixture f;
    f.sub->move(-50, -20);
    SaveWindowLayout(f.window);
    // Saving corrects the window on the screen as well as the stored values.
    QCOMPARE(f.sub->pos(), QPoint(0, 0));
    QCOMPARE(f.stored("Left"), QStringLiteral("0"));
    QCOMPARE(f.stored("Top"), QStringLiteral("0"));
}

void WindowLayoutTest::tooLargeForTheScreenStoresNothing()
{
    Fixture f;
    // At 15 twips to the pixel the limit is 1280 * 15 - 100 = 19100, and 1278 * 15 = 19170 lies
    // above it.
    f.sub->resize(1280 - 2, 300);  // wider than the screen less 100 twips
    SaveWindowLayout(f.window);
    QVERIFY(f.program.platform().store.isEmpty());
}

void WindowLayoutTest::nothingStoredKeepsTheDesign()
{
    Fixture f;
    RestoreWindowLayout(f.window);
    QCOMPARE(f.sub->geometry(), QRect(30, 40, 400, 300));
    QVERIFY(f.window->windowTitle().endsWith(BannerText()));  // the banner is applied
}

void WindowLayoutTest::valueThatIsNoNumberIsSkipped()
{
    Fixture f;
    f.put("Left", QString::number(PixelsToTwips(60)));
    f.put("Top", QString::number(PixelsToTwips(70)));
    f.put("Width", "wide");
    f.put("Height", QString::number(PixelsToTwips(250)));
    RestoreWindowLayout(f.window);
    // Each value stands alone: the unreadable width stays at the design's 400 while the other
    // three are applied.
    QCOMPARE(f.sub->geometry(), QRect(60, 70, 400, 250));
}

void WindowLayoutTest::sizeTooSmallForTheControlsIsNotApplied_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("expected");
    // A window stored as a bare title bar opens at its own size; one a little smaller than
    // its design, with every control still in view, opens as it was left.
    QTest::newRow("title bar only") << QSize(120, 28) << QSize(400, 300);
    // 150 is less than the field's right edge at 210, so part of the field would be cut off.
    QTest::newRow("too narrow") << QSize(150, 300) << QSize(400, 300);
    QTest::newRow("too low") << QSize(400, 90) << QSize(400, 300);
    // The list reaches to 370 and 260, a little beyond this size, and the size is still accepted.
    QTest::newRow("controls in view") << QSize(360, 250) << QSize(360, 250);
}

void WindowLayoutTest::sizeTooSmallForTheControlsIsNotApplied()
{
    QFETCH(QSize, stored);
    QFETCH(QSize, expected);
    Fixture f;
    // A field at the top and a list below it, which follows the window's size.
    auto *field = new QLineEdit(f.window);
    field->setGeometry(10, 10, 200, 22);
    auto *list = new QTableView(f.window);
    list->setGeometry(10, 80, 360, 180);
    // Children added to a window that is already visible stay hidden until they are shown.
    field->show();
    list->show();
    f.put("Left", "300");
    f.put("Top", "300");
    f.put("Width", QString::number(PixelsToTwips(stored.width())));
    f.put("Height", QString::number(PixelsToTwips(stored.height())));
    RestoreWindowLayout(f.window);
    QCOMPARE(f.sub->size(), expected);
    // 300 twips are 20 pixels. The stored place is used even when the stored size is refused.
    QCOMPARE(f.sub->pos(), QPoint(20, 20));
}

void WindowLayoutTest::placeOutsideTheFrameIsBroughtInside_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<bool>("keepsSize");
    // Left on a larger screen, or on the frame before it was made smaller.
    QTest::newRow("past the right and bottom") << QRect(3000, 2500, 400, 300) << true;
    QTest::newRow("above and left") << QRect(-900, -700, 400, 300) << true;
    // Twice the frame's 1200 by 900, so no move alone could make it fit.
    QTest::newRow("larger than the area") << QRect(0, 0, 2400, 1800) << false;
}

void WindowLayoutTest::placeOutsideTheFrameIsBroughtInside()
{
    QFETCH(QRect, stored);
    QFETCH(bool, keepsSize);
    Fixture f;
    f.put("Left", QString::number(PixelsToTwips(stored.x())));
    f.put("Top", QString::number(PixelsToTwips(stored.y())));
    f.put("Width", QString::number(PixelsToTwips(stored.width())));
    f.put("Height", QString::number(PixelsToTwips(stored.height())));
    RestoreWindowLayout(f.window);
    // The parent is the area's viewport, and its rectangle uses the same coordinates as the
    // subwindow's geometry.
    const QRect area = f.sub->parentWidget()->rect();
    QVERIFY(area.contains(f.sub->geometry()));
    if (keepsSize)
        QCOMPARE(f.sub->size(), stored.size());
    else
        QCOMPARE(f.sub->size(), area.size());
}

PELLONAR_TEST(WindowLayoutTest)
#include "WindowLayoutTest.moc"
