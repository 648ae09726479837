/*
 * Presents a Recordset to Qt's item views and keeps its current row and the view's current row the
 * same. Signals of the record set become model signals, and a row change in the view becomes a
 * Move, which may first write an edited row. As each side answers the other, m_syncing is raised
 * while one of them is being set, so that the echo is ignored. A DbError from a move or a write is
 * caught and sent on as writeFailed. Editable and masked columns are remembered by name and looked
 * up again for each new record set.
 */
#include "RecordsetModel.h"

#include "engines/DbError.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>

void ConfigureRecordGrid(QTableView *view)
{
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view opens no editor by itself, even in columns the model calls editable; a window that
    // wants editing must set its triggers after this call.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Fixed heights keep the user from resizing rows and spare the view from measuring them. A
    // font height of 16 gives rows of 22 pixels.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
}

RecordsetModel::RecordsetModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void RecordsetModel::setRecordset(RecordsetPtr recordset)
{
    beginResetModel();
    // The old record set may live on with another owner; without disconnecting, its signals would
    // go on driving this model.
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_recordset = std::move(recordset);
    if (m_recordset) {
        Recordset *rs = m_recordset.get();
        m_connections << connect(rs, &Recordset::layoutReset, this, [this] {
            beginResetModel();
            endResetModel();
        });
        // Reports the whole row, since the signal names no column.
        m_connections << connect(rs, &Recordset::rowChanged, this,
                                 [this](int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); });
        m_connections << connect(rs, &Recordset::currentChanged, this, &RecordsetModel::onCurrentChanged);
        m_connections << connect(rs, &Recordset::rowsRefreshed, this, &RecordsetModel::showRefreshedRows);
        // Qt needs the announcement before the row count grows and endInsertRows after it, so the
        // record set must emit its two signals strictly in pairs around the change.
        m_connections << connect(rs, &Recordset::rowsAboutToBeAppended, this,
                                 [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
        m_connections << connect(rs, &Recordset::rowsAppended, this, [this] { endInsertRows(); });
    }
    // The same name may stand at another index in the new record set, so both lookups are repeated
    // before the reset ends and the views read again.
    setEditableColumns(m_editableNames);
    m_maskedColumn = m_recordset ? m_recordset->FieldIndex(m_maskedName) : -1;
    endResetModel();
    // Comes after endResetModel because a reset clears the view's current row.
    if (m_recordset)
        selectRowInView(m_recordset->AbsolutePosition());
}

void RecordsetModel::setEditableColumns(const QStringList &names)
{
    // The names are kept even without a record set and take effect once one is set. Names it does
    // not have are passed over silently.
    m_editableNames = names;
    m_editable.clear();
    if (!m_recordset)
        return;
    for (const QString &name : names) {
        const int column = m_recordset->FieldIndex(name);
        if (column >= 0)
            m_editable.insert(column);
    }
}

void RecordsetModel::setMaskedColumn(const QString &name, const QString &mask)
{
    m_maskedName = name;
    m_mask = mask;
    // An index of -1 matches no column, so nothing is masked then. No change is signalled here, so
    // cells already drawn are not repainted by this call.
    m_maskedColumn = m_recordset ? m_recordset->FieldIndex(name) : -1;
}

void RecordsetModel::attachView(QAbstractItemView *view)
{
    m_view = view;
    // setModel gives the view a new selection model, so the connection below has to be made after
    // it.
    view->setModel(this);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { onViewRowChanged(current.row()); });
    if (m_recordset)
        selectRowInView(m_recordset->AbsolutePosition());
}

int RecordsetModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent always has zero rows.
    if (parent.isValid() || !m_recordset)
        return 0;
    // The rows read so far: a list still loading grows as its slices arrive.
    return m_recordset->AvailableCount();
}

int RecordsetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_recordset || !m_recordset->isOpen())
        return 0;
    return m_recordset->FieldCount();
}

