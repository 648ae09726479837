/*
 * Brings reported database changes into a list of rows already read, without loading the list anew
 * where that can be avoided. apply decides how: a few changed keys are read by key, other cases
 * run the source query again, and where the result has a usable key both ways meet in mergeByKey,
 * which updates the store and then has the view follow. All of it works on m_shown, whose store,
 * view, position and pending edits are shared state. The row being edited or held is left as it
 * was read, and m_heldRowChanged remembers that it missed something. setSource must come first,
 * since apply does nothing without a query; changes that arrive during a load wait in m_deferred.
 */
#include "records/FollowedRows.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "records/RowView.h"
#include "records/RowWrite.h"

#include <QTimer>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Changes to more rows than this are read by running the query again.
constexpr int kMostRowsReadByKey = 200;
// An ordered list of at most this many rows shows a new row where its query puts it (the
// query runs again); a longer one adds it at the end.
constexpr int kMostRowsPlacedInOrder = 20000;

// `builder` and `cells` are working buffers that callers reuse from row to row; afterwards `cells`
// holds the row just read.
void copyRow(const RowStore &from, int row, RowStore::RowBuilder &builder, std::vector<RowStore::Cell> &cells)
{
    from.readRow(row, cells);
    builder.reset(int(cells.size()));
    for (const RowStore::Cell &cell : cells) {
        switch (cell.type) {
        case RowStore::Integer:
            builder.addInteger(cell.integer);
            break;
        case RowStore::Real:
            builder.addReal(cell.real);
            break;
        case RowStore::Text:
            builder.addText(cell.bytes, cell.size);
            break;
        case RowStore::Blob:
            builder.addBlob(cell.bytes, cell.size);
            break;
        // A type not listed is written as null too, so the copy keeps its number of columns.
        case RowStore::Null:
        default:
            builder.addNull();
            break;
        }
    }
}

