/*
 * Builds a row of six buttons and turns each click into a signal for the host, then sets which
 * buttons are enabled. Button changes after construction pass through setButtons, which holds back
 * what needs a shown record, applies the user's rights and reports when editing starts or ends.
 * Whether 保存 is enabled is itself the editing flag, so IsEditing, RecordShown and the Esc shortcut
 * all follow from that one button.
 */
#include "usrBar.h"

#include "Helpers.h"
#include "SharedState.h"

#include <QPushButton>
#include <QShortcut>

namespace {
// Tells setButtons to leave a button as it is; 1 enables it and 0 disables it.
constexpr int kUnchanged = -1;
}

usrBar::usrBar(QWidget *parent) : QWidget(parent)
{
    // The rows must stand in the order of the Button enum, because the loop index picks the slot
    // in m_buttons.
    const struct {
        const char *name, *caption;
        int left;
    } buttons[Count] = {
        {"IsBAddNew", "新增", 0},  {"IsBEdit", "编辑", 840},    {"IsBDelData", "删除", 1680},
        {"IsBSave", "保存", 2520}, {"IsBCancel", "取消", 3360}, {"IsBClose", "关闭", 4200},
    };
    for (int i = 0; i < Count; ++i) {
        auto *b = new QPushButton(QString::fromUtf8(buttons[i].caption), this);
        b->setObjectName(QString::fromUtf8(buttons[i].name));
        b->setGeometry(TwipsToPixels(buttons[i].left), 0, TwipsToPixels(735), TwipsToPixels(300));
        b->setAutoDefault(false);
        m_buttons[i] = b;
    }
    m_buttons[SaveButton]->setEnabled(false);
    // Esc anywhere in the window leaves an edit as 取消 does, as in other programs; only
    // while a record is being added or changed, so that Esc means nothing more elsewhere.
    if (parent) {
        m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), parent);
        m_escape->setContext(Qt::WidgetWithChildrenShortcut);
        m_escape->setEnabled(false);
        connect(m_escape, &QShortcut::activated, m_buttons[CancelButton], &QPushButton::click);
    }
    setFixedSize(TwipsToPixels(4200 + 735), TwipsToPixels(300 + 5));

    connect(m_buttons[New], &QPushButton::clicked, this, [this] {
        emit AddNew();
        // Read after the signal, so a handler that calls AddNewEnable already affects this click:
        // the bar does not enter the adding state.
        if (m_addNewLocked) {
            setButtons(0, kUnchanged, kUnchanged, kUnchanged);
            return;
        }
        setButtons(0, 0, 0, 1);
        m_state = 1;
        emit StateChanged();
    });
    connect(m_buttons[EditButton], &QPushButton::clicked, this, [this] {
        emit Edit();
        setButtons(0, 0, 0, 1);
        m_state = 2;
        emit StateChanged();
    });
    connect(m_buttons[Delete], &QPushButton::clicked, this, [this] {
        emit DelData();
        setButtons(kUnchanged, kUnchanged, kUnchanged, 0);
    });
    connect(m_buttons[SaveButton], &QPushButton::clicked, this, [this] {
        emit Save();
        // The host must call SaveStatic inside its Save handler, since the answer is read as soon
        // as the signal returns. On false the buttons stay as they were and editing goes on.
        if (m_saveResult)
            setButtons(1, 1, 1, 0);
        emit StateChanged();
    });
    connect(m_buttons[CancelButton], &QPushButton::clicked, this, [this] {
        emit Cancel();
        setButtons(1, 1, 1, 0);
        m_state = 0;
        emit StateChanged();
    });
    connect(m_buttons[Close], &QPushButton::clicked, this, [this] {
        emit CloseForm();
        CloseWindow(this);
    });
    applyRights();
}

bool usrBar::IsEditing() const
{
    return m_buttons[SaveButton]->isEnabled();
}

QPushButton *usrBar::button(const QString &name) const
{
    // Matches the object names given in the constructor, such as IsBSave; an unknown name gives
    // null.
    return findChild<QPushButton *>(name);
}

void usrBar::RecordShown(bool shown)
{
    m_recordShown = shown;
    if (!shown)
        setButtons(kUnchanged, 0, 0, 0);
    else if (m_buttons[New]->isEnabled() && !m_buttons[SaveButton]->isEnabled())
        setButtons(kUnchanged, 1, 1, kUnchanged);  // browsing: the record can be changed again
}

void usrBar::setButtons(int newOn, int editOn, int deleteOn, int saveOn)
{
    // Without a record a request to enable becomes a disable: 取消 asks for 1, 1, 1, 0 and gets 1,
    // 0, 0, 0.
    if (!m_recordShown) {
        editOn = editOn == 1 ? 0 : editOn;
        deleteOn = deleteOn == 1 ? 0 : deleteOn;
    }
    const int wanted[] = {newOn, editOn, deleteOn, saveOn};
    for (int i = 0; i < 4; ++i)
        if (wanted[i] != kUnchanged)
            m_buttons[i]->setEnabled(wanted[i] == 1);
    // Must run before the editing flag is read, or a user without rights would be reported as
    // editing.
    applyRights();
    const bool editing = m_buttons[SaveButton]->isEnabled();
    if (editing != m_editing) {
        m_editing = editing;
        emit editingChanged(editing);
    }
    if (m_escape)
        m_escape->setEnabled(m_buttons[SaveButton]->isEnabled());
}

void usrBar::applyRights()
{
    // An ordinary user adds, changes and deletes nothing.
    if (!MayChangeData())
        for (int i : {New, EditButton, Delete, SaveButton})
            m_buttons[i]->setEnabled(false);
}

bool usrBar::DelInfo(const QString &what)
{
    if (what.isEmpty())
        return true;
    return AppMsgBox(QStringLiteral("您确定要删除 ") + what + QStringLiteral(" 的信息?"), MsgQuestionYesNo) != AnswerNo;
}

void usrBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ApplyCaptionBanner();
}
