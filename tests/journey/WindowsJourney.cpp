/*
 * Drives the program's main frame by menu entries, keys and buttons and checks the child windows
 * that open: which one is active, where it lies, whether it is maximized and whether its contents
 * can be used. Each test logs in through a Journey of its own and counts on no window opened by
 * another test. A step is followed by a wait on a condition, often the object name of the active
 * child, and settle() comes before geometry is read. The order of openings matters, since a
 * maximized active child decides how the next window opens.
 */
#include "TestMain.h"

#include "Journey.h"
#include "mdiFrm.h"

#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <functional>

namespace {
// Gives the first table found anywhere below the window's widget, or null when there is no child,
// no widget or no table; unusable() is handed that null as it is.
QTableView *gridOf(QMdiSubWindow *child)
{
    return child && child->widget() ? child->widget()->findChild<QTableView *>() : nullptr;
}

// The word "nothing" stands for a missing child, so a wait can compare names while no window is
// active, and a failure message still has something to print.
QString nameOf(QMdiSubWindow *child)
{
    return child && child->widget() ? child->widget()->objectName() : QStringLiteral("nothing");
}

// A macro and not a function, because QVERIFY2 returns from the function it is written in: here a
// failure ends the test itself. The do/while makes it one statement, which the unbraced if in
// registersOpenUsableAgainAndAgain() needs. The child expression is evaluated more than once, so
// it must have no side effects.
#define VERIFY_USABLE(journey, child)                                                                                  \
    do {                                                                                                               \
        const QString why = (journey).unusable((child), gridOf(child));                                                \
        QVERIFY2(why.isEmpty(), qPrintable(nameOf(child) + QStringLiteral(": ") + why));                               \
    } while (false)

// The texts carry the same & marks as the menu entries they choose. The first entry also serves
// the other tests as their list window, and the position in this list numbers the pictures.
const QStringList kLists = {QStringLiteral("企业登记(&C)"), QStringLiteral("申诉,争议(&A)"),
                            QStringLiteral("专家登记(&P)"), QStringLiteral("通知批签登记(&I)")};

}  // namespace

// Every window the frame opens shows its contents at a usable size as it opens, on the first
// and on a later opening, and also while another child window is maximized; the frame's keys
// work wherever the focus is, and opening one window leaves the others as they were.
class WindowsJourney : public QObject
{
    Q_OBJECT
private slots:
    void listWindowsOpenUsable();
    void registersOpenUsableAgainAndAgain();
    void departmentWindowsOpenUsable();
    void aListOpensMaximizedWhileTheActiveChildIs();
    void f2AgainKeepsTheRegistrationWindowAsItIs();
    void fixedDialogsLeaveTheOtherWindowsAlone();
    void windowsOpenedMaximizedRestoreInsideTheFrame();
    void frameKeysWorkWhileTypingInABox();
};

void WindowsJourney::listWindowsOpenUsable()
{
    // The windows stay open through all eight openings, so the later ones open among a growing
    // number of others.
    Journey j;
    QVERIFY(j.logIn());
    for (const QString &entry : kLists) {
        for (int opening = 1; opening <= 2; ++opening) {
            // All four lists have the object name frmMain, so the name cannot tell a new window
            // from an earlier one. The count can: it has to grow by exactly one, also when the
            // same entry is chosen a second time.
            const int before = j.children().size();
            j.chooseMenu({QStringLiteral("数据查找(&F)"), entry});
            QVERIFY2(Journey::waitUntil([&] { return j.children().size() == before + 1; }), qPrintable(entry));
            QMdiSubWindow *list = j.activeChild();
            // The window that has just opened must also be the active one, or the checks below
            // would look at an older list.
            QCOMPARE(list, j.newestChild());
            QCOMPARE(nameOf(list), QStringLiteral("frmMain"));
            Journey::settle();
            j.picture(QStringLiteral("list-%1-%2").arg(kLists.indexOf(entry)).arg(opening));
            VERIFY_USABLE(j, list);
            if (entry == kLists.first()) {
                // The keys move through the rows at once, without a click into the list first.
                auto *grid = list->widget()->findChild<QTableView *>();
                j.press(Qt::Key_PageDown);
                // A table without a current cell reports row -1, and the first row is 0, so only a
                // real move down the list satisfies this.
                QVERIFY2(Journey::waitUntil([&] { return grid->currentIndex().row() > 0; }), qPrintable(entry));
            }
        }
    }
}

