/*
 * Lists the history of changes in a grid and lets a super administrator bring back a deleted row.
 * The constructor loads the listing, and each reset of the grid's model lays the columns out
 * again. A restore reads the chosen record from the model's recordset, asks the user, has History
 * put the row back and Attachments its files, and then reloads the list. The column captions link
 * the query, the widths and the reading of fields, so a caption changed in the query has to be
 * changed here as well.
 */
#include "frmHistory.h"

#include "Attachments.h"
#include "engines/DbError.h"
#include "Helpers.h"
#include "records/History.h"
#include "Platform.h"
#include "RecordsetModel.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"
#include "uctlGrid.h"
#include "queries/CompanyQueries.h"
#include "queries/HistoryQueries.h"
#include "queries/RegisterQueries.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {
constexpr int kButtonHeightTwips = 360;
// 4500 twips are 300 pixels at 96 dpi.
constexpr int kDescriptionLeastTwips = 4500;
const QString kTimeColumn = QStringLiteral("时间");
const QString kDescriptionColumn = QStringLiteral("说明");

// The time of a record is stored with its date; the list shows the date in its own column, so
// this one shows the time of day.
class TimeOfDayDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        // From a text such as "2000-01-02 09:30:00" the part after the first space, "09:30:00", is
        // shown. A text without a space stays whole.
        const QString text = QStyledItemDelegate::displayText(value, locale);
        const qsizetype space = text.indexOf(QLatin1Char(' '));
        return space > 0 ? text.mid(space + 1) : text;
    }
};

// What the widest values of a short column look like (none for the long ones).
QStringList widestValuesOf(const QString &column)
{
    // Keyed by the column captions. A caption that is not listed yields an empty list, which
    // layOutColumns takes as a column without a fixed width.
    static const QHash<QString, QStringList> samples = {
        {QStringLiteral("ID"), {QStringLiteral("000000")}},
        {QStringLiteral("日期"), {QStringLiteral("0000-00-00")}},
        {kTimeColumn, {QStringLiteral("00:00:00")}},
        {QStringLiteral("用户"), {QStringLiteral("用户名称")}},
        {QStringLiteral("操作"), {QStringLiteral("取消合格")}},
        {QStringLiteral("表"), {RegisterQueries::appealTable(), CompanyQueries::attachmentTable()}},
        {QStringLiteral("记录ID"), {QStringLiteral("000000")}},
        {QStringLiteral("单位ID"), {QStringLiteral("000000")}},
        {QStringLiteral("部门"), {QStringLiteral("技术审查部")}},
        {QStringLiteral("处理前"), {QStringLiteral("待技术审查")}},
        {QStringLiteral("处理后"), {QStringLiteral("待技术审查")}},
    };
    return samples.value(column);
}
}  // namespace

