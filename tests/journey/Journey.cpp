/*
 * Runs the program inside the test process and plays its user with synthetic keys and mouse
 * events. A journey builds a demo database, logs in, waits for the main frame and keeps it in a
 * guarded pointer that the menu and child window helpers work from. Keys follow the focus window,
 * while widget points are mapped into their top-level window and, for clicks made through click,
 * first checked for being uncovered. Qt handles such input in the event loop, so steps end by
 * settling or by waiting for a condition. Application state is shared between journeys, so the
 * destructor resets it for the next one.
 */
#include "Journey.h"

#include "AdminCommands.h"
#include "Login.h"
#include "ServerFixture.h"
#include "ProgramStart.h"
#include "ProgramWindows.h"
#include "SharedState.h"
#include "WindowRegistry.h"
#include "frmLogin.h"
#include "mdiFrm.h"
#include "uctlGrid.h"
#include "usrCombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionComplex>
#include <QStyleOptionTitleBar>
#include <QTableView>
#include <QTest>
#include <QWindow>

namespace {
// Both ways of creating the administrator and the login that follows use this one value, so they
// agree.
const QString kPassword = QStringLiteral("Anquan2006");

// The window a widget lies in, as the window system knows it.
QWindow *windowOf(QWidget *widget)
{
    // For a widget inside an MDI child this is the main frame, since child windows have no
    // top-level window of their own.
    QWidget *top = widget->window();
    return top ? top->windowHandle() : nullptr;
}

// Lives as long as the process, not the journey: the one-time preparation must not run again when
// a second test builds its own Journey.
bool prepared = false;
}  // namespace

Journey::Journey(int companies)
{
    // Between steps, and between journeys, there may be no window open; Qt would otherwise take
    // the last close as a request to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!prepared) {
        prepared = true;
        PrepareApplication(*qApp);
    } else {
        // The previous journey's destructor cleared the window factories, so they are registered
        // again without repeating the rest of the preparation.
        RegisterProgramWindows();
    }
    // The scripted platform is told the real screen's size, so that what the program asks of it
    // matches the desktop the clicks land on.
    m_program.platform().screen = QGuiApplication::primaryScreen()->geometry();
    m_location = m_program.createDemo(QStringLiteral("Data.mdb"), companies);
}

// Takes the program down in steps: windows are closed while the session still exists, then
// deleted, and the session and shared settings are reset last. Ending the session first would
// leave open windows working without it.
Journey::~Journey()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->close();
    // Lets the close events and what they set off run before anything is deleted.
    settle(50);
    // The guarded pointer is null if the frame already deleted itself on closing, and deleting
    // null does nothing.
    delete m_frame.data();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isWindow() && !w->parentWidget() && w->testAttribute(Qt::WA_DeleteOnClose))
            w->deleteLater();
    // deleteLater only posts an event. Sending those events here destroys the windows now, before
    // the session they may use is ended.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EndSession();
    ClearWindowFactories();
    uctlGrid::SetCompanyEditorOpener({});
    CurrentDepartment = 0;
}

mdiFrm *Journey::logIn()
{
    ScriptedPlatform &p = platform();
    // On a server the first super administrator is made with the database, and logs in by
    // name; a file's first start asks for one.
    const bool server = ProgramFixture::serverEngine();
    // Journeys on a server share it, so the name is derived from this run's database location; a
    // file database is private to its folder and plain "admin" will do.
    const QString name = server ? testUserName(QStringLiteral("admin"), m_location) : QStringLiteral("admin");
    m_userName = name;
    if (server) {
        Admin::CreateServerAdministrator(m_location, name, kPassword);
    } else {
        // Queued before the login window opens, because a file's first start asks while opening:
        // the name once, the password twice.
        p.inputAnswers = {name};
        p.passwordAnswers = {kPassword, kPassword};
    }
    frmLogin *login = OpenLoginWindow();
    // Keys go to whichever window has the focus, so typing before the login window is active would
    // lose them or send them elsewhere.
    if (!QTest::qWaitForWindowActive(login, kPatience)) {
        qWarning("the login window did not become active");
        return nullptr;
    }
    settle();
    if (server) {
        // The remembered name is in the name field and the password field has the focus:
        // back to the name, replaced by the administrator's, and on to the password.
        press(Qt::Key_Tab, Qt::ShiftModifier);
        press(Qt::Key_A, Qt::ControlModifier);
        type(name);
        press(Qt::Key_Tab);
    }
    // In both cases the password field has the focus by now.
    type(kPassword);
    press(Qt::Key_Return);
    return waitForFrame();
}

