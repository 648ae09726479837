#include "mdiFrm.h"

#include "DatabaseCopies.h"
#include "DatabaseFollower.h"
#include "Helpers.h"
#include "Login.h"
#include "Manual.h"
#include "Platform.h"
#include "SharedState.h"
#include "WindowRegistry.h"
#include "frmAbout.h"
#include "frmMain.h"
#include "queries/CompanyQueries.h"
#include "queries/RegisterQueries.h"
#include "records/Statistics.h"
#include "schema/Schema.h"
#include "records/clsCurrentDb.h"
#include "uctlGrid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {
bool isFixedDialog(const QWidget *window)
{
    return window->property("fixedDialog").toBool();
}

struct ListChoice {
    const char *name;
    const char *caption;
    QString (*query)();
    const char *dateColumn;  // the column the list's date range limits
};
const ListChoice kLists[] = {
    {"mnu1", "企业登记(&C)", CompanyQueries::all, "营业执照注册日期"},
    {"mnu2", "申诉,争议(&A)", RegisterQueries::appeals, "申诉时间"},
    {"mnu3", "专家登记(&P)", RegisterQueries::experts, "出生日期"},
    {"mnu4", "通知批签登记(&I)", CompanyQueries::underRectification, "营业执照注册日期"},
};

struct DepartmentChoice {
    const char *menuName;
    const char *menuCaption;
    const char *shortcut;
    const char *buttonName;
    const char *buttonCaption;
    int buttonTop;
    int code;
};
const DepartmentChoice kDepartments[] = {
    {"mnu_ArtCensor", "技术审查部(&A)", "Ctrl+D", "isB2", "技术审查部", 1080, 1},
    {"mnu_LocaleCensor", "现场评审部(&L)", "Ctrl+E", "isB3", "现场评审部", 1920, 2},
    {"mnu_CertCensor", "审核发证部(&C)", "Ctrl+G", "isB4", "审核发证部", 2760, 3},
    {"mnu_Err", "书面通知整改的企业(&E)", "Ctrl+H", "isB5", "整改的企业", 3600, -1},
    {"mnu_OK", "单位发放证书的企业(&O)", "Ctrl+R", "isButton2", "合格的企业", 4440, 4},
};

const QString kDepartmentWindow = QStringLiteral("frmSubMain");