void WindowsJourney::registersOpenUsableAgainAndAgain()
{
    Journey j;
    QVERIFY(j.logIn());
    // The last field is the state expected when no other child is open: two registers come up at
    // their normal size and two maximized.
    const struct {
        Qt::Key key;
        const char *window;
        bool maximized;
    } registers[] = {
        {Qt::Key_F3, "frmAppeal", false},
        {Qt::Key_F4, "frmProReg", false},
        {Qt::Key_F2, "frmCompanyReg", true},
        {Qt::Key_F5, "frm_tzpq", true},
    };
    for (const auto &r : registers) {
        // The first opening with nothing stored, then the openings after its layout was stored.
        for (int opening = 1; opening <= 3; ++opening) {
            j.press(r.key);
            QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String(r.window); }));
            QMdiSubWindow *child = j.activeChild();
            Journey::settle();
            j.picture(QStringLiteral("%1-%2").arg(QLatin1String(r.window)).arg(opening));
            // Every round ends with no child left, so the state seen here is the window's own and
            // not taken over from a maximized neighbour.
            QCOMPARE(child->isMaximized(), r.maximized);
            // For frm_tzpq the state and the closing are checked, but not the usability of its
            // contents.
            if (r.window != QLatin1String("frm_tzpq"))
                VERIFY_USABLE(j, child);
            // Closing ends the round: the next press of the key has to build the window anew and
            // cannot just raise the old one.
            QVERIFY(j.closeByTitleBar(child));
            QVERIFY(j.children().isEmpty());
        }
    }
}

void WindowsJourney::departmentWindowsOpenUsable()
{
    Journey j;
    mdiFrm *frame = j.logIn();
    QVERIFY(frame);
    for (const char *button : {"isB2", "isB3", "isB4", "isB5", "isButton2"}) {
        for (int opening = 1; opening <= 2; ++opening) {
            j.click(frame->findChild<QPushButton *>(QLatin1String(button)));
            // The five buttons lead to windows of the same object name, so this tells the kind of
            // window in front and not which department it shows.
            QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmSubMain"); }));
            QMdiSubWindow *child = j.activeChild();
            Journey::settle();
            j.picture(QStringLiteral("%1-%2").arg(QLatin1String(button)).arg(opening));
            QVERIFY(child->isMaximized());
            VERIFY_USABLE(j, child);
        }
    }
}

void WindowsJourney::aListOpensMaximizedWhileTheActiveChildIs()
{
    Journey j;
    QVERIFY(j.logIn());
    j.press(Qt::Key_F2);
    QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmCompanyReg"); }));
    // This is the premise of the test: the list chosen next opens while the active child is
    // maximized.
    QVERIFY(j.activeChild()->isMaximized());
    j.chooseMenu({QStringLiteral("数据查找(&F)"), kLists.first()});
    QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmMain"); }));
    Journey::settle();
    j.picture(QStringLiteral("list-over-maximized"));
    QVERIFY(j.activeChild()->isMaximized());
    VERIFY_USABLE(j, j.activeChild());
    // F3 over the maximized windows: the appeals register is usable too.
    j.press(Qt::Key_F3);
    QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmAppeal"); }));
    Journey::settle();
    VERIFY_USABLE(j, j.activeChild());
}

void WindowsJourney::f2AgainKeepsTheRegistrationWindowAsItIs()
{
    Journey j;
    QVERIFY(j.logIn());
    j.press(Qt::Key_F2);
    QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmCompanyReg"); }));
    QMdiSubWindow *registration = j.activeChild();
    Journey::settle();
    // Taken after settle(), so that the comparison below starts from the final geometry and not
    // from one still changing while the window opens.
    const QRect opened = registration->geometry();
    QVERIFY(registration->isMaximized());
    j.press(Qt::Key_F2);
    Journey::settle();
    // One child means that the second F2 went to the window already there and opened no other.
    QCOMPARE(j.children().size(), 1);
    QVERIFY(registration->isMaximized());
    QCOMPARE(registration->geometry(), opened);

    // The same for a register at its normal size: F3 twice leaves it where and as large as it was.
    j.press(Qt::Key_F3);
    QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmAppeal"); }));
    QMdiSubWindow *appeals = j.activeChild();
    Journey::settle();
    // The state is recorded and not assumed, because this register opens over a maximized window
    // and may take that state over.
    const bool wasMaximized = appeals->isMaximized();
    const QRect appealsOpened = appeals->geometry();
    // The registration window has to be in front first; otherwise the next F3 would have nothing
    // to bring back.
    j.press(Qt::Key_F2);
    QVERIFY(Journey::waitUntil([&] { return j.activeChild() == registration; }));
    j.press(Qt::Key_F3);
    QVERIFY(Journey::waitUntil([&] { return j.activeChild() == appeals; }));
    Journey::settle();
    QCOMPARE(appeals->isMaximized(), wasMaximized);
    QCOMPARE(appeals->geometry(), appealsOpened);
    // Two windows after five key presses: F2 and F3 each found their existing window again.
    QCOMPARE(j.children().size(), 2);
}

