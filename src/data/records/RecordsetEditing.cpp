/*
 * Edits gather in m_pending, keyed by column, and reach the base table only through write() or
 * Delete(). A row begun by AddNew() already sits in the store, flagged as pending new, and
 * m_newRow names it until write() or CancelUpdate() settles it. Rows are remembered by store row,
 * because rebuilding the view can renumber positions. Each operation settles its own state first
 * and notifies the store last.
 */
#include "records/Recordset.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "records/FollowedRows.h"
#include "records/RowWrite.h"

#include <optional>

// The record set's editing of its current row: the pending values collected, a new row, the
// write through RowWrite (the review step passed on to the history), the refreshes after it,
// and deleting. Reading, moving, finding, sorting and filtering are in Recordset.cpp.

// ---- writing -------------------------------------------------------------------------------

bool Recordset::EditPending() const
{
    // A row from AddNew counts as pending even before any value is collected.
    return !m_pending.isEmpty() || m_newRow >= 0;
}

bool Recordset::IsNewRow() const
{
    return m_newRow >= 0 && onShownRow() && m_view.rowAt(m_position) == m_newRow;
}

void Recordset::Collect(const QString &name, const QVariant &value)
{
    Collect(columnOrThrow(name), value);
}

void Recordset::Collect(int position, const QVariant &value)
{
    // These calls come before the insert so that a refused value never enters m_pending;
    // currentRow() and checkWritable() matter here only for what they throw.
    FieldName(position);
    currentRow();
    checkWritable();
    m_pending.insert(position, value);
    emit rowChanged(m_position);
}

TableRow Recordset::writableRow(int row) const
{
    if (m_readOnly)
        throw DbError(DbError::Kind::NotUpdatable, QStringLiteral("这个记录集是只读的,不能修改。"));
    const auto session = [this]() -> DbEngine & { return *engine(); };  // the engine the session holds
    // The last argument is true only for a row already stored in the table, so it is false for -1
    // and for the row AddNew added.
    return LocateRow(session, *m_rows, row, row >= 0 && row != m_newRow);
}

void Recordset::checkWritable() const
{
    writableRow(-1);
}

RowWrite::Hooks Recordset::writeHooks(WriteKind kind)
{
    RowWrite::Hooks hooks;
    if (m_writeCheck && kind != WriteKind::Inserted)
        hooks.check = [this, kind] { m_writeCheck(*this, kind == WriteKind::Deleted); };
    if (m_afterWrite)
        hooks.after = [this, kind] { m_afterWrite(*this, kind); };
    return hooks;
}

void Recordset::Update()
{
    write(std::nullopt);
}

void Recordset::Update(const History::Step &step)
{
    write(step);
}

void Recordset::write(const std::optional<History::Step> &step)
{
    ensureLoaded();
    requireOpen();
    const int row = currentRow();
    // currentRow() throws rather than returning -1, so this cannot be true by accident while
    // m_newRow is -1.
    const bool isNew = row == m_newRow;
    if (!isNew && m_pending.isEmpty())
        return;
    const TableRow target = writableRow(row);
    RefuseComputedColumns(*m_rows, m_pending);
    const std::shared_ptr<DbEngine> db = engine();  // held for the write
    // A new row gets every value; an existing row only the values that change it.
    QVector<int> columns =
        isNew ? QVector<int>(m_pending.keyBegin(), m_pending.keyEnd()) : ChangedColumns(*m_rows, row, m_pending);
    // QHash yields its keys in no fixed order; sorting makes pending columns 5 and 2 go out as 2,
    // 5.
    std::sort(columns.begin(), columns.end());
    RowWrite write(isNew ? RowWrite::Kind::Insert : RowWrite::Kind::Update, target,
                   writeHooks(isNew ? WriteKind::Inserted : WriteKind::Updated), m_conflict);
    if (!isNew)
        write.compareAlso(alwaysComparedColumns());
    // When this throws, the lines below are skipped, so the pending values and the new-row state
    // survive for another try.
    write.run(columns, m_pending, step);
    m_pending.clear();
    if (isNew) {
        // Both marks must go together: a rebuild with m_newRow at -1 hides any row still flagged
        // as pending new.
        m_newRow = -1;
        m_rows->setPendingNew(row, false);
        m_rows->notifyRowsChanged();
    } else {
        m_rows->notifyRowChanged(row);
    }
}