// A child restored from maximized (or maximized) is hidden and shown again by the area, which
// hands its focus on to the next field, with that field's text selected. This puts the focus
// back where it was, the caret and selection as they were.
class CaretKeeper : public QObject
{
public:
    explicit CaretKeeper(QMdiSubWindow *sub) : QObject(sub), m_sub(sub)
    {
        sub->installEventFilter(this);
        connect(sub, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
            if (sizeStateChanged(before, now))
                putBack();
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a change between maximized, minimized and normal: the area sends further ones
        // for the activation meanwhile, after the focus has moved on.
        if (watched == m_sub && event->type() == QEvent::WindowStateChange
            && sizeStateChanged(static_cast<QWindowStateChangeEvent *>(event)->oldState(), m_sub->windowState())) {
            QWidget *focus = QApplication::focusWidget();
            m_focus = focus && m_sub->isAncestorOf(focus) ? focus : nullptr;
            if (auto *line = qobject_cast<QLineEdit *>(focus)) {
                m_caret = line->cursorPosition();
                m_selectionStart = line->selectionStart();
                m_selectionLength = line->selectionLength();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool sizeStateChanged(Qt::WindowStates before, Qt::WindowStates now)
    {
        return ((before ^ now) & (Qt::WindowMaximized | Qt::WindowMinimized)) != 0;
    }

    void putBack()
    {
        QPointer<QWidget> focus = m_focus;
        m_focus = nullptr;
        if (!focus || !focus->isVisible() || QApplication::focusWidget() == focus)
            return;
        focus->setFocus(Qt::ActiveWindowFocusReason);  // back, not newly entered
        if (auto *line = qobject_cast<QLineEdit *>(focus.data())) {
            if (m_selectionStart >= 0)
                line->setSelection(m_selectionStart, m_selectionLength);
            else
                line->setCursorPosition(m_caret);
        }
    }

    QMdiSubWindow *m_sub;
    QPointer<QWidget> m_focus;
    int m_caret = 0;
    int m_selectionStart = -1;
    int m_selectionLength = 0;
};
}  // namespace

mdiFrm::mdiFrm(QWidget *parent) : QMainWindow(parent), m_area(new QMdiArea)
{
    setObjectName(QStringLiteral("mdiFrm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Pellonar 安全标志申办管理"));
    m_area->setObjectName(QStringLiteral("mdiArea"));
    m_area->setBackground(QColor(0xEF, 0xEF, 0xEF));
    // Which new child opens maximized is decided when it is shown; activating a child leaves
    // the others as they are.
    m_area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    // A child closed gives the front back to the child that was active before it.
    m_area->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    // Children that reach past the area (a small screen) stay in reach by its scroll bars.
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    buildMenus();
    auto *central = new QWidget;
    auto *layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("Picture1"));
    panel->setFixedWidth(TwipsToPixels(1485));
    layout->addWidget(panel);
    layout->addWidget(m_area);
    setCentralWidget(central);
    buildButtons();
    // The buttons' counts follow the data whenever the work moves from one window to another
    // (a department window closed after its passes, a list brought to the front).
    connect(m_area, &QMdiArea::subWindowActivated, this, &mdiFrm::refreshDepartmentCounts);
    // And whenever the companies change, here or at another workstation, as the lists follow.
    connect(&DatabaseFollower::instance(), &DatabaseFollower::changed, this, [this](const DatabaseChanges &changes) {
        if (changes.touches(Schema::kCompanies))
            refreshDepartmentCounts();
    });
    refreshDepartmentCounts();
    // The menus' keys work wherever the focus is in the frame, a text box's own keys (Ctrl+E
    // moving to the end of the line) included.
    qApp->installEventFilter(this);
}

bool mdiFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this && isMenuShortcut(static_cast<QKeyEvent *>(event))) {
            event->ignore();
            return true;  // the focus widget does not take it: the menu's action runs
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool mdiFrm::isMenuShortcut(const QKeyEvent *key) const
{
    const QKeySequence pressed(key->keyCombination());
    for (const QAction *action : m_shortcutActions)
        if (action->isEnabled() && action->shortcut().matches(pressed) == QKeySequence::ExactMatch)
            return true;
    return false;
}

void mdiFrm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    ApplyCaptionBanner();
    if (!m_noticeShown) {
        m_noticeShown = true;
        ShowEditionNotice(true);
    }
}

QAction *mdiFrm::addAction(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &shortcut,
                           std::function<void()> action, bool available)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(name);
    a->setShortcut(shortcut);
    a->setEnabled(available);
    if (!shortcut.isEmpty())
        m_shortcutActions << a;
    if (action)
        connect(a, &QAction::triggered, this, std::move(action));
    return a;
}

