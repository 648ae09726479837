#pragma once

#include <QWidget>

class QPushButton;
class QShortcut;

// The record toolbar of the register windows: 新增, 编辑, 删除, 保存, 取消, 关闭. It holds no
// data: it keeps an editing state, enables its buttons by it, and raises one signal per
// button before it changes anything, so the host's handler runs in the previous state.
class usrBar : public QWidget
{
    Q_OBJECT
public:
    explicit usrBar(QWidget *parent = nullptr);

    // 0 browsing, 1 adding, 2 editing.
    int CurrentSate() const { return m_state; }
    // Adding or editing a record that is not saved yet (保存 is enabled).
    bool IsEditing() const;
    // The host's answer to Save: false when its checks refused the save.
    void SaveStatic(bool saved) { m_saveResult = saved; }
    // Asks "您确定要删除 " + what + " 的信息?"; an empty `what` is confirmed without asking.
    bool DelInfo(const QString &what);
    // From now on 新增 only raises AddNew and disables itself.
    void AddNewEnable() { m_addNewLocked = true; }
    // The host tells whether a record is shown. Without one, 编辑, 删除 and 保存 stay
    // disabled (there is nothing to change or delete) until a record is shown again.
    void RecordShown(bool shown);

    QPushButton *button(const QString &name) const;

signals:
    void AddNew();
    void Cancel();
    void DelData();
    void Edit();
    void Save();
    void CloseForm();
    // The fields are being edited (保存 enabled) or no longer are.
    void editingChanged(bool editing);
    // After a button has changed the toolbar's state (the host's handler has run).
    void StateChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum Button { New, EditButton, Delete, SaveButton, CancelButton, Close, Count };
    void setButtons(int newOn, int editOn, int deleteOn, int saveOn);
    void applyRights();

    QPushButton *m_buttons[Count];
    QShortcut *m_escape = nullptr;
    int m_state = 0;
    bool m_saveResult = false;
    bool m_addNewLocked = false;
    bool m_recordShown = true;
    bool m_editing = false;
};
