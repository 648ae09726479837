/*
 * Moves a cursor over a sorted and filtered view of a row store that clones share, and overlays
 * the values being edited on the current row. Positions index the view: -1 lies before the first
 * row, the view's size after the last. Rows may still be arriving in slices, so methods that need
 * more than has been read load the rest first. Since the store can change through a clone or the
 * database, methods bring the view up to date with syncWithStore before trusting a position.
 * Moving away writes a pending edit first.
 */
#include "records/Recordset.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "records/BackgroundSort.h"
#include "records/Criterion.h"
#include "records/FollowedRows.h"
#include "records/RowWrite.h"
#include "records/SliceLoader.h"

#include <QDate>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace {

[[noreturn]] void noCurrentRecord()
{
    throw DbError(DbError::Kind::NoCurrentRecord, QStringLiteral("没有当前记录(已在第一条之前或最后一条之后)。"));
}

}  // namespace

// The engine is held weakly, so a record set does not keep a connection alive. FollowedRows
// receives references to this object's members and not copies: its merges see the current edit and
// set the position directly.
Recordset::Recordset(std::weak_ptr<DbEngine> engine, std::shared_ptr<RowStore> rows, QPrivateSignal)
    : m_engine(std::move(engine))
    , m_rows(std::move(rows))
    , m_view(m_rows)
    , m_followed(std::make_unique<FollowedRows>(FollowedRows::Shown{
          *m_rows, m_view, m_position, m_onDeleted, m_newRow, m_pending, m_open, [this] { return this->engine(); },
          [this] { syncWithStore(); }, [this] { return IsLoading(); }}))
    , m_sort(std::make_unique<BackgroundSort>(*this, m_view))
{
    connect(m_followed.get(), &FollowedRows::rowsRefreshed, this, &Recordset::rowsRefreshed);
    connect(m_followed.get(), &FollowedRows::changesApplied, this, &Recordset::changesApplied);
    m_sort->onReady([this](const QString &sort) { applySortWhenReady(sort); });
    connect(m_rows.get(), &RowStore::rowChanged, this, &Recordset::onStoreRowChanged);
    connect(m_rows.get(), &RowStore::rowsChanged, this, &Recordset::onStoreRowsChanged);
    // Fills the view at once, so a clone made on a store that already has rows shows them without
    // waiting for a signal.
    m_view.rebuild(m_newRow);
}

Recordset::~Recordset()
{
    // The background sort refers to this object and its view, so it must have ended before they
    // are destroyed.
    m_sort->wait();
    // A new row that was never written leaves no trace for the clones.
    if (m_newRow >= 0 && m_rows)
        m_rows->markDeleted(m_newRow);
}

// Locked anew for each use. The pointer returned keeps the engine alive while the caller works
// with it.
std::shared_ptr<DbEngine> Recordset::engine() const
{
    auto engine = m_engine.lock();
    if (!engine || !engine->isOpen())
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("与数据库的连接已经关闭。"));
    return engine;
}

void Recordset::requireOpen() const
{
    if (!m_open)
        throw DbError(DbError::Kind::Other, QStringLiteral("记录集已经关闭。"));
}

// A second call does nothing. Loading and sorting are ended before the view they work on is
// cleared. Pending values are discarded, not written.
void Recordset::Close()
{
    if (!m_open)
        return;
    stopLoading();
    m_sort->drop();
    m_sort->wait();
    if (m_newRow >= 0) {
        m_rows->markDeleted(m_newRow);
        // Reset so that the destructor does not mark the same row deleted again.
        m_newRow = -1;
    }
    m_pending.clear();
    m_open = false;
    m_view.clear();
    m_position = 0;
    emit layoutReset();
}

// ---- loading in slices ---------------------------------------------------------------------

int Recordset::AvailableCount() const
{
    if (!m_open)
        return 0;
    // Counts the rows read so far, without loading the rest as RecordCount does.
    syncWithStore();
    return m_view.size();
}

bool Recordset::IsLoading() const
{
    return m_loader && m_loader->isActive();
}

void Recordset::startLoading(std::unique_ptr<SliceLoader> loader)
{
    m_loader = std::move(loader);
    m_loader->showIn(m_view, [this] { syncWithStore(); });
    connect(m_loader.get(), &SliceLoader::rowsAboutToBeAppended, this, &Recordset::rowsAboutToBeAppended);
    connect(m_loader.get(), &SliceLoader::rowsAppended, this, &Recordset::rowsAppended);
    connect(m_loader.get(), &SliceLoader::loadProgress, this, &Recordset::loadProgress);
    // Changes noticed while the rows were read are read now.
    connect(m_loader.get(), &SliceLoader::loadFinished, this, [this] { m_followed->onLoadFinished(); });
    // Connected after the slot above on purpose: Qt calls slots in the order of connection, so the
    // followed rows hear of the end before the listeners of this record set.
    connect(m_loader.get(), &SliceLoader::loadFinished, this, &Recordset::loadFinished);
    connect(m_loader.get(), &SliceLoader::loadFailed, this, &Recordset::loadFailed);
}

