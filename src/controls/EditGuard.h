#pragma once

#include <QObject>
#include <QStringList>

class QAbstractItemView;
class QWidget;
class usrBar;

// Keeps a change typed into a record from being lost without a question. While the record
// toolbar is adding or editing and a field of the window no longer holds what it held when
// that began, leaving the record (closing the window, the main frame closing or logging in
// again, a click or key in the grid that moves to another record) first asks
// "当前记录已经修改,是否保存修改?": 是 saves as 保存 does, 否 drops the change as 取消 does,
// 取消 stays with the record.
class EditGuard : public QObject
{
    Q_OBJECT
public:
    EditGuard(QWidget *window, usrBar *toolbar);

    // Clicks and keys that would move this grid to another record ask first.
    void watchGrid(QAbstractItemView *grid);

    bool HasChanges() const;
    // True when the record may be left: nothing changed, saved, or the change dropped.
    bool MayLeaveRecord();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStringList fieldValues() const;
    bool movesToAnotherRow(QEvent *event) const;

    QWidget *m_window;
    usrBar *m_toolbar;
    QAbstractItemView *m_grid = nullptr;
    QObject *m_viewport = nullptr;
    QStringList m_before;  // the fields as adding or editing began
};