void mdiFrm::buildMenus()
{
    QMenu *system = menuBar()->addMenu(QStringLiteral("系统(&F)"));
    system->setObjectName(QStringLiteral("mnu_SysTem"));
    addAction(
        system, QStringLiteral("mnu_UserSetting"), QStringLiteral("系统用户管理(&U)"), {},
        [this] { ShowRegisterWindow(QStringLiteral("frmUser"), false); },
        CurrentUserLevel == 1 && FindWindowFactory(QStringLiteral("frmUser")) != nullptr);
    addAction(
        system, QStringLiteral("mnu_History"), QStringLiteral("操作记录(&H)"), {},
        [this] { ShowRegisterWindow(QStringLiteral("frmHistory")); },
        CurrentUserLevel == 1 && FindWindowFactory(QStringLiteral("frmHistory")) != nullptr);
    addAction(
        system, QStringLiteral("mnu_Backup"), QStringLiteral("备份数据库…"), {},
        [] { DatabaseCopies::BackUpFromMenu(); }, DatabaseCopies::Allowed());
    addAction(
        system, QStringLiteral("mnu_Restore"), QStringLiteral("恢复数据库…"), {}, [this] { restoreDatabase(); },
        DatabaseCopies::Allowed());
    addAction(system, QStringLiteral("mnu_LoginAgain"), QStringLiteral("重新登陆(&R)"), {}, [this] { Restart(); });
    addAction(system, QStringLiteral("mnu_Exit"), QStringLiteral("退出系统(&X)"), {}, [this] { Exit(); });

    QMenu *input = menuBar()->addMenu(QStringLiteral("数据录入(&A)"));
    input->setObjectName(QStringLiteral("mnuAdd"));
    QMenu *general = input->addMenu(QStringLiteral("综合管理部(&M)..."));
    general->setObjectName(QStringLiteral("mnu_ColligateManage"));
    const struct {
        const char *name, *caption, *window;
        Qt::Key key;
    } registers[] = {
        {"mnu_CompanyReg", "企业登记(&C)", "frmCompanyReg", Qt::Key_F2},
        {"mnu_Appeal", "申诉,争议(&A)", "frmAppeal", Qt::Key_F3},
        {"mnu_ProReg", "专家登记(&P)", "frmProReg", Qt::Key_F4},
        {"mnu_InformApplyReg", "通知批签登记(&I)", "frm_tzpq", Qt::Key_F5},
    };
    for (const auto &r : registers) {
        const QString window = QString::fromUtf8(r.window);
        addAction(
            general, QString::fromUtf8(r.name), QString::fromUtf8(r.caption), QKeySequence(r.key),
            [this, window] { ShowRegisterWindow(window); }, FindWindowFactory(window) != nullptr);
    }
    const bool departmentsAvailable = FindWindowFactory(kDepartmentWindow) != nullptr;
    for (const DepartmentChoice &d : kDepartments) {
        const int code = d.code;
        addAction(
            input, QString::fromUtf8(d.menuName), QString::fromUtf8(d.menuCaption),
            QKeySequence(QString::fromUtf8(d.shortcut)), [this, code] { OpenDepartmentWindow(code); },
            departmentsAvailable);
    }

    QMenu *find = menuBar()->addMenu(QStringLiteral("数据查找(&F)"));
    find->setObjectName(QStringLiteral("mnu_FindData"));
    for (const ListChoice &l : kLists) {
        const QString caption = QString::fromUtf8(l.caption);
        const QString query = l.query();
        const QString dateColumn = QString::fromUtf8(l.dateColumn);
        addAction(find, QString::fromUtf8(l.name), caption, {},
                  [this, caption, query, dateColumn] { OpenListWindow(caption, query, dateColumn); });
    }
    find->addSeparator();
    addAction(
        find, QStringLiteral("mnu_Stats"), QStringLiteral("统计(&T)"), {},
        [this] { ShowRegisterWindow(QStringLiteral("frmStats")); },
        FindWindowFactory(QStringLiteral("frmStats")) != nullptr);

    // 帮助: the manual at the page of the window in front (F1, as in other programs), and 关于.
    QMenu *help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->setObjectName(QStringLiteral("mnu_Help"));
    QAction *manual = addAction(help, QStringLiteral("mnu_Manual"), QStringLiteral("使用手册(&M)"),
                                QKeySequence(Qt::Key_F1), [this] { Manual::Open(windowInFront()); });
    // Also from the company record editor, a window of its own.
    manual->setShortcutContext(Qt::ApplicationShortcut);
    addAction(
        help, QStringLiteral("mnu_About"), QStringLiteral("关于"), {},
        [this] { ShowRegisterWindow(QStringLiteral("frmAbout")); },
        FindWindowFactory(QStringLiteral("frmAbout")) != nullptr);
}

QString mdiFrm::windowInFront() const
{
    QWidget *active = QApplication::activeWindow();
    if (active && active != this)
        return active->objectName();
    const QMdiSubWindow *child = m_area->activeSubWindow();
    return child && child->widget() ? child->widget()->objectName() : objectName();
}

void mdiFrm::buildButtons()
{
    QWidget *panel = findChild<QWidget *>(QStringLiteral("Picture1"));
    auto button = [&](const QString &name, const QString &caption, int top, QAction *sameAs) {
        auto *b = new QPushButton(caption, panel);
        b->setObjectName(name);
        b->setProperty("plainCaption", caption);
        b->setGeometry(TwipsToPixels(120), TwipsToPixels(top), TwipsToPixels(1215), TwipsToPixels(735));
        b->setEnabled(sameAs->isEnabled());
        connect(b, &QPushButton::clicked, sameAs, &QAction::trigger);
    };
    button(QStringLiteral("IsB1"), QStringLiteral("企业登记"), 240,
           findChild<QAction *>(QStringLiteral("mnu_CompanyReg")));
    for (const DepartmentChoice &d : kDepartments)
        button(QString::fromUtf8(d.buttonName), QString::fromUtf8(d.buttonCaption), d.buttonTop,
               findChild<QAction *>(QString::fromUtf8(d.menuName)));
}

