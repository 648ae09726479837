/*
 * Finds unsaved changes by comparing a window's fields with a snapshot, and asks before the record
 * is left. The toolbar's StateChanged signal takes the snapshot, and MayLeaveRecord compares and
 * carries out the answer by clicking the toolbar's own buttons. A window calls it when closing, as
 * frmEdit does; for a watched grid the event filter calls it before the grid sees the click or
 * key.
 */
#include "EditGuard.h"

#include "Helpers.h"
#include "usrBar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

EditGuard::EditGuard(QWidget *window, usrBar *toolbar) : QObject(window), m_window(window), m_toolbar(toolbar)
{
    // What the fields hold once 新增 has emptied them or 编辑 has begun is what a change is
    // measured against.
    connect(toolbar, &usrBar::StateChanged, this, [this] {
        // Each StateChanged during editing takes the snapshot anew, so whatever the fields hold at
        // that moment counts as unchanged.
        if (m_toolbar->IsEditing())
            m_before = fieldValues();
    });
}

// Keys arrive at the grid and mouse presses at its viewport, so both are filtered. Only the last
// grid given is guarded.
void EditGuard::watchGrid(QAbstractItemView *grid)
{
    m_grid = grid;
    m_viewport = grid->viewport();
    grid->installEventFilter(this);
    m_viewport->installEventFilter(this);
}

// Values are compared by position, without names: a line holding "A" and a ticked box give "A",
// "1". Adding or removing a field during editing therefore counts as a change. Date editors are
// covered through the line edit inside them.
QStringList EditGuard::fieldValues() const
{
    QStringList values;
    for (const QWidget *w : m_window->findChildren<QWidget *>()) {
        // A grid's cells and the toolbar are no fields of the record.
        bool inField = true;
        for (const QWidget *p = w->parentWidget(); p && p != m_window; p = p->parentWidget())
            if (qobject_cast<const QAbstractItemView *>(p) || p == m_toolbar)
                inField = false;
        if (!inField)
            continue;
        if (const auto *line = qobject_cast<const QLineEdit *>(w))
            values << line->text();
        else if (const auto *box = qobject_cast<const QPlainTextEdit *>(w))
            values << box->toPlainText();
        else if (const auto *combo = qobject_cast<const QComboBox *>(w))
            values << combo->currentText();
        else if (const auto *option = qobject_cast<const QAbstractButton *>(w); option && option->isCheckable())
            values << QString::number(option->isChecked());
    }
    return values;
}

bool EditGuard::HasChanges() const
{
    // Text typed and then put back as it was is no change.
    return m_toolbar->IsEditing() && fieldValues() != m_before;
}

bool EditGuard::MayLeaveRecord()
{
    if (!HasChanges())
        return true;
    switch (AppMsgBox(QStringLiteral("当前记录已经修改,是否保存修改?"), MsgQuestionYesNoCancel)) {
    case AnswerYes:
        // Saved as 保存 saves, with its checks; a refused save keeps the record.
        m_toolbar->button(QStringLiteral("IsBSave"))->click();
        // click() runs the save before it returns, so a toolbar still editing means the save did
        // not go through.
        return !m_toolbar->IsEditing();
    case AnswerNo:
        m_toolbar->button(QStringLiteral("IsBCancel"))->click();
        return true;
    default:
        return false;
    }
}

// Needs m_grid, which eventFilter tests first. With 5 rows, last is 4: Down on row 4 stays and
// needs no question, on row 3 it moves. With no current cell the row is -1, so a click on any row
// counts as a move.
bool EditGuard::movesToAnotherRow(QEvent *event) const
{
    const int current = m_grid->currentIndex().row();
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        // A click on the empty area below the rows gives an invalid index and moves nothing.
        const QModelIndex at = m_grid->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        return at.isValid() && at.row() != current;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const int last = m_grid->model() ? m_grid->model()->rowCount() - 1 : -1;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Home and End alone stay in the row; with Ctrl they go to the first and last record.
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        return current > 0;
    case Qt::Key_Home:
        return ctrl && current > 0;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        return current < last;
    case Qt::Key_End:
        return ctrl && current < last;
    default:
        return false;
    }
}

bool EditGuard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool press =
        type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::KeyPress;
    // The question comes last, only for a press that would really change the row. If the record
    // may be left, the event goes on and the grid moves after the save or cancel.
    if (press && m_grid && (watched == m_grid || watched == m_viewport) && movesToAnotherRow(event)
        && !MayLeaveRecord())
        return true;  // the grid stays on the record
    return QObject::eventFilter(watched, event);
}