QVariant RecordsetModel::data(const QModelIndex &index, int role) const
{
    if (!m_recordset || !index.isValid())
        return QVariant();
    if (role == Qt::DisplayRole) {
        // The mask stands in every row, whether or not a value is stored, so the display does not
        // tell the two apart.
        if (index.column() == m_maskedColumn)
            return m_mask;
        return m_recordset->DisplayTextAt(index.row(), index.column());
    }
    if (role == Qt::EditRole) {
        if (index.column() == m_maskedColumn)
            return QString();  // the stored value is never shown, not even for editing
        // Editors get the stored value itself, not the text formatted for display.
        return m_recordset->ValueAt(index.row(), index.column());
    }
    return QVariant();
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_recordset)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        // A header can still ask for a section the present record set does not have.
        if (section >= m_recordset->FieldCount())
            return QVariant();
        const QString name = m_recordset->FieldName(section);
        // A field without a caption of its own is headed by its field name.
        return m_captions.value(name, name);
    }
    // Row headers get no text.
    return QVariant();
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && m_editable.contains(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool RecordsetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_recordset || !index.isValid() || role != Qt::EditRole || !m_editable.contains(index.column()))
        return false;
    // The filter works on a copy because `value` is const; whatever the copy holds afterwards is
    // what gets stored.
    QVariant accepted = value;
    if (m_editFilter) {
        QString refusal;
        if (!m_editFilter(m_recordset->FieldName(index.column()), accepted, &refusal)) {
            // A refusal by the filter has its own signal, apart from writeFailed, and leaves the
            // record set untouched.
            emit writeRefused(refusal);
            return false;
        }
    }
    try {
        // Collect takes no row and writes to the current one, so the record set must stand on the
        // edited row first. The move can itself write an earlier edit and fail, which is why it
        // lies inside the try.
        if (m_recordset->AbsolutePosition() != index.row())
            m_recordset->Move(index.row());
        m_recordset->Collect(index.column(), accepted);
    } catch (const DbError &error) {
        emit writeFailed(error.message());
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

bool RecordsetModel::submit()
{
    // The view asks for this whenever its current row changes; when the record set moved
    // itself (AddNew onto a row not filled in yet, say), it has written what it left already.
    if (m_syncing || !m_recordset || !m_recordset->isOpen() || !m_recordset->EditPending())
        return true;
    try {
        m_recordset->Update();
    } catch (const DbError &error) {
        emit writeFailed(error.message());
        return false;
    }
    return true;
}

void RecordsetModel::onCurrentChanged(int position)
{
    selectRowInView(position);
}

void RecordsetModel::showRefreshedRows()
{
    // Rows came and went under the user: the place in the list, the current row and the
    // columns' widths stay as they were.
    QScrollBar *vertical = m_view ? m_view->verticalScrollBar() : nullptr;
    QScrollBar *horizontal = m_view ? m_view->horizontalScrollBar() : nullptr;
    // The scroll positions are noted before the layout signals, since the views lay themselves out
    // anew on those and may scroll.
    const int top = vertical ? vertical->value() : 0;
    const int left = horizontal ? horizontal->value() : 0;
    // Layout signals make the views read all rows again without the reset that would drop the
    // current row and the column widths.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
    if (!m_view || !m_view->selectionModel())
        return;
    if (auto *table = qobject_cast<QTableView *>(m_view.data()))
        table->updateGeometry();
    // Keeps the selection set below from coming back through onViewRowChanged as a Move, and makes
    // submit() do nothing meanwhile.
    m_syncing = true;
    const int position = m_recordset->AbsolutePosition();
    if (position >= 0 && position < rowCount()) {
        const QModelIndex current = m_view->selectionModel()->currentIndex();
        // Keeps the user's column and changes only the row; without a current cell it starts at
        // column 0.
        m_view->selectionModel()->setCurrentIndex(index(position, current.isValid() ? current.column() : 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        m_view->selectionModel()->clearSelection();
    }
    m_syncing = false;
    // Restored last, because making a row current can scroll the view to it.
    if (vertical)
        vertical->setValue(top);
    if (horizontal)
        horizontal->setValue(left);
}

void RecordsetModel::selectRowInView(int position)
{
    if (!m_view || !m_view->selectionModel() || m_syncing)
        return;
    m_syncing = true;
    // The position can be negative, or lie beyond the rows read so far while a list is still
    // loading; the view then gets no current row.
    if (position >= 0 && position < rowCount()) {
        const QModelIndex current = m_view->selectionModel()->currentIndex();
        const QModelIndex target = index(position, current.isValid() ? current.column() : 0);
        m_view->selectionModel()->setCurrentIndex(target,
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->scrollTo(target);
    } else {
        // This reports a current row of -1, which onViewRowChanged ignores.
        m_view->selectionModel()->clearCurrentIndex();
    }
    m_syncing = false;
}

void RecordsetModel::onViewRowChanged(int row)
{
    if (m_syncing || !m_recordset || !m_recordset->isOpen() || row < 0)
        return;
    // Move makes the record set signal its new row, which would lead to selectRowInView while the
    // view is still changing its own; the flag stops that.
    m_syncing = true;
    try {
        // Leaving an edited row writes it, as the grid's row change does.
        m_recordset->Move(row);
    } catch (const DbError &error) {
        // Must be lowered before selectRowInView, which returns at once while it is raised. If a
        // move from row 3 to row 7 fails and the record set stays on 3, the view is brought back
        // to 3.
        m_syncing = false;
        emit writeFailed(error.message());
        selectRowInView(m_recordset->AbsolutePosition());
        return;
    }
    m_syncing = false;
    // Sent only for moves that began in the view and succeeded. The flag is down by now, so a
    // handler may move the record set and the view follows.
    emit rowChosen(row);
}