// The area outlives the frame's own part while the widgets are taken down, and activates
// its children as they go: none of that may reach the frame any longer.
mdiFrm::~mdiFrm()
{
    disconnect(m_area, nullptr, this, nullptr);
}

void mdiFrm::refreshDepartmentCounts()
{
    using namespace Statistics;
    Standings standings;
    try {
        if (!CurrentDbExists() || !CurrentDb().IsConnected())
            return;
        standings = CountStandings(CurrentDb(), ReadWaitLimits(CurrentDb()), QDate::currentDate(), false);
    } catch (const DbError &) {
        return;  // the counts are a help: the buttons keep what they showed, the windows report the failure
    }
    qint64 all = 0;
    for (qint64 n : standings.companies)
        all += n;
    const struct {
        const char *button;
        qint64 count;
        int department;
    } shown[] = {
        {"IsB1", all, 0},
        {"isB2", standings.count(Standing::TechnicalReview), 1},
        {"isB3", standings.count(Standing::SiteAssessment), 2},
        {"isB4", standings.count(Standing::Audit), 3},
        {"isB5", standings.count(Standing::Rectification), 0},
        {"isButton2", standings.count(Standing::Qualified), 0},
    };
    for (const auto &s : shown) {
        auto *b = findChild<QPushButton *>(QString::fromUtf8(s.button));
        if (!b)
            continue;
        const QString caption = b->property("plainCaption").toString();
        b->setText(QStringLiteral("%1\n(%2)").arg(caption).arg(s.count));
        const bool late = s.department > 0 && standings.overdue[s.department - 1] > 0;
        b->setStyleSheet(late ? QStringLiteral("color: #c00000; font-weight: bold") : QString());
        b->setToolTip(late ? QStringLiteral("有企业等待超过期限") : QString());
    }
}

QMdiSubWindow *mdiFrm::addChild(QWidget *window)
{
    // The place and size the window was designed with, before the child window frames it.
    const QSize design = window->size();
    const bool placed = window->testAttribute(Qt::WA_Moved);
    const QPoint designPlace = window->pos();
    // A fixed dialog has no minimize or maximize box.
    const Qt::WindowFlags flags = isFixedDialog(window) ? Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                                                        : Qt::WindowFlags();
    QMdiSubWindow *sub = m_area->addSubWindow(window, flags);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_DeleteOnClose);
    new CaretKeeper(sub);
    // The frame's title bar and borders come around the design size.
    sub->resize(design.grownBy(sub->contentsMargins()));
    if (placed)
        sub->move(designPlace);  // else the area finds it a place
    return sub;
}

void mdiFrm::showChild(QMdiSubWindow *sub)
{
    QWidget *window = sub->widget();
    const QMdiSubWindow *active = m_area->activeSubWindow();
    const bool othersMaximized = active && active->isMaximized();
    if (isFixedDialog(window))
        sub->showNormal();  // at its own size, the other windows as they were
    else if (window->property("openMaximized").toBool() || othersMaximized) {
        // The area places only windows shown at their normal size: the size the restore box
        // gives back is placed here, inside the area.
        sub->setGeometry(normalPlaceInArea(sub));
        sub->showMaximized();
    } else
        sub->show();
    if (window->property("placeTopLeft").toBool())
        sub->move(0, 0);
    m_area->setActiveSubWindow(sub);
}

QRect mdiFrm::normalPlaceInArea(const QMdiSubWindow *sub) const
{
    const QRect area = m_area->viewport()->rect();
    const QRect free = freeAreaFor(sub);
    const QPoint designPlace = sub->testAttribute(Qt::WA_Moved) ? sub->pos() : free.topLeft();
    QRect place(designPlace, sub->size().boundedTo(area.size()));
    // Moved back over the area where it would reach past its right or bottom edge.
    place.moveLeft(std::clamp(place.left(), area.left(), area.right() + 1 - place.width()));
    place.moveTop(std::clamp(place.top(), area.top(), area.bottom() + 1 - place.height()));
    return place;
}