// Looks for the frame among the top-level windows, as the login creates it on its own and hands no
// pointer to the test. If none appears, the recorded prompts are printed, since an unexpected
// question or message is the likeliest explanation.
mdiFrm *Journey::waitForFrame()
{
    ScriptedPlatform &p = platform();
    waitUntil([this] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *frame = qobject_cast<mdiFrm *>(w); frame && frame->isVisible())
                m_frame = frame;
        // The guarded pointer is tested first, so a frame destroyed during the wait is not
        // dereferenced.
        return m_frame && m_frame->isActiveWindow() && m_frame->isMaximized();
    });
    if (!m_frame) {
        qWarning("the main frame did not open");
        for (const auto &prompt : p.prompts)
            qWarning("asked: %s %s", qPrintable(prompt.kind), qPrintable(prompt.text));
        for (const QString &message : p.messages())
            qWarning("told: %s", qPrintable(message));
        return nullptr;
    }
    // The window manager has given the frame the screen.
    waitUntil(
        [this] { return m_frame->frameGeometry().height() > m_frame->screen()->availableGeometry().height() / 2; });
    settle();
    return m_frame;
}

// A key sequence may hold several chords; each is sent in order, with its own modifiers.
void Journey::press(const QKeySequence &keys)
{
    for (int i = 0; i < keys.count(); ++i) {
        const QKeyCombination combination = keys[i];
        press(combination.key(), combination.keyboardModifiers());
    }
}

void Journey::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // The key is given to the window, not to a widget, so Qt routes it through shortcuts and the
    // focus widget as it does for a real key.
    QWindow *target = QGuiApplication::focusWindow();
    if (!target) {
        qWarning("no window has the keyboard focus");
        return;
    }
    QTest::keyClick(target, key, modifiers);
    settle(30);
}

void Journey::type(const QString &text)
{
    for (const QChar c : text) {
        // Looked up again for each character, because a typed key may itself move the focus or
        // open a window.
        QWindow *target = QGuiApplication::focusWindow();
        if (!target) {
            qWarning("no window has the keyboard focus");
            return;
        }
        // Printable ASCII has a key of its own. A character such as 张 has none, so it arrives as
        // committed input method text at the focus object.
        if (c.unicode() < 0x80 && c.isPrint()) {
            QTest::keyClick(target, c.toLatin1());
        } else if (QObject *focus = QGuiApplication::focusObject()) {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(focus, &commit);
        }
    }
    settle(30);
}

namespace {
// The point (-1, -1) stands for "no point given". A widget of 100 by 20 pixels then yields (49,
// 9), the centre of its rectangle.
QPoint pointIn(QWidget *widget, QPoint at)
{
    return at == QPoint(-1, -1) ? widget->rect().center() : at;
}

// The click of a user lands on what is shown at that place: the widget must be visible there.
bool reachable(QWidget *widget, QPoint at)
{
    if (!widget->isVisible()) {
        qWarning("%s is not visible", qPrintable(widget->objectName()));
        return false;
    }
    // A hit on a descendant counts as well, because a composite field is covered by its own inner
    // widgets. A null hit, with no widget of this program there, is refused.
    QWidget *hit = QApplication::widgetAt(widget->mapToGlobal(at));
    if (hit != widget && !widget->isAncestorOf(hit)) {
        qWarning("%s at (%d, %d) is covered by %s (%s)", qPrintable(widget->objectName()), at.x(), at.y(),
                 hit ? qPrintable(hit->objectName()) : "nothing", hit ? hit->metaObject()->className() : "");
        return false;
    }
    return true;
}
}  // namespace

