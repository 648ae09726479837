#include "TestMain.h"

#include "Fixtures.h"
#include "Helpers.h"
#include "WindowLayout.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

namespace {
struct Fixture {
    ProgramFixture program;
    QMainWindow frame;
    QMdiArea *area = new QMdiArea;
    QWidget *window = new QWidget;
    QMdiSubWindow *sub;
    Fixture()
    {
        program.platform().executable = program.path("pellonar.exe");
        program.platform().screen = QRect(0, 0, 1280, 1024);
        frame.setCentralWidget(area);
        frame.resize(1200, 900);
        window->setObjectName("frmAppeal");
        sub = area->addSubWindow(window);
        sub->setGeometry(30, 40, 400, 300);
        frame.show();
        sub->show();
    }
    QString stored(const QString &key)
    {
        return program.platform().store.value("_pellonar|PellonarfrmAppeal|" + key);
    }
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
};

void WindowLayoutTest::savesAndRestoresInTwips()
{
    Fixture f;
    SaveWindowLayout(f.window);
    QCOMPARE(f.stored("Left"), QString::number(PixelsToTwips(30)));
    QCOMPARE(f.stored("Top"), QString::number(PixelsToTwips(40)));
    QCOMPARE(f.stored("Width"), QString::number(PixelsToTwips(400)));
    QCOMPARE(f.stored("Height"), QString::number(PixelsToTwips(300)));
    f.sub->setGeometry(0, 0, 200, 150);
    RestoreWindowLayout(f.window);
    QCOMPARE(f.sub->geometry(), QRect(30, 40, 400, 300));
}

void WindowLayoutTest::maximizedIsRememberedAsMinusOne()
{
    Fixture f;
    SaveWindowLayout(f.window);
    f.sub->showMaximized();
    SaveWindowLayout(f.window);
    QCOMPARE(f.stored("Height"), QStringLiteral("-1"));
    QCOMPARE(f.stored("Width"), QString::number(PixelsToTwips(400)));  // kept from before
    f.sub->showNormal();
    RestoreWindowLayout(f.window);
    QVERIFY(f.sub->isMaximized());
    // Closed in its normal state later, the normal layout is stored again.
    f.sub->showNormal();
    f.sub->setGeometry(10, 10, 300, 200);
    SaveWindowLayout(f.window);
    QCOMPARE(f.stored("Height"), QString::number(PixelsToTwips(200)));
}

void WindowLayoutTest::minimizedKeepsTheEarlierLayout()
{
    Fixture f;
    SaveWindowLayout(f.window);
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
    QCOMPARE(f.sub->pos(), QPoint(0, 0));
    QCOMPARE(f.stored("Left"), QStringLiteral("0"));
    QCOMPARE(f.stored("Top"), QStringLiteral("0"));
}

void WindowLayoutTest::tooLargeForTheScreenStoresNothing()
{
    Fixture f;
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
    QCOMPARE(f.sub->geometry(), QRect(60, 70, 400, 250));
}

PELLONAR_TEST(WindowLayoutTest)
#include "WindowLayoutTest.moc"