QRect mdiFrm::freeAreaFor(const QMdiSubWindow *sub) const
{
    // As a new child of the frame normally opens: over the frame's free area, each further
    // window a title bar lower and to the right, so that the earlier ones stay in reach.
    const QRect area = m_area->viewport()->rect();
    const int step = std::max(1, sub->contentsMargins().top());
    int normal = 0;
    for (const QMdiSubWindow *other : m_area->subWindowList())
        if (other != sub && other->isVisible() && !other->isMinimized() && !other->isMaximized())
            ++normal;
    const int maxSteps = std::max(1, std::min(area.width(), area.height()) / (3 * step));
    const int offset = (normal % maxSteps) * step;
    return QRect(area.left() + offset, area.top() + offset, area.width() - offset, area.height() - offset);
}

QMdiSubWindow *mdiFrm::findChildWindow(const QString &windowName) const
{
    for (QMdiSubWindow *sub : m_area->subWindowList())
        if (sub->widget() && sub->widget()->objectName() == windowName)
            return sub;
    return nullptr;
}

QWidget *mdiFrm::ShowRegisterWindow(const QString &windowName, bool giveFocus)
{
    if (QMdiSubWindow *open = findChildWindow(windowName)) {
        // Only brought to the front: a maximized window stays maximized, a normal one keeps its
        // place and size; only a window shown as an icon is opened out again.
        if (open->isMinimized())
            open->showNormal();
        m_area->setActiveSubWindow(open);
        open->raise();
        if (giveFocus)
            open->widget()->setFocus();
        return open->widget();
    }
    const WindowFactory factory = FindWindowFactory(windowName);
    if (!factory)
        return nullptr;
    QWidget *window = factory();
    window->setObjectName(windowName);
    QMdiSubWindow *sub = addChild(window);
    showChild(sub);
    if (giveFocus)
        window->setFocus();
    return window;
}

QWidget *mdiFrm::OpenDepartmentWindow(int code)
{
    const WindowFactory factory = FindWindowFactory(kDepartmentWindow);
    if (!factory)
        return nullptr;
    CloseDepartmentWindows(CurrentDepartment);
    CurrentDepartment = qint16(code);
    QWidget *window = factory();
    showChild(addChild(window));
    return window;
}

QWidget *mdiFrm::OpenListWindow(const QString &menuCaption, const QString &query, const QString &dateColumn)
{
    ListCaption = menuCaption.left(menuCaption.size() - 4);
    ListDataSource = query;
    auto *list = new frmMain;
    if (!dateColumn.isEmpty())
        list->grid()->setIsDate(dateColumn);
    QMdiSubWindow *sub = addChild(list);
    sub->setGeometry(freeAreaFor(sub));
    showChild(sub);
    ApplyCaptionBanner();
    list->setFocus();
    return list;
}

void mdiFrm::restoreDatabase()
{
    const QString backup = DatabaseCopies::ChooseBackupToRestore();
    if (backup.isEmpty())
        return;
    // Every window lets go of its rows (and saves what it must) before the file changes; a
    // window that stays open stops the restore.
    if (!closeEveryWindow()) {
        AppMsgBox(QStringLiteral("还有窗口没有关闭,数据库没有恢复。"), MsgInformation);
        return;
    }
    if (!DatabaseCopies::Restore(backup))
        return;  // refused before the session ended: work goes on
    platform().restartProgram();
    platform().endProgramNow(0);
}

bool mdiFrm::closeEveryWindow()
{
    m_area->closeAllSubWindows();
    if (!m_area->subWindowList().isEmpty())
        return false;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && w->windowType() == Qt::Window && !w->close())
            return false;
    return true;
}

void mdiFrm::Restart()
{
    // No typed change is lost: a window with one asks first, and may keep the run going.
    if (!closeEveryWindow())
        return;
    RecordActivity(QStringLiteral("重新登陆"), QString(), CurrentUserName);
    EndSession();
    platform().restartProgram();
    platform().endProgramNow(0);
}

void mdiFrm::Exit()
{
    if (!closeEveryWindow())
        return;
    EndSession();
    platform().endProgramNow(0);
}

void mdiFrm::closeEvent(QCloseEvent *event)
{
    // Each child runs its own close handling (saving its layout) before the frame goes, the
    // company record editor (a window of its own) too.
    if (!closeEveryWindow()) {
        event->ignore();
        return;
    }
    // A daily backup still being made is ended; it leaves no file behind.
    DatabaseCopies::StopDailyBackup();
    QMainWindow::closeEvent(event);
}