frmHistory::frmHistory(QWidget *parent)
    : QWidget(parent), m_dg(new uctlGrid(this)), m_restore(new QPushButton(QStringLiteral("恢复删除的记录(&R)"), this))
{
    setObjectName(QStringLiteral("frmHistory"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("操作记录"));
    ApplyCaptionBanner();
    m_dg->setObjectName(QStringLiteral("dg"));
    m_dg->move(0, 0);
    m_dg->setIsDate(QStringLiteral("日期"));
    QTableView *table = m_dg->grid();
    table->horizontalHeader()->setStretchLastSection(true);
    // Connected before the data source is set, so a reset during the first load already lays the
    // columns out.
    connect(table->model(), &QAbstractItemModel::modelReset, this, &frmHistory::layOutColumns);
    m_dg->setDataSource(ListQuery());
    layOutColumns();
    m_restore->setObjectName(QStringLiteral("IsBRestore"));
    // Only greys the button out for other users; RestoreClicked tests the level again.
    m_restore->setEnabled(CurrentUserLevel == 1);
    connect(m_restore, &QPushButton::clicked, this, &frmHistory::RestoreClicked);
    // The focus the window is given goes to its list, so the keys move through the rows at once.
    setFocusProxy(table);
    resize(TwipsToPixels(11400), TwipsToPixels(7800));
}

frmHistory::~frmHistory()
{
    // The list lets go of its rows as it goes, after this window's own part is gone.
    disconnect(m_dg->grid()->model(), nullptr, this, nullptr);
}

QString frmHistory::ListQuery()
{
    return HistoryQueries::listing();
}

void frmHistory::layOutColumns()
{
    QTableView *table = m_dg->grid();
    QAbstractItemModel *model = table->model();
    const QFontMetrics cells(table->font());
    const QFontMetrics captions(table->horizontalHeader()->font());
    const int padding = 2 * table->style()->pixelMetric(QStyle::PM_HeaderMargin) + 8;
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString column = model->headerData(c, Qt::Horizontal).toString();
        // Layout runs after each reset, so the test keeps a further delegate from being created
        // each time. The table does not take ownership of a column's delegate, which is why it is
        // given as the parent.
        if (column == kTimeColumn && !dynamic_cast<TimeOfDayDelegate *>(table->itemDelegateForColumn(c)))
            table->setItemDelegateForColumn(c, new TimeOfDayDelegate(table));
        const QStringList widest = widestValuesOf(column);
        // Starting from the caption keeps the heading readable when the values are narrower. A
        // caption of 40 pixels with a sample of 70 gives 70 plus the padding.
        int width = captions.horizontalAdvance(column);
        for (const QString &value : widest)
            width = std::max(width, cells.horizontalAdvance(value));
        // A column with neither samples nor the description's caption keeps the width it has.
        if (!widest.isEmpty())
            table->setColumnWidth(c, width + padding);
        else if (column == kDescriptionColumn)
            // Where the short columns leave less, the user scrolls to a description that can be read.
            table->setColumnWidth(c, TwipsToPixels(kDescriptionLeastTwips));
    }
}

void frmHistory::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int button = TwipsToPixels(kButtonHeightTwips);
    // The 8 pixels are 4 above and 4 below the button. In a window 500 high with a button of 24,
    // the grid ends at 468 and the button runs from 472 to 496. The lower bound of 0 keeps the
    // height from going negative in a very low window.
    m_dg->setGeometry(0, 0, width(), std::max(0, height() - button - 8));
    m_restore->setGeometry(width() - TwipsToPixels(2400) - 4, height() - button - 4, TwipsToPixels(2400), button);
}

// The values are read from the recordset's current row, not through the grid's index, so the two
// have to stand on the same record. The outputs are written only when true is returned.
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
    // chosenRecord comes first in the test, because action means nothing until it has returned
    // true.
    if (!chosenRecord(&id, &action, &description) || action != QStringLiteral("删除")) {
        AppMsgBox(QStringLiteral("请先在列表中选中一条“删除”的操作记录,再恢复。"), MsgInformation);
        return;
    }
    // The description can be long; its first 200 characters are enough to recognise the record and
    // keep the question small.
    if (AppMsgBox(QStringLiteral("您确定要恢复这条删除的记录吗?\r\n") + description.left(200), MsgQuestionYesNo)
        != AnswerYes)
        return;
    History::Restored restored;
    try {
        restored = History::RestoreDeleted(CurrentDb().Engine(), id);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("恢复删除的记录"), error);
        return;
    }
    QString told = QStringLiteral("已恢复。");
    // The row is already restored at this point. A file that cannot be brought back adds its
    // problem to the message and does not undo the row or stop the remaining files.
    for (const QString &file : restored.attachmentFiles) {
        const QString problem = Attachments::RestoreStoredCopy(file);
        if (!problem.isEmpty())
            told += QStringLiteral("\r\n") + problem;
    }
    AppMsgBox(told, MsgInformation);
    // Read again only after a restore; the earlier returns leave the list and the chosen row as
    // they were.
    m_dg->setDataSource(ListQuery());
}