bool Recordset::LoadMore(int maxRows)
{
    return IsLoading() && m_loader->readSlice(maxRows, -1);
}

void Recordset::FinishLoading()
{
    // One call need not bring everything, so slices are asked for until LoadMore returns false.
    while (LoadMore(std::numeric_limits<int>::max())) { }
}

// Lets const readers such as RecordCount complete the load, which adds rows to the view although
// the call looks like a plain read.
void Recordset::ensureLoaded() const
{
    if (IsLoading())
        const_cast<Recordset *>(this)->FinishLoading();
}

// Loads the rest only when the position lies outside the rows read: with 100 rows in the view, 99
// costs nothing and 100 reads everything.
void Recordset::ensureLoadedBeyond(int position) const
{
    if (IsLoading() && position >= m_view.size())
        ensureLoaded();
}

void Recordset::LoadRestInBackground()
{
    if (IsLoading())
        m_loader->startInBackground();
}

void Recordset::stopLoading()
{
    if (m_loader)
        m_loader->stop();
}

// ---- view ----------------------------------------------------------------------------------

void Recordset::syncWithStore() const
{
    if (!m_open || !m_view.outOfDate())
        return;
    // The current row is remembered by its store row, because rebuilding the view can give each
    // row another position.
    const int size = m_view.size();
    const int current = (m_position >= 0 && m_position < size) ? m_view.rowAt(m_position) : -1;
    const bool atEnd = m_position >= size;
    m_view.rebuild(m_newRow);
    const int found = current >= 0 ? m_view.positionOf(current) : -1;
    // If row 5 of the view is current and a row before it vanishes, the position becomes 4. If the
    // current row itself vanishes, the number stays and so names the row that followed, or the
    // end. A cursor at the end stays there even when rows were added, and -1 stays -1.
    if (found >= 0)
        m_position = found;
    else
        m_position = atEnd ? m_view.size() : std::min(m_position, m_view.size());
}

void Recordset::onStoreRowChanged(int row)
{
    syncWithStore();
    const int position = m_view.positionOf(row);
    // A row the filter hides has no position, so nobody is told.
    if (position >= 0)
        emit rowChanged(position);
}

void Recordset::onStoreRowsChanged()
{
    syncWithStore();
    emit layoutReset();
    emit currentChanged(m_position);
}

int Recordset::RecordCount() const
{
    if (!m_open)
        return 0;
    ensureLoaded();
    syncWithStore();
    return m_view.size();
}

// Being past the rows read so far is not yet the end: the rest is loaded before the comparison. In
// an empty view Eof and Bof are both true.
bool Recordset::Eof() const
{
    syncWithStore();
    if (m_open)
        ensureLoadedBeyond(m_position);
    return !m_open || m_view.empty() || m_position >= m_view.size();
}

bool Recordset::Bof() const
{
    syncWithStore();
    return !m_open || m_view.empty() || m_position < 0;
}

// While m_onDeleted is set, the position still holds a number but no row counts as current;
// setPosition clears it.
bool Recordset::onShownRow() const
{
    return !m_onDeleted && m_position >= 0 && m_position < m_view.size();
}

bool Recordset::HasCurrentRecord() const
{
    syncWithStore();
    return m_open && onShownRow();
}

// Returns a row number of the store, not a position in the view. Throws when the cursor stands on
// no row.
int Recordset::currentRow() const
{
    requireOpen();
    syncWithStore();
    if (!onShownRow())
        noCurrentRecord();
    return m_view.rowAt(m_position);
}

// ---- fields --------------------------------------------------------------------------------

int Recordset::FieldCount() const
{
    return m_rows->columnCount();
}

QStringList Recordset::FieldNames() const
{
    QStringList names;
    for (const RowStore::Column &c : m_rows->columns())
        names << c.name;
    return names;
}

// Positions count from 0, while the message counts from 1.
QString Recordset::FieldName(int position) const
{
    if (position < 0 || position >= FieldCount())
        throw DbError(DbError::Kind::BadQuery, QStringLiteral("没有第 %1 个字段。").arg(position + 1));
    return m_rows->columns()[position].name;
}

int Recordset::FieldIndex(const QString &name) const
{
    return m_rows->columnIndex(name.trimmed());
}