QVector<int> Recordset::alwaysComparedColumns() const
{
    QVector<int> columns;
    for (const QString &name : std::as_const(m_alwaysCompared))
        columns << columnOrThrow(name);
    return columns;
}

int Recordset::rereadCurrentRow()
{
    ensureLoaded();
    const int row = currentRow();
    if (row == m_newRow)
        return -1;
    ReadRowBack(writableRow(row));
    return row;
}

void Recordset::TakeStoredValues()
{
    const int row = rereadCurrentRow();
    if (row < 0)
        return;
    // With columns 2 and 5 pending and a conflict on 5, only the value for 2 stays pending.
    for (const FieldConflict &conflict : std::as_const(m_conflict.columns))
        m_pending.remove(FieldIndex(conflict.name));
    m_conflict.columns.clear();
    m_rows->notifyRowChanged(row);
}

void Recordset::Resync()
{
    const int row = rereadCurrentRow();
    if (row >= 0)
        m_rows->notifyRowChanged(row);
}

void Recordset::CancelUpdate()
{
    requireOpen();
    if (m_newRow >= 0) {
        const int row = m_newRow;
        m_newRow = -1;
        m_pending.clear();
        // Only the last row can be taken out without renumbering others; a row with later ones
        // behind it is just marked deleted.
        if (row == m_rows->rowCount() - 1)
            m_rows->removeLastRow();
        else
            m_rows->markDeleted(row);
        m_view.rebuild(m_newRow);
        // positionOf gives -1 when the earlier row is no longer shown, which would mean BOF; the
        // maximum turns that into position 0.
        m_position = std::max(0, m_rowBeforeAdd >= 0 ? m_view.positionOf(m_rowBeforeAdd) : 0);
        m_rows->notifyRowsChanged();
        return;
    }
    if (m_pending.isEmpty())
        return;
    m_pending.clear();
    emit rowChanged(m_position);
}

void Recordset::AddNew()
{
    ensureLoaded();
    requireOpen();
    checkWritable();
    commitBeforeMove();
    // Stays -1 when there was no usable row, and CancelUpdate then goes to position 0.
    m_rowBeforeAdd = onShownRow() ? m_view.rowAt(m_position) : -1;
    RowStore::RowBuilder empty;
    empty.reset(FieldCount());
    for (int c = 0; c < FieldCount(); ++c)
        empty.addNull();
    const int row = m_rows->appendRow(empty);
    m_rows->setPendingNew(row, true);
    m_newRow = row;
    m_onDeleted = false;
    m_view.rebuild(m_newRow);
    // Looked up rather than assumed to be last, since a sort may place the row elsewhere.
    m_position = m_view.positionOf(row);
    m_rows->notifyRowsChanged();
}

void Recordset::Delete()
{
    ensureLoaded();
    const int row = currentRow();
    if (row == m_newRow) {
        CancelUpdate();
        return;
    }
    const TableRow target = writableRow(row);
    const std::shared_ptr<DbEngine> db = engine();  // held for the write
    RowWrite write(RowWrite::Kind::Delete, target, writeHooks(WriteKind::Deleted), m_conflict);
    write.run({}, m_pending, std::nullopt);
    m_pending.clear();
    m_rows->markDeleted(row);
    m_view.rebuild(m_newRow);
    // m_position is left alone: after deleting position 2 of 5, it already names the former row 3,
    // and this flag keeps that row from passing as current.
    m_onDeleted = true;
    m_rows->notifyRowsChanged();
}