namespace {
// The pointer comes from somewhere else, so the widget sees it arrive (title-bar buttons react
// only to a pointer that moved onto them).
void moveMouseTo(QWindow *window, QPoint at)
{
    // For a target of (50, 10) the pointer is first moved to (46, 13) and then to (50, 10), so
    // there is a real movement even when it already rested on the target.
    QTest::mouseMove(window, at + QPoint(-4, 3));
    QTest::mouseMove(window, at);
}
}  // namespace

// A covered or hidden target records a test failure and sends no click. The calling test is not
// stopped by it and runs on to its next check.
void Journey::click(QWidget *widget, QPoint at)
{
    at = pointIn(widget, at);
    if (!reachable(widget, at)) {
        QTest::qFail("a click lands on another widget", __FILE__, __LINE__);
        return;
    }
    QWindow *window = windowOf(widget);
    // The event is sent to the native window, so the point must be in that window's coordinates,
    // not the widget's.
    const QPoint inWindow = widget->mapTo(widget->window(), at);
    moveMouseTo(window, inWindow);
    QTest::mouseClick(window, Qt::LeftButton, {}, inWindow);
    settle(30);
}

void Journey::doubleClick(QWidget *widget, QPoint at)
{
    at = pointIn(widget, at);
    if (!reachable(widget, at)) {
        QTest::qFail("a double-click lands on another widget", __FILE__, __LINE__);
        return;
    }
    QWindow *window = windowOf(widget);
    const QPoint inWindow = widget->mapTo(widget->window(), at);
    moveMouseTo(window, inWindow);
    // A user's double-click begins with a plain click, which may select or activate what lies
    // there before the double-click is delivered.
    QTest::mouseClick(window, Qt::LeftButton, {}, inWindow);
    QTest::mouseDClick(window, Qt::LeftButton, {}, inWindow);
    settle(30);
}

namespace {
QPoint rowPoint(QAbstractItemView *view, int row)
{
    // With nine columns this gives index 2, with two columns index 1.
    const int column = std::min(2, view->model()->columnCount() - 1);
    const QModelIndex index = view->model()->index(row, column);
    // Scrolling must come before the rectangle is read: visualRect depends on the scroll position,
    // and a row out of view would give a point outside the viewport.
    view->scrollTo(index);
    return view->visualRect(index).center();
}
}  // namespace

void Journey::clickRow(QAbstractItemView *view, int row)
{
    // visualRect counts from the viewport, not from the view with its headers, so the click is
    // aimed at the viewport.
    click(view->viewport(), rowPoint(view, row));
}

// Returns true only when the list has closed and the field holds the chosen name. An unknown name
// returns false with the list still open.
bool Journey::pickInCombo(usrCombo *box, const QString &name)
{
    QComboBox *combo = box->comboBox();
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    // The style is asked where it draws the arrow; a click elsewhere in an editable box would put
    // the cursor in the text and not open the list.
    const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
    click(combo, arrow.center());
    QAbstractItemView *list = combo->view();
    if (!waitUntil([list] { return list->isVisible(); }))
        return false;
    const int entry = combo->findText(name);
    if (entry < 0)
        return false;
    const QModelIndex index = list->model()->index(entry, 0);
    list->scrollTo(index);
    // The scrolled list needs a moment to repaint before the entry's place is clicked.
    settle(50);
    click(list->viewport(), list->visualRect(index).center());
    return waitUntil([&] { return !list->isVisible() && box->Text() == name; });
}

QMenu *Journey::openGridMenu(QTableView *view)
{
    // Taken without scrolling, so the first row must be in view.
    const QPoint at = view->visualRect(view->model()->index(0, 2)).center();
    QWidget *top = view->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, view->viewport()->mapTo(top, at));
    QMenu *menu = nullptr;
    // A pop-up menu is a top-level window of its own, found by its type. Null is returned if none
    // shows in time.
    waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible())
                menu = m;
        return menu != nullptr;
    });
    return menu;
}

