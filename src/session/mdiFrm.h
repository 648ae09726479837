#pragma once

#include <QMainWindow>

class QMdiArea;
class QMdiSubWindow;
class QKeyEvent;
class QMenu;
class QPushButton;

// The main frame: every other window opens inside it. Its menus and the six buttons open the
// register windows (one of each), the department review windows and the list windows.
class mdiFrm : public QMainWindow
{
    Q_OBJECT
public:
    explicit mdiFrm(QWidget *parent = nullptr);
    ~mdiFrm() override;

    QMdiArea *area() const { return m_area; }

    // Shows the one window of that name, loading it when it is not open, and brings it forward.
    QWidget *ShowRegisterWindow(const QString &windowName, bool giveFocus = true);
    // Closes the windows of the department opened before and opens a new review window.
    QWidget *OpenDepartmentWindow(int code);
    // A new list window over the query, captioned with the menu caption less its last four
    // characters; its date range limits `dateColumn` (the company lists' date by default).
    QWidget *OpenListWindow(const QString &menuCaption, const QString &query, const QString &dateColumn = {});

    void Restart();
    void Exit();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildButtons();
    // The number of companies behind each button, red where some wait past their limit.
    void refreshDepartmentCounts();
    QAction *addAction(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &shortcut,
                       std::function<void()> action, bool available = true);
    // Frames a new window as a child at its design size.
    QMdiSubWindow *addChild(QWidget *window);
    // Shows a new child: maximized when it is designed so or when the active child is (a
    // fixed dialog never), and makes it the active one.
    void showChild(QMdiSubWindow *sub);
    QRect freeAreaFor(const QMdiSubWindow *sub) const;
    // The normal place and size of a child that opens maximized: where it was designed to be
    // (or where the area places a new window) at its design size, moved or cut to lie inside the area.
    QRect normalPlaceInArea(const QMdiSubWindow *sub) const;
    QMdiSubWindow *findChildWindow(const QString &windowName) const;
    // The name of the window the user works in: the active child, or a window of its own.
    QString windowInFront() const;
    void restoreDatabase();
    // Closes every child and the record editor, each with its own close handling (a changed
    // record asks first); false when one stays open.
    bool closeEveryWindow();

    bool isMenuShortcut(const QKeyEvent *key) const;

    QMdiArea *m_area;
    QList<QAction *> m_shortcutActions;
    bool m_noticeShown = false;
};