void WindowsJourney::fixedDialogsLeaveTheOtherWindowsAlone()
{
    Journey j;
    QVERIFY(j.logIn());
    // A list opened first, so that the window that comes back is not simply the oldest.
    j.chooseMenu({QStringLiteral("数据查找(&F)"), kLists.first()});
    QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmMain"); }));
    j.press(Qt::Key_F2);
    QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmCompanyReg"); }));
    // The pointer is kept so that the later checks can ask for this very window, not just for one
    // of the same name.
    QMdiSubWindow *registration = j.activeChild();
    Journey::settle();
    QVERIFY(registration->isMaximized());

    j.chooseMenu({QStringLiteral("帮助(&H)"), QStringLiteral("关于")});
    QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmAbout"); }));
    Journey::settle();
    j.picture(QStringLiteral("about"));
    {
        // Every line of the description is whole in the program's font.
        auto *description = j.activeChild()->widget()->findChild<QLabel *>(QStringLiteral("lblDescription"));
        // heightForWidth() tells how high the wrapped text needs to be at the label's present
        // width. A label lower than that would cut off its last lines.
        QVERIFY(description->heightForWidth(description->width()) <= description->height());
    }
    // Unlike a list, the dialog must neither take over the maximized state nor end it for the
    // window behind.
    QVERIFY(registration->isMaximized());
    QVERIFY(!j.activeChild()->isMaximized());
    QVERIFY(j.closeByTitleBar(j.activeChild()));
    // The window the user worked in before comes back to the front.
    QVERIFY(Journey::waitUntil([&] { return j.activeChild() == registration; }));
    QVERIFY(registration->isMaximized());

    j.chooseMenu({QStringLiteral("系统(&F)"), QStringLiteral("系统用户管理(&U)")});
    QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmUser"); }));
    Journey::settle();
    j.picture(QStringLiteral("users"));
    QVERIFY(registration->isMaximized());
    QVERIFY(!j.activeChild()->isMaximized());
    // The visible region shrinks where the window is cut off by the frame's area, so equal sizes
    // mean that it shows out to all four edges.
    QVERIFY(j.activeChild()->visibleRegion().boundingRect().size() == j.activeChild()->size());
}

// A child window that opened maximized, because it always does or because the active child
// was, comes back with the restore box at its designed size, wholly inside the frame.
void WindowsJourney::windowsOpenedMaximizedRestoreInsideTheFrame()
{
    Journey j;
    mdiFrm *frame = j.logIn();
    QVERIFY(frame);
    // Each case pairs a way of opening with the object name it must lead to. The lambdas hold the
    // journey by reference and run inside this function, while it still exists.
    const struct {
        const char *what;
        std::function<void()> open;
        const char *window;
    } openings[] = {
        {"F5", [&] { j.press(Qt::Key_F5); }, "frm_tzpq"},
        {"list",
         [&] {
             j.chooseMenu({QStringLiteral("数据查找(&F)"), kLists.first()});
         },
         "frmMain"},
        {"F3", [&] { j.press(Qt::Key_F3); }, "frmAppeal"},
        {"Ctrl+R", [&] { j.press(QKeySequence(QStringLiteral("Ctrl+R"))); }, "frmSubMain"},
    };
    for (const auto &o : openings) {
        // The company registration window opens maximized, so the next window does too.
        j.press(Qt::Key_F2);
        QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmCompanyReg"); }));
        QVERIFY(j.activeChild()->isMaximized());
        // Counted after F2, so the registration window is included: each round begins without
        // children, and the window under test becomes the second.
        const int before = j.children().size();
        o.open();
        // Both conditions are needed: the count shows that a window was added, the name that the
        // expected one has become active.
        QVERIFY2(Journey::waitUntil([&] {
                     return j.children().size() == before + 1 && nameOf(j.activeChild()) == QLatin1String(o.window);
                 }),
                 o.what);
        QMdiSubWindow *child = j.activeChild();
        Journey::settle();
        QVERIFY2(child->isMaximized(), o.what);
        QVERIFY2(j.restoreByMenuBarButton(child), o.what);
        Journey::settle();
        j.picture(QStringLiteral("restored-%1").arg(QLatin1String(o.window)));
        // A child's geometry is given in the coordinates of the area's viewport, so it can be
        // compared directly with the viewport's own rectangle.
        const QRect area = frame->area()->viewport()->rect();
        const QRect place = child->geometry();
        // At least 480 by 320, or the whole area where that is smaller: in an area of 400 by 600
        // the window must reach 400 by 320.
        const QSize least(std::min(480, area.width()), std::min(320, area.height()));
        QVERIFY2(area.contains(place),
                 qPrintable(QStringLiteral("%1: window at %2,%3 %4x%5 in an area of %6x%7")
                                .arg(QLatin1String(o.what))
                                .arg(place.x())
                                .arg(place.y())
                                .arg(place.width())
                                .arg(place.height())
                                .arg(area.width())
                                .arg(area.height())));
        QVERIFY2(place.width() >= least.width() && place.height() >= least.height(), o.what);
        // The next opening starts again from nothing.
        while (!j.children().isEmpty())
            QVERIFY(j.closeByTitleBar(j.activeChild()));
    }
}