// Decides whether a row read again counts as changed. Types must agree first, so an integer 1 and
// a real 1.0 differ, and two nulls are equal, unlike in SQL.
bool sameCells(const std::vector<RowStore::Cell> &a, const std::vector<RowStore::Cell> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t c = 0; c < a.size(); ++c) {
        if (a[c].type != b[c].type)
            return false;
        switch (a[c].type) {
        case RowStore::Integer:
            if (a[c].integer != b[c].integer)
                return false;
            break;
        case RowStore::Real:
            // Compared exactly, without a tolerance; a NaN is unequal even to itself and makes its
            // row count as changed.
            if (!(a[c].real == b[c].real))
                return false;
            break;
        case RowStore::Text:
        case RowStore::Blob:
            // Sizes are compared first so that memcmp stays within both buffers. The comparison is
            // by bytes, so a change of letter case is a change.
            if (a[c].size != b[c].size || std::memcmp(a[c].bytes, b[c].bytes, size_t(a[c].size)) != 0)
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

}  // namespace

void FollowedRows::setSource(const QString &engineSql, const QVariantList &parameters)
{
    // Kept because later readings send this query again, either whole or wrapped as a derived
    // table, with the same values bound first.
    m_sourceSql = engineSql;
    m_sourceParameters = parameters;
}

QString FollowedRows::followedTable() const
{
    try {
        const auto session = [this]() -> DbEngine & { return *m_shown.engine(); };
        return LocateRow(session, m_shown.rows, -1, false).table;
    } catch (const DbError &error) {
        // NotUpdatable is an answer here, given as an empty name; other errors, such as a failed
        // query, go on to the caller.
        if (error.kind() != DbError::Kind::NotUpdatable)
            throw;
        return QString();  // not the rows of one table with its key
    }
}

// Gives the key's name in the result, which can differ from its name in the table: for "Select id
// As no" with the key id it returns no. An empty result means rows cannot be matched by key, and
// apply then runs the whole query again.
QString FollowedRows::keyResultColumn() const
{
    QString key;
    try {
        const auto session = [this]() -> DbEngine & { return *m_shown.engine(); };
        key = LocateRow(session, m_shown.rows, -1, false).keyColumn;
    } catch (const DbError &error) {
        if (error.kind() != DbError::Kind::NotUpdatable)
            throw;
        return QString();
    }
    QString found;
    for (const RowStore::Column &c : m_shown.rows.columns()) {
        // Columns that come from no table are expressions and cannot be the key, whatever they are
        // called.
        if (c.table.isEmpty() || c.origin.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        if (!found.isEmpty())
            return QString();  // the key twice: rows cannot be told apart by it
        found = c.name;
    }
    return found;
}

int FollowedRows::rowKeptAsRead() const
{
    // While a new row is being entered there is no stored row to protect; otherwise a row is kept
    // only if it has pending edits or is held.
    if (m_shown.newRow >= 0 || (m_shown.pending.isEmpty() && !m_holdCurrent))
        return -1;
    // The position may lie past the last row or on a deleted one, and then no row is current.
    if (m_shown.onDeleted || m_shown.position < 0 || m_shown.position >= int(m_shown.view.size()))
        return -1;
    // The position counts in the view; the result is a row number in the store, as the merge
    // compares it.
    return m_shown.view.rowAt(m_shown.position);
}

void FollowedRows::holdCurrentRow(bool hold)
{
    if (hold == m_holdCurrent)
        return;
    // Must be worked out before m_holdCurrent changes, because rowKeptAsRead depends on it and
    // would no longer name the row being let go.
    const int held = rowKeptAsRead();
    m_holdCurrent = hold;
    if (hold || !m_heldRowChanged || held < 0 || !m_shown.open)
        return;
    m_heldRowChanged = false;
    // What changed meanwhile is shown now.
    const QString keyName = keyResultColumn();
    const int keyColumn = m_shown.rows.columnIndex(keyName);
    if (keyColumn < 0)
        return;
    // Poses as a reported change of this one key, so the row is read and merged along the same
    // path as other changes.
    DatabaseChanges changes;
    changes.keys[followedTable().toLower()].insert(m_shown.rows.storedValue(held, keyColumn).toLongLong());
    apply(changes);
}

QHash<qint64, int> FollowedRows::rowsByKey(int keyColumn, const QSet<qint64> &wanted) const
{
    // One pass over the rows held, keeping only the keys asked for: a few changed rows of a
    // list of a million cost no index of the million.
    const RowStore &rows = m_shown.rows;
    QHash<qint64, int> found;
    found.reserve(wanted.size());
    for (int r = 0; r < rows.rowCount(); ++r) {
        // A row marked deleted must not be matched again, and a pending new one is not yet in the
        // database. If a key occurs twice, the later row wins.
        if (rows.isDeleted(r) || rows.isPendingNew(r))
            continue;
        const qint64 key = rows.storedValue(r, keyColumn).toLongLong();
        if (wanted.contains(key))
            found.insert(key, r);
    }
    return found;
}

void FollowedRows::apply(const DatabaseChanges &changes)
{
    if (!m_shown.open || !m_following || m_sourceSql.isEmpty() || changes.isEmpty())
        return;
    // The store is still being filled, so the changes are gathered and applied together once the
    // load ends.
    if (m_shown.loading()) {
        m_deferred.add(changes);
        return;
    }
    const QString keyName = keyResultColumn();
    // Tested before the table is looked at: without a key there is no followed table to compare
    // with.
    if (keyName.isEmpty() || changes.everything) {
        requery();
        return;
    }
    if (!changes.touches(followedTable()))
        return;
    const QSet<qint64> keys = changes.keysOf(followedTable());
    // 200 changed keys still go into one IN list; 201 cause the full query to run.
    if (keys.size() > kMostRowsReadByKey) {
        requery();
        return;
    }
    readByKey(keys, keyName);
}

void FollowedRows::readByKey(const QSet<qint64> &keys, const QString &keyName)
{
    const SqlWriter &writer = m_shown.engine()->sql();
    QStringList marks;
    // The source query stands first in the text, so its values come first. With two of them, the
    // first key is bound as parameter 3.
    QVariantList parameters = m_sourceParameters;
    for (qint64 key : keys) {
        parameters << key;
        marks << writer.placeholder(int(parameters.size()));
    }
    // Wrapping the source query keeps its own conditions in force: a changed row that no longer
    // meets them is not returned, and mergeByKey then removes it from the list.
    const QString sql = QStringLiteral("SELECT * FROM (") + m_sourceSql + QStringLiteral(") AS pellonar_changed WHERE ")
        + writer.quoteIdentifier(keyName) + QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    RowStore fresh;
    m_shown.engine()->query(sql, parameters, fresh);
    mergeByKey(fresh, keyName, keys);
}

void FollowedRows::onLoadFinished()
{
    // Waits for the event loop, so the merge does not run inside the call that reports the end of
    // the load. With `this` as context the call is dropped if the object is destroyed first.
    if (!m_deferred.isEmpty())
        QTimer::singleShot(0, this, [this] { applyDeferredChanges(); });
}

void FollowedRows::applyDeferredChanges()
{
    const DatabaseChanges changes = m_deferred;
    // Emptied before apply, which may defer the same changes again if another load has begun;
    // clearing afterwards would lose them.
    m_deferred = DatabaseChanges();
    try {
        apply(changes);
    } catch (const DbError &) {
        // Shown at the next change; the rows read stay as they are.
    }
}

void FollowedRows::requery()
{
    RowStore fresh;
    m_shown.engine()->query(m_sourceSql, m_sourceParameters, fresh);
    const RowStore &rows = m_shown.rows;
    // Rows with another number of columns cannot be matched to those held, so the list stays as it
    // is.
    if (fresh.columnCount() != rows.columnCount())
        return;
    const QString keyName = keyResultColumn();
    if (keyName.isEmpty()) {
        replaceEveryRow(fresh);
        return;
    }
    const int keyColumn = rows.columnIndex(keyName);
    // The whole query was read, so any key held but missing from the answer is gone; readByKey can
    // say that only of the keys it asked for.
    QSet<qint64> every;
    for (int r = 0; r < rows.rowCount(); ++r)
        if (!rows.isDeleted(r) && !rows.isPendingNew(r))
            every.insert(rows.storedValue(r, keyColumn).toLongLong());
    mergeByKey(fresh, keyName, every);
}

// `gone` holds the keys that may have disappeared, not those that have. With gone {4, 7} and fresh
// rows 4 and 9, row 4 is compared, 9 is added and 7 is marked deleted.
void FollowedRows::mergeByKey(const RowStore &fresh, const QString &keyName, const QSet<qint64> &gone)
{
    const int keyColumn = m_shown.rows.columnIndex(keyName);
    const int freshKey = fresh.columnIndex(keyName);
    if (keyColumn < 0 || freshKey < 0 || fresh.columnCount() != m_shown.rows.columnCount())
        return;
    m_shown.syncWithStore();
    const int kept = rowKeptAsRead();
    // Joining both sets lets one pass over the store serve the update and the removal.
    QSet<qint64> wanted = gone;
    for (int r = 0; r < fresh.rowCount(); ++r)
        wanted.insert(fresh.storedValue(r, freshKey).toLongLong());
    const QHash<qint64, int> byKey = rowsByKey(keyColumn, wanted);
    // Has to be settled before the store is touched, as this way replaces all its rows at once.
    if (placesNewRowInOrder(fresh, freshKey, byKey)) {
        // A new row goes where the query puts it (a list newest first: at the top).
        showInQueryOrder(keyName);
        return;
    }
    QVector<int> changed;
    bool structure = false;
    const QSet<qint64> present = mergeFreshRows(fresh, freshKey, byKey, kept, changed, structure);
    removeGoneRows(gone, present, byKey, kept, structure);
    showChanges(changed, structure);
}

bool FollowedRows::placesNewRowInOrder(const RowStore &fresh, int freshKey, const QHash<qint64, int> &byKey) const
{
    // A query that orders its rows (a list newest first) places a new row where its order puts
    // it; the rows of one that does not keep the order they were read in (a server gives them
    // in no order of its own).
    const bool ordered = m_sourceSql.contains(QLatin1String("ORDER BY"), Qt::CaseInsensitive);
    const RowView &view = m_shown.view;
    // A sort chosen in the view overrides the query's order, and replacing all rows would lose a
    // kept or half-entered row. In those cases, and for long lists, new rows are appended.
    if (!ordered || !view.sort().isEmpty() || rowKeptAsRead() >= 0 || m_shown.newRow >= 0
        || int(view.size()) > kMostRowsPlacedInOrder)
        return false;
    for (int r = 0; r < fresh.rowCount(); ++r) {
        if (!byKey.contains(fresh.storedValue(r, freshKey).toLongLong()))
            return true;
    }
    return false;
}

// Returns the keys found in `fresh`. `changed` receives the store rows that were overwritten, and
// `structure` is set when a row was added, which calls for more than redrawing single rows.
QSet<qint64> FollowedRows::mergeFreshRows(const RowStore &fresh, int freshKey, const QHash<qint64, int> &byKey,
                                          int kept, QVector<int> &changed, bool &structure)
{
    RowStore &rows = m_shown.rows;
    QSet<qint64> present;
    RowStore::RowBuilder builder;
    std::vector<RowStore::Cell> freshCells;
    std::vector<RowStore::Cell> storedCells;
    for (int r = 0; r < fresh.rowCount(); ++r) {
        const qint64 key = fresh.storedValue(r, freshKey).toLongLong();
        present.insert(key);
        const auto at = byKey.constFind(key);
        if (at == byKey.constEnd()) {
            copyRow(fresh, r, builder, freshCells);
            rows.appendRow(builder);
            structure = true;
            continue;
        }
        const int row = at.value();
        fresh.readRow(r, freshCells);
        rows.readRow(row, storedCells);
        // Unchanged rows are passed over, so a full rerun that finds nothing new causes no
        // signals.
        if (sameCells(freshCells, storedCells))
            continue;
        // Overwriting would pull the values from under the user's edit, so only the fact is noted
        // for holdCurrentRow.
        if (row == kept) {
            m_heldRowChanged = true;
            continue;
        }
        copyRow(fresh, r, builder, freshCells);
        rows.replaceRow(row, builder);
        changed << row;
    }
    return present;
}

void FollowedRows::removeGoneRows(const QSet<qint64> &gone, const QSet<qint64> &present,
                                  const QHash<qint64, int> &byKey, int kept, bool &structure)
{
    for (qint64 key : gone) {
        if (present.contains(key))
            continue;
        const auto at = byKey.constFind(key);
        // The key was changed in the database but is neither in the list nor in the answer, so
        // there is nothing to remove.
        if (at == byKey.constEnd())
            continue;
        if (at.value() == kept) {
            m_heldRowChanged = true;
            continue;
        }
        // Marked rather than taken out, so the row numbers in `byKey` and `changed` stay valid.
        m_shown.rows.markDeleted(at.value());
        structure = true;
    }
}

void FollowedRows::showChanges(const QVector<int> &changed, bool structure)
{
    if (!structure && changed.isEmpty())
        return;
    const RowView &view = m_shown.view;
    // Under a sort or filter even one new value can move or hide its row, so the view as a whole
    // must follow; otherwise each changed row is announced by itself.
    const bool reordered = structure || !view.sort().isEmpty() || !view.filter().isEmpty();
    if (reordered) {
        m_shown.syncWithStore();
        emit rowsRefreshed();
    } else {
        for (int row : std::as_const(changed))
            m_shown.rows.notifyRowChanged(row);
    }
    emit changesApplied();
}

void FollowedRows::showInQueryOrder(const QString &keyName)
{
    RowStore fresh;
    // Rows read by key do not tell where they belong among the others, so the full query supplies
    // the order.
    m_shown.engine()->query(m_sourceSql, m_sourceParameters, fresh);
    RowStore &rows = m_shown.rows;
    RowView &view = m_shown.view;
    const int keyColumn = rows.columnIndex(keyName);
    if (fresh.columnCount() != rows.columnCount() || keyColumn < 0)
        return;
    m_shown.syncWithStore();
    const int size = int(view.size());
    const bool onRow = !m_shown.onDeleted && m_shown.position >= 0 && m_shown.position < size;
    // Read before the rows are replaced, since row numbers mean nothing afterwards. The 0 is a
    // filler that is not used unless onRow is set.
    const qint64 currentKey = onRow ? rows.storedValue(view.rowAt(m_shown.position), keyColumn).toLongLong() : 0;
    const int position = m_shown.position;
    rows.replaceRowsWith(fresh);
    view.rebuild(m_shown.newRow);
    // The upper bound is the size itself, because a position just past the last row is allowed:
    // position 9 with 5 rows left becomes 5.
    m_shown.position = std::clamp(position, 0, int(view.size()));
    // Follows the current row by its key: when a new row comes in at the top, position 0 becomes
    // 1. If the key is no longer there, the clamped position stands.
    if (onRow) {
        for (int p = 0; p < view.size(); ++p) {
            if (rows.storedValue(view.rowAt(p), keyColumn).toLongLong() == currentKey) {
                m_shown.position = p;
                break;
            }
        }
    }
    emit rowsRefreshed();
    emit changesApplied();
}

void FollowedRows::replaceEveryRow(RowStore &fresh)
{
    // Without a key the row in hand could not be found among the new ones, so nothing is replaced
    // while there is an edit, a new row or a hold.
    if ((!m_shown.pending.isEmpty() || m_shown.newRow >= 0) || m_holdCurrent) {
        m_heldRowChanged = true;
        return;
    }
    m_shown.syncWithStore();
    RowView &view = m_shown.view;
    // Comparing place by place works only while the view shows all rows in stored order; under a
    // sort or filter the rows are replaced without comparing.
    bool same = fresh.rowCount() == int(view.size()) && view.sort().isEmpty() && view.filter().isEmpty();
    std::vector<RowStore::Cell> freshCells;
    std::vector<RowStore::Cell> storedCells;
    for (int r = 0; same && r < fresh.rowCount(); ++r) {
        fresh.readRow(r, freshCells);
        m_shown.rows.readRow(view.rowAt(r), storedCells);
        same = sameCells(freshCells, storedCells);
    }
    if (same)
        return;
    // With no key to search for, the position is kept as a number, so another row may stand there
    // afterwards.
    const int position = m_shown.position;
    m_shown.rows.replaceRowsWith(fresh);
    view.rebuild(m_shown.newRow);
    m_shown.position = std::clamp(position, 0, int(view.size()));
    emit rowsRefreshed();
    emit changesApplied();
}
