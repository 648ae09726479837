#pragma once

#include "Fixtures.h"

#include <QKeySequence>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QMdiSubWindow;
class QMenu;
class QTableView;
class usrCombo;
class mdiFrm;

// One run of the whole program on a desktop with a window manager (the xcb platform under
// Xvfb and openbox, see scripts/on-desktop), driven as its user drives it: keys go to the
// widget that has the keyboard focus, clicks to the place of a widget on the screen. Windows
// are never resized, moved or focused by the test. Prompts are answered by the scripted
// platform of the program folder.
class Journey
{
public:
    // How long a journey waits for what a step brings about (a window shown, an answer of the
    // window manager) before it gives up. A wait ends as soon as its condition holds, so this
    // only has to outlast a heavily loaded machine, never to be quick.
    static constexpr int kPatience = 60000;

    // A program folder with a demo database of `companies` companies, at the login window.
    explicit Journey(int companies = 60);
    ~Journey();

    ScriptedPlatform &platform() { return m_program.platform(); }
    ProgramFixture &program() { return m_program; }
    mdiFrm *frame() const { return m_frame; }
    // Where the demo database is (for a second workstation on it).
    QString location() const { return m_location; }

    // The first start of a new database: the first super administrator is created (on a
    // server with the database, and the name typed too), the password typed into the login
    // window and Enter pressed. Waits for the main frame.
    mdiFrm *logIn();
    // The name logIn logged in with ("admin"; on a server the run's own, testUserName).
    QString userName() const { return m_userName; }
    // After a login typed by the test: waits until the main frame is open over the screen.
    mdiFrm *waitForFrame();

    // Keys, to the widget with the keyboard focus.
    void press(const QKeySequence &keys);
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Typed text: letters and digits as keys, other characters as an input method commits them.
    void type(const QString &text);

    // Mouse, at a point of a widget (its centre by default).
    void click(QWidget *widget, QPoint at = QPoint(-1, -1));
    void doubleClick(QWidget *widget, QPoint at = QPoint(-1, -1));
    // Clicks a row of a list (at its third column, or the last when it has fewer).
    void clickRow(QAbstractItemView *view, int row);
    void doubleClickRow(QAbstractItemView *view, int row);
    // Picks `name` in a combo field as the user does: the arrow of the box, then the entry.
    bool pickInCombo(usrCombo *box, const QString &name);
    // The grid's pop-up menu, opened by a right click on its first row.
    QMenu *openGridMenu(QTableView *view);

    // Clicks the menu bar entry and then each entry of the path, by caption ("数据查找(&F)",
    // "企业登记(&C)").
    void chooseMenu(const QStringList &path);

    // Closes a child window with the close box of its title bar (in the menu bar's corner while
    // it is maximized); true once it is gone, waiting at most `ms` milliseconds.
    bool closeByTitleBar(QMdiSubWindow *child, int ms = kPatience);
    // Restores a maximized child window to its normal size with the restore box in the menu
    // bar's corner; true once it is no longer maximized.
    bool restoreByMenuBarButton(QMdiSubWindow *child);

    // The frame's active child window, and the one opened last.
    QMdiSubWindow *activeChild() const;
    QMdiSubWindow *newestChild() const;
    QList<QMdiSubWindow *> children() const;

    // Runs the event loop until `done` holds, at most `ms` milliseconds.
    static bool waitUntil(const std::function<bool()> &done, int ms = kPatience);
    // Lets pending events (placing, painting, the window manager's answers) run.
    static void settle(int ms = 150);

    // Why a child window cannot be used as it stands, or an empty text when it can: it lies
    // within the frame's free area, shows its whole design width (or fills the area), and its
    // `grid` shows at least a few rows and a readable width.
    QString unusable(QMdiSubWindow *child, QWidget *grid) const;

    // A picture of the screen into $PELLONAR_JOURNEY_PICTURES when set (for looking at a
    // failure), named after the current test.
    void picture(const QString &name) const;

    // Messages shown since `from` (an index into the recorded prompts).
    QStringList messagesSince(int from) const;
    int promptCount() const;

private:
    mutable ProgramFixture m_program;
    QPointer<mdiFrm> m_frame;
    QString m_location;  // the demo database
    QString m_userName;
};