void Journey::doubleClickRow(QAbstractItemView *view, int row)
{
    const QPoint at = rowPoint(view, row);
    if (!reachable(view->viewport(), at)) {
        QTest::qFail("a double-click lands on another widget", __FILE__, __LINE__);
        return;
    }
    QWindow *window = windowOf(view);
    const QPoint inWindow = view->viewport()->mapTo(view->window(), at);
    moveMouseTo(window, inWindow);
    QTest::mouseDClick(window, Qt::LeftButton, {}, inWindow);
    settle(30);
}

// Walks the path one menu at a time. For {"系统(&F)", "备份数据库…"} the bar entry is clicked, its menu
// awaited, and the second caption clicked in it. Captions must match exactly, with the "&"
// mnemonic; a missing one fails the test and ends the walk.
void Journey::chooseMenu(const QStringList &path)
{
    if (!m_frame || path.isEmpty())
        return;
    QMenuBar *bar = m_frame->menuBar();
    QAction *entry = nullptr;
    for (QAction *a : bar->actions())
        if (a->text() == path.first())
            entry = a;
    if (!entry) {
        QTest::qFail(qPrintable(QStringLiteral("no menu ") + path.first()), __FILE__, __LINE__);
        return;
    }
    click(bar, bar->actionGeometry(entry).center());
    QMenu *menu = entry->menu();
    for (int i = 1; i < path.size(); ++i) {
        if (!menu || !waitUntil([menu] { return menu->isVisible(); })) {
            QTest::qFail(qPrintable(QStringLiteral("the menu does not open before ") + path.at(i)), __FILE__, __LINE__);
            return;
        }
        QAction *item = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == path.at(i))
                item = a;
        if (!item) {
            QTest::qFail(qPrintable(QStringLiteral("no menu entry ") + path.at(i)), __FILE__, __LINE__);
            return;
        }
        settle(50);
        click(menu, menu->actionGeometry(item).center());
        // Null for an entry without a submenu, which is right at the end of the path and a failure
        // if more captions follow.
        menu = item->menu();
    }
    settle();
}

bool Journey::restoreByMenuBarButton(QMdiSubWindow *child)
{
    if (!child || !m_frame || !child->isMaximized())
        return false;
    // Qt puts a maximized child's buttons into the menu bar's corner, so they are looked for there
    // and not on the child.
    QWidget *controls = m_frame->menuBar()->cornerWidget(Qt::TopRightCorner);
    if (!controls || !controls->isVisible()) {
        qWarning("the maximized window's controls are not in the menu bar");
        return false;
    }
    QStyleOptionComplex option;
    option.initFrom(controls);
    // The style lays the row out from the buttons named here. Leaving one out would shift the
    // others and the click would miss.
    option.subControls = QStyle::SC_MdiMinButton | QStyle::SC_MdiNormalButton | QStyle::SC_MdiCloseButton;
    click(controls,
          controls->style()
              ->subControlRect(QStyle::CC_MdiControls, &option, QStyle::SC_MdiNormalButton, controls)
              .center());
    QPointer<QMdiSubWindow> watched(child);
    return waitUntil([&] { return watched && !watched->isMaximized(); });
}

bool Journey::closeByTitleBar(QMdiSubWindow *child, int ms)
{
    if (!child || !m_frame)
        return false;
    // Closing may destroy the child while the wait runs; the guarded pointer then turns null
    // instead of dangling.
    QPointer<QMdiSubWindow> watched(child);
    if (child->isMaximized()) {
        QWidget *controls = m_frame->menuBar()->cornerWidget(Qt::TopRightCorner);
        if (!controls || !controls->isVisible()) {
            qWarning("the maximized window's controls are not in the menu bar");
            return false;
        }
        QStyleOptionComplex option;
        option.initFrom(controls);
        option.subControls = QStyle::SC_MdiMinButton | QStyle::SC_MdiNormalButton | QStyle::SC_MdiCloseButton;
        click(controls,
              controls->style()
                  ->subControlRect(QStyle::CC_MdiControls, &option, QStyle::SC_MdiCloseButton, controls)
                  .center());
    } else {
        QStyleOptionTitleBar option;
        option.initFrom(child);
        option.subControls = QStyle::SC_All;
        // The flags and state decide which buttons the title bar has, and so where the close box
        // lies.
        option.titleBarFlags = child->windowFlags();
        option.titleBarState = int(child->windowState());
        // initFrom took the whole child's rectangle; cut to the title bar's height, the button's
        // place is computed within the bar.
        option.rect.setHeight(child->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, child));
        click(child,
              child->style()
                  ->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarCloseButton, child)
                  .center());
    }
    // Gone means destroyed or no longer listed in the frame's area, so a child that is removed
    // first and deleted later counts too.
    return waitUntil([&] { return !watched || !children().contains(watched.data()); }, ms);
}

