#include "frmHistory.h"

#include "Attachments.h"
#include "DbError.h"
#include "Helpers.h"
#include "History.h"
#include "Platform.h"
#include "RecordsetModel.h"
#include "SharedState.h"
#include "clsCurrentDb.h"
#include "uctlGrid.h"

#include <QPushButton>
#include <QTableView>

namespace {
constexpr int kButtonHeightTwips = 360;
}

frmHistory::frmHistory(QWidget *parent)
    : QWidget(parent), m_dg(new uctlGrid(this)), m_restore(new QPushButton(QStringLiteral("恢复删除的记录(&R)"), this))
{
    setObjectName(QStringLiteral("frmHistory"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("操作记录"));
    m_dg->setObjectName(QStringLiteral("dg"));
    m_dg->move(0, 0);
    m_dg->setIsDate(QStringLiteral("日期"));
    m_dg->setDataSource(ListQuery());
    m_restore->setObjectName(QStringLiteral("IsBRestore"));
    m_restore->setEnabled(CurrentUserLevel == 1);
    connect(m_restore, &QPushButton::clicked, this, &frmHistory::RestoreClicked);
    resize(TwipsToPixels(11400), TwipsToPixels(7800));
}

QString frmHistory::ListQuery()
{
    return QStringLiteral("Select ID, 日期, 时间, 用户, 操作, 表, 记录ID, 单位ID, 部门, 处理前, 处理后, 备注, 说明 "
                          "From %1 Order By ID Desc")
        .arg(History::kTable);
}

void frmHistory::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int button = TwipsToPixels(kButtonHeightTwips);
    m_dg->setGeometry(0, 0, width(), std::max(0, height() - button - 8));
    m_restore->setGeometry(width() - TwipsToPixels(2400) - 4, height() - button - 4, TwipsToPixels(2400), button);
}

bool frmHistory::chosenRecord(qint64 *id, QString *action, QString *description) const
{
    auto *model = qobject_cast<RecordsetModel *>(m_dg->grid()->model());
    if (!model || !model->recordset() || !m_dg->grid()->currentIndex().isValid())
        return false;
    Recordset &rows = *model->recordset();
    if (rows.Eof() || rows.Bof())
        return false;
    *id = rows.Fields(QStringLiteral("ID")).toLongLong();
    *action = rows.Fields(QStringLiteral("操作")).toString();
    *description = rows.Fields(QStringLiteral("说明")).toString();
    return true;
}

void frmHistory::RestoreClicked()
{
    // The right is checked here, where the restore is done, not only by the button.
    if (CurrentUserLevel != 1) {
        AppMsgBox(QStringLiteral("只有超级管理员可以恢复删除的记录。"), MsgInformation);
        return;
    }
    qint64 id = 0;
    QString action, description;
    if (!chosenRecord(&id, &action, &description) || action != QStringLiteral("删除")) {
        AppMsgBox(QStringLiteral("请先在列表中选中一条“删除”的操作记录,再恢复。"), MsgInformation);
        return;
    }
    if (AppMsgBox(QStringLiteral("您确定要恢复这条删除的记录吗?\r\n") + description.left(200), MsgQuestionYesNo) != AnswerYes)
        return;
    History::Restored restored;
    try {
        restored = History::RestoreDeleted(CurrentDb().Engine(), id);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("恢复删除的记录"), error);
        return;
    }
    QString told = QStringLiteral("已恢复。");
    for (const QString &file : restored.attachmentFiles) {
        const QString problem = Attachments::RestoreStoredCopy(file);
        if (!problem.isEmpty())
            told += QStringLiteral("\r\n") + problem;
    }
    AppMsgBox(told, MsgInformation);
    m_dg->setDataSource(ListQuery());
}