int Recordset::columnOrThrow(const QString &name) const
{
    const int column = FieldIndex(name);
    if (column < 0)
        throw DbError(DbError::Kind::BadQuery, QStringLiteral("没有名为“%1”的字段。").arg(name));
    return column;
}

QVariant Recordset::Fields(const QString &name) const
{
    return Fields(columnOrThrow(name));
}

QVariant Recordset::Fields(int position) const
{
    // Called for its range check alone, which throws for an unknown column.
    FieldName(position);
    const int row = currentRow();
    const auto pending = m_pending.constFind(position);
    // A value being edited hides the stored one until it is written or dropped.
    if (pending != m_pending.constEnd())
        return *pending;
    return m_rows->value(row, position);
}

// Meant for reading any row without moving: out of range gives an invalid value instead of an
// error, and nothing more is loaded.
QVariant Recordset::ValueAt(int position, int column) const
{
    syncWithStore();
    if (position < 0 || position >= m_view.size() || column < 0 || column >= FieldCount())
        return QVariant();
    // Pending values belong to the current row, so other rows read from the store.
    if (position == m_position && !m_onDeleted) {
        const auto pending = m_pending.constFind(column);
        if (pending != m_pending.constEnd())
            return *pending;
    }
    return m_rows->value(m_view.rowAt(position), column);
}

int Recordset::StoredRowAt(int position) const
{
    syncWithStore();
    if (position < 0 || position >= m_view.size())
        return -1;
    // With edits pending the store alone does not give what the row shows, so no store row is
    // offered; use ValueAt or DisplayTextAt there.
    if (position == m_position && !m_onDeleted && !m_pending.isEmpty())
        return -1;
    return m_view.rowAt(position);
}

QString Recordset::DisplayTextAt(int position, int column) const
{
    syncWithStore();
    if (position < 0 || position >= m_view.size() || column < 0 || column >= FieldCount())
        return QString();
    // Pending values are not in the store, so its displayText cannot format them; dates are given
    // their form here.
    if (position == m_position && !m_onDeleted && m_pending.contains(column)) {
        const QVariant v = m_pending.value(column);
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        return v.toString();
    }
    return m_rows->displayText(m_view.rowAt(position), column);
}

// ---- moving --------------------------------------------------------------------------------

void Recordset::commitBeforeMove()
{
    // As with the usual record sets, moving away from an edited row writes it first.
    if (EditPending() && onShownRow())
        Update();
}

// Accepts any number and limits it to -1 up to the view's size. Emits currentChanged even when the
// position stays the same.
void Recordset::setPosition(int position)
{
    m_position = std::clamp(position, -1, m_view.size());
    m_onDeleted = false;
    emit currentChanged(m_position);
}

void Recordset::MoveFirst()
{
    requireOpen();
    commitBeforeMove();
    // Repeated after the write, which may have changed the rows the view shows.
    syncWithStore();
    setPosition(0);
}

void Recordset::MoveLast()
{
    ensureLoaded();
    requireOpen();
    commitBeforeMove();
    syncWithStore();
    // An empty view gets position 0, which is also its end.
    setPosition(m_view.empty() ? 0 : m_view.size() - 1);
}

void Recordset::MoveNext()
{
    // Done before the step, so that reaching the last row read so far does not look like the end
    // of the result.
    ensureLoadedBeyond(m_position + 1);
    requireOpen();
    commitBeforeMove();
    syncWithStore();
    // After a deletion the following row has already moved into this position: with row 3 deleted,
    // the former row 4 is now 3. Stepping on would skip it.
    if (m_onDeleted) {
        setPosition(m_position);
        return;
    }
    setPosition(std::min(m_position + 1, m_view.size()));
}

void Recordset::MovePrevious()
{
    requireOpen();
    commitBeforeMove();
    syncWithStore();
    setPosition(std::max(m_position - 1, -1));
}

void Recordset::Move(int position)
{
    ensureLoadedBeyond(position);
    requireOpen();
    syncWithStore();
    // Moving to the row already current returns before the commit, so its edit stays pending.
    if (position == m_position && !m_onDeleted)
        return;
    commitBeforeMove();
    setPosition(position);
}

// The position counted from 1. It names a place and not a row, so sorting or filtering can make it
// point to another row.
int Recordset::Bookmark() const
{
    currentRow();
    return m_position + 1;
}

void Recordset::SetBookmark(int bookmark)
{
    ensureLoadedBeyond(bookmark - 1);
    requireOpen();
    syncWithStore();
    if (bookmark < 1 || bookmark > m_view.size())
        throw DbError(DbError::Kind::BadQuery, QStringLiteral("书签 %1 不对应任何记录。").arg(bookmark));
    Move(bookmark - 1);
}

// ---- find, filter, sort, clone -------------------------------------------------------------