QMdiSubWindow *Journey::activeChild() const
{
    return m_frame ? m_frame->area()->activeSubWindow() : nullptr;
}

QMdiSubWindow *Journey::newestChild() const
{
    const QList<QMdiSubWindow *> all = children();
    return all.isEmpty() ? nullptr : all.last();
}

QList<QMdiSubWindow *> Journey::children() const
{
    // Creation order, unlike stacking order, does not change when a child is activated;
    // newestChild relies on that to take the last one.
    return m_frame ? m_frame->area()->subWindowList(QMdiArea::CreationOrder) : QList<QMdiSubWindow *>();
}

bool Journey::waitUntil(const std::function<bool()> &done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

void Journey::settle(int ms)
{
    QTest::qWait(ms);
}

// Checks from the coarsest trouble to the finest and returns the first one found, with the
// measured places in the text so that a failed test explains itself.
QString Journey::unusable(QMdiSubWindow *child, QWidget *grid) const
{
    if (!child || !child->isVisible())
        return QStringLiteral("the window is not shown");
    if (child->isMinimized() || child->isShaded())
        return QStringLiteral("the window is minimized");
    const QRect area = m_frame->area()->viewport()->rect();
    const QRect place = child->geometry();
    const QString where = QStringLiteral("window at %1,%2 %3x%4 in an area of %5x%6")
                              .arg(place.x())
                              .arg(place.y())
                              .arg(place.width())
                              .arg(place.height())
                              .arg(area.width())
                              .arg(area.height());
    if (!area.contains(place))
        return QStringLiteral("the window reaches outside the frame's free area: ") + where;
    // The minimum shrinks with the area: in 1000 by 700 a child needs 480 by 320, in 400 by 300 it
    // need only fill the area.
    const QSize least(std::min(480, area.width()), std::min(320, area.height()));
    if (place.width() < least.width() || place.height() < least.height())
        return QStringLiteral("the window is too small: ") + where;
    if (grid) {
        // Counts just what is not clipped or covered, so a large grid that is mostly hidden still
        // fails. At the fallback row height of 24, at least 72 pixels must show.
        const QRect shown = grid->visibleRegion().boundingRect();
        int rowHeight = 24;
        if (auto *table = qobject_cast<QTableView *>(grid))
            rowHeight = std::max(1, table->verticalHeader()->defaultSectionSize());
        if (shown.width() < 400 || shown.height() < 3 * rowHeight)
            return QStringLiteral("the grid shows only %1x%2 pixels: ").arg(shown.width()).arg(shown.height()) + where;
    }
    return QString();
}

void Journey::picture(const QString &name) const
{
    const QString folder = qEnvironmentVariable("PELLONAR_JOURNEY_PICTURES");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QString test = QString::fromUtf8(QTest::currentTestFunction());
    // The whole screen is grabbed, so windows covering the program show too. The file is named
    // like firstLoginOpensTheFrameOverTheScreen-frame.png.
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + test + QLatin1Char('-') + name
                                                         + QStringLiteral(".png"));
}

// The index counts prompts of every kind, but only messages are returned. With from at 5, a
// message at 5 and a question of another kind at 6 give one text. A negative index starts at 0,
// one past the end gives an empty list.
QStringList Journey::messagesSince(int from) const
{
    QStringList shown;
    const auto &prompts = m_program.platform().prompts;
    for (size_t i = size_t(std::max(0, from)); i < prompts.size(); ++i)
        if (prompts[i].kind == QLatin1String("message"))
            shown << prompts[i].text;
    return shown;
}

int Journey::promptCount() const
{
    // Taken before a step, this is the starting index for messagesSince after it.
    return int(m_program.platform().prompts.size());
}