void WindowsJourney::frameKeysWorkWhileTypingInABox()
{
    Journey j;
    QVERIFY(j.logIn());
    // The titles are UTF-8 and need fromUtf8(), while the object names elsewhere are plain ASCII
    // and are compared as Latin-1.
    const struct {
        QKeySequence keys;
        const char *title;
    } keys[] = {
        {QKeySequence(QStringLiteral("Ctrl+D")), "技术审查部"},
        {QKeySequence(QStringLiteral("Ctrl+E")), "现场评审部"},
        {QKeySequence(QStringLiteral("Ctrl+G")), "审核发证部"},
        {QKeySequence(QStringLiteral("Ctrl+H")), "书面通知整改的企业信息"},
        {QKeySequence(QStringLiteral("Ctrl+R")), "合格企业查看"},
    };
    // Five shortcuts from two kinds of box give ten rounds. Each first brings a window with a text
    // box to the front, so the department window has to come forward anew.
    for (const auto &k : keys) {
        // The focus in a text box: a field of the company registration window, then the find
        // box of a list window.
        for (const char *box : {"registration", "list"}) {
            QWidget *field = nullptr;
            if (box == QLatin1String("list")) {
                j.chooseMenu({QStringLiteral("数据查找(&F)"), kLists.first()});
                QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmMain"); }));
                field = j.activeChild()->widget()->findChild<QComboBox *>(QStringLiteral("UsrText1"));
            } else {
                j.press(Qt::Key_F2);
                QVERIFY(Journey::waitUntil([&] { return nameOf(j.activeChild()) == QLatin1String("frmCompanyReg"); }));
                // UsrApplyCompany is a composite control; the click has to land on the line edit
                // inside it.
                field = j.activeChild()
                            ->widget()
                            ->findChild<QWidget *>(QStringLiteral("UsrApplyCompany"))
                            ->findChild<QLineEdit *>();
            }
            QVERIFY(field);
            j.click(field);
            QWidget *focus = QApplication::focusWidget();
            // An editable combo box may hold the focus itself on behalf of its line edit, so
            // either class counts as typing in a box.
            QVERIFY(qobject_cast<QLineEdit *>(focus) || qobject_cast<QComboBox *>(focus));
            // An ordinary editing key goes to the box first, so the shortcut arrives in the middle
            // of text entry.
            j.press(Qt::Key_End);
            j.press(k.keys);
            // The name alone would fit any department window; the start of the title tells which
            // one the shortcut opened.
            QVERIFY2(Journey::waitUntil([&] {
                         return nameOf(j.activeChild()) == QLatin1String("frmSubMain")
                             && j.activeChild()->widget()->windowTitle().startsWith(QString::fromUtf8(k.title));
                     }),
                     qPrintable(k.keys.toString() + QLatin1Char(' ') + QLatin1String(box)));
        }
    }
}

PELLONAR_TEST_ON_BOTH_ENGINES(WindowsJourney)
#include "WindowsJourney.moc"