void Recordset::Find(const QString &criterion, int skip, int direction, std::optional<int> startBookmark)
{
    ensureLoaded();
    requireOpen();
    syncWithStore();
    // Parsed before the pending edit is written, so a bad criterion throws without having saved
    // anything.
    const Criterion parsed = Criterion::parse(criterion, *m_rows);
    const int step = direction < 0 ? -1 : 1;
    if (!startBookmark)
        currentRow();
    // Bookmark 3 with skip 1 going forward starts at index 2 and passes 3 to the search; skip 0
    // passes the starting row itself. Without a bookmark a current row is required.
    const int start = startBookmark ? *startBookmark - 1 : m_position;
    commitBeforeMove();
    syncWithStore();
    const int found = m_view.find(parsed, start + skip * step, step);
    // A search without a match leaves the cursor past the end it was heading for: Eof going
    // forward, Bof going backward.
    setPosition(found >= 0 ? found : (step > 0 ? m_view.size() : -1));
}

void Recordset::SetSort(const QString &sort)
{
    m_sort->drop();
    applySort(sort);
}

bool Recordset::IsSorting() const
{
    return m_sort->sorting();
}

// Small sorts are done at once, and sortFinished is emitted before this returns, so listeners must
// be connected beforehand. Larger ones prepare the missing ranks on a thread, and
// applySortWhenReady finishes them later.
void Recordset::SortInBackground(const QString &sort)
{
    ensureLoaded();
    requireOpen();
    const std::vector<int> missing = m_sort->missingRanks(sort, *m_rows);
    if (!m_sort->worthThread(missing, *m_rows)) {
        m_sort->wait();  // one sort under way at a time
        SetSort(sort);
        emit sortFinished();
        return;
    }
    m_sort->start(m_rows, missing, sort);
}

void Recordset::applySortWhenReady(const QString &sort)
{
    // Closed while the sort was running: there is nothing to order, and sortFinished is not
    // emitted.
    if (!m_open)
        return;
    try {
        applySort(sort);
    } catch (const DbError &) {
        // The rows changed meanwhile so that the sort no longer reads (not for a column of
        // the same result); the order stays as it was.
    }
    emit sortFinished();
}

// Keeps the same row current under the new order, by looking up its store row again. If there was
// none, the cursor goes to the first row.
void Recordset::applySort(const QString &sort)
{
    ensureLoaded();
    requireOpen();
    commitBeforeMove();
    const int current = (m_position >= 0 && m_position < m_view.size()) ? m_view.rowAt(m_position) : -1;
    m_view.setSort(sort, m_newRow);  // a bad sort leaves the view as it was
    m_position = std::max(0, m_view.positionOf(current));
    emit layoutReset();
    emit currentChanged(m_position);
}

// Unlike a sort, a filter does not keep the current row: the cursor goes to the first row that
// passes.
void Recordset::SetFilter(const QString &filter)
{
    ensureLoaded();
    requireOpen();
    commitBeforeMove();
    m_view.setFilter(filter, m_newRow);  // a bad filter leaves the view as it was
    m_position = 0;
    m_onDeleted = false;
    emit layoutReset();
    emit currentChanged(m_position);
}

RecordsetPtr Recordset::Clone()
{
    // The clone gets the store but no loader, so the rows must all be there before it is made.
    ensureLoaded();
    requireOpen();
    // Rows are shared, so a write through one is seen by the other. Position, view and pending
    // edit are the clone's own, and the sort and filter are not carried over.
    auto clone = std::make_shared<Recordset>(m_engine, m_rows, QPrivateSignal());
    clone->m_readOnly = m_readOnly;
    clone->m_writeCheck = m_writeCheck;
    clone->m_afterWrite = m_afterWrite;
    clone->m_alwaysCompared = m_alwaysCompared;
    return clone;
}

// ---- following the database ----------------------------------------------------------------

void Recordset::setSource(const QString &engineSql, const QVariantList &parameters)
{
    m_followed->setSource(engineSql, parameters);
}

void Recordset::ApplyChanges(const DatabaseChanges &changes)
{
    m_followed->apply(changes);
}

void Recordset::SetFollowing(bool on)
{
    // Changes may have passed unnoticed while following was off, so turning it back on reports
    // everything as changed. Turning it on when it already is on reads nothing again.
    const bool resumed = on && !m_followed->following();
    m_followed->setFollowing(on);
    if (!resumed)
        return;
    DatabaseChanges everything;
    everything.everything = true;
    m_followed->apply(everything);
}

bool Recordset::IsFollowing() const
{
    return m_followed->following();
}

void Recordset::HoldCurrentRow(bool hold)
{
    m_followed->holdCurrentRow(hold);
}
