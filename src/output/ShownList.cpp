/*
 * Fixes the visible columns of a grid once, in fromView(), and afterwards answers each cell query
 * from the model, which it does not own and which must outlive the list. m_columns,
 * m_storedColumns and m_captions run in parallel: one index, the position on screen, serves all
 * three. When the model stands on a record set with the same rows, the record set is kept too,
 * which opens the faster path through storedRow().
 */
#include "ShownList.h"

#include "Helpers.h"
#include "RecordsetModel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>

ShownList ShownList::fromView(QTableView *view)
{
    ShownList list;
    list.m_model = view->model();
    // A view without a model gives a list of no rows and no columns.
    if (!list.m_model)
        return list;
    // A list still reading its rows in slices reads the rest first; a model that hands its
    // rows to the view in slices gives them all.
    if (auto *records = qobject_cast<RecordsetModel *>(list.m_model)) {
        const RecordsetPtr rs = records->recordset();
        if (rs && rs->IsLoading()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            try {
                rs->FinishLoading();
            } catch (...) {
                QApplication::restoreOverrideCursor();
                throw;
            }
            QApplication::restoreOverrideCursor();
        }
    }
    while (list.m_model->canFetchMore(QModelIndex()))
        list.m_model->fetchMore(QModelIndex());
    // The record set is kept only when it is open and counts as many rows as the model, because
    // storedRow() looks up the model's row number in it. Otherwise every cell goes through
    // value().
    auto *records = qobject_cast<RecordsetModel *>(list.m_model);
    if (records && records->recordset() && records->recordset()->isOpen()
        && records->rowCount() == records->recordset()->AvailableCount())
        list.m_recordset = records->recordset();
    const QHeaderView *header = view->horizontalHeader();
    // Walks the header by screen position: with columns 0, 1, 2, where 2 was dragged to the front
    // and 1 is hidden, m_columns becomes 2, 0.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || header->isSectionHidden(logical))
            continue;
        list.m_columns << logical;
        // -1 keeps a masked column off the direct path, which would bypass its mask. `records` is
        // not null whenever m_recordset is set.
        list.m_storedColumns << (list.m_recordset && logical != records->maskedColumn() ? logical : -1);
        list.m_captions << list.m_model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    return list;
}

int ShownList::rowCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

QString ShownList::caption(int column) const
{
    return m_captions.value(column);
}

QVariant ShownList::value(int row, int column) const
{
    const QModelIndex index = m_model->index(row, m_columns[column]);
    // The edit role keeps numbers and dates typed; only strings are read again as displayed.
    const QVariant value = m_model->data(index, Qt::EditRole);
    // Text as shown: a masked column shows its mask.
    if (value.typeId() == QMetaType::QString)
        return m_model->data(index, Qt::DisplayRole);
    return value;
}

bool ShownList::storedRow(int row, std::vector<RowStore::Cell> &cells) const
{
    if (!m_recordset)
        return false;
    const int stored = m_recordset->StoredRowAt(row);
    if (stored < 0)
        return false;
    m_recordset->Rows().readRow(stored, cells);
    return true;
}

FieldKind ShownList::kind(int column) const
{
    // Without a record set every stored column is -1, so m_recordset is not touched when null.
    const int stored = storedColumn(column);
    return stored < 0 ? FieldKind::Text : m_recordset->Rows().columns().value(stored).kind;
}

QString ShownList::text(int row, int column) const
{
    return m_model->data(m_model->index(row, m_columns[column]), Qt::DisplayRole).toString();
}

// For example, "煤矿A1" is 2 + 2 + 1 + 1 = 6 cells wide.
int DisplayWidth(const QString &text)
{
    int width = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
            || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
            || (u >= 0xFFE0 && u <= 0xFFE6);
        if (c.isLowSurrogate())
            continue;  // a character beyond the basic plane counts once, by its high half
        width += (wide || c.isHighSurrogate()) ? 2 : 1;
    }
    return width;
}

QString WindowCaptionOf(const QWidget *widget)
{
    // Climbs from the widget to the nearest ancestor with a title; the banner is cut only where it
    // ends that title.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        QString caption = w->windowTitle();
        if (caption.isEmpty())
            continue;
        const QString banner = QLatin1Char('-') + BannerText();
        if (caption.endsWith(banner))
            caption.chop(banner.size());
        return caption.trimmed();
    }
    return QString();
}
