#pragma once

#include "engines/RowStore.h"
#include "records/ChangeFeed.h"
#include "records/History.h"
#include "records/RowView.h"
#include "records/RowWrite.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BackgroundSort;
class DbEngine;
class FollowedRows;
class Recordset;
class SliceLoader;
using RecordsetPtr = std::shared_ptr<Recordset>;

// Cursor and lock types callers pass to OpenRecordset; the record set is always a client-held
// copy with free movement and optimistic locking.
enum CursorTypeEnum { adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3 };
enum LockTypeEnum { adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3 };

// The whole result of one query, held on the client, with a current row, find, filter,
// sort, bookmarks and row-by-row writes to the query's base table.
//
// Positions: rows are numbered 0 .. RecordCount()-1 in the order shown (after filter and
// sort). Bookmark() is the current position + 1, so consecutive rows have consecutive
// bookmarks. Reading or writing a field with no current row throws
// DbError(NoCurrentRecord).
//
// A record set may be opened with only its first rows read (clsCurrentDb::
// OpenRecordsetInSlices); the rest follows in slices (LoadMore, or LoadRestInBackground from
// the event loop). Grids show the rows read so far (AvailableCount, ValueAt); everything that
// needs the whole result -- RecordCount, Find, SetFilter, SetSort, MoveLast, moving beyond the
// rows read, writing, Clone -- first reads the rest. Close stops the reading.
//
// Writes go through at once: Update() writes the pending values of the current row (an
// UPDATE for an existing row, an INSERT after AddNew), Delete() deletes the current row.
// An update sets only the columns whose pending value differs from the value read, and
// checks only those: a row whose other columns were changed elsewhere meanwhile is written,
// while a row where one of them was changed (or a deleted row) is reported as a conflict
// (DbError(Conflict)) and left alone; the pending values stay, and Conflicts() tells which
// columns now hold what. A delete checks every column. The message of a conflict says
// whether the change came from this program (another of its windows) or from elsewhere.
class Recordset : public QObject
{
    Q_OBJECT
public:
    // Use clsCurrentDb::OpenRecordset to get one.
    Recordset(std::weak_ptr<DbEngine> engine, std::shared_ptr<RowStore> rows, QPrivateSignal);
    ~Recordset() override;

    // -- state
    bool isOpen() const { return m_open; }
    int State() const { return m_open ? 1 : 0; }
    void Close();

    // -- fields
    int FieldCount() const;
    QStringList FieldNames() const;
    QString FieldName(int position) const;
    // Position of a column by name, ignoring letter case; -1 when there is none.
    int FieldIndex(const QString &name) const;
    // Value of a column of the current row (pending value when one was set); null for an
    // empty column. Throws for an unknown column or when there is no current row.
    QVariant Fields(const QString &name) const;
    QVariant Fields(int position) const;
    // Value of any shown row, for grids.
    QVariant ValueAt(int position, int column) const;
    QString DisplayTextAt(int position, int column) const;

    // -- writing
    void Collect(const QString &name, const QVariant &value);
    void Collect(int position, const QVariant &value);
    void AddNew();
    void Update();
    // The same as the review step `step`: its record in the history names it.
    void Update(const History::Step &step);
    void CancelUpdate();
    void Delete();
    // Whether the current row has values waiting for Update, or is a new row not yet written.
    bool EditPending() const;
    bool IsNewRow() const;
    // Reads the current row again from the database (after a conflict), keeping pending values.
    void Resync();
    // A rule of the data that reading alone cannot keep (another workstation may write at the
    // same moment): it runs inside the transaction of every Update of an existing row and
    // every Delete, before the row is written, with the record set on that row (Fields
    // gives the pending values), and refuses the write by throwing DbError.
    using WriteCheck = std::function<void(Recordset &recordset, bool deleting)>;
    void SetWriteCheck(WriteCheck check) { m_writeCheck = std::move(check); }
    // Columns every update compares with their values as read even when it leaves them as
    // they are: the update is refused as a conflict when another workstation changed one.
    void SetAlwaysCompared(const QStringList &names) { m_alwaysCompared = names; }
    // What goes with a row's write in the same transaction: runs after the row was inserted,
    // updated or deleted and before the commit, with the record set on that row (Fields
    // gives the values written; for a deletion, the values it had). Throwing DbError undoes
    // the write.
    enum class WriteKind { Inserted, Updated, Deleted };
    using AfterWrite = std::function<void(Recordset &recordset, WriteKind kind)>;
    void SetAfterWrite(AfterWrite hook) { m_afterWrite = std::move(hook); }

    // A column of the last refused update that was changed elsewhere meanwhile.
    using FieldConflict = ::FieldConflict;
    // The columns of the last update refused as a conflict; empty when the row was deleted.
    QList<FieldConflict> Conflicts() const { return m_conflict.columns; }
    // Whether every column of the last conflict holds what this program itself wrote there
    // last (another window of this program changed it, not another workstation).
    bool ConflictFromThisProgram() const { return m_conflict.fromThisProgram; }
    // After a conflict: reads the row again and drops the pending values of the conflicting
    // columns, so that the stored values stand and the rest of the pending values can be written.
    void TakeStoredValues();

    // -- moving
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    // Moves to a shown position; out of range gives EOF (beyond the end) or BOF (before).
    void Move(int position);
    // True after the last row / before the first row; both true when no row is shown.
    bool Eof() const;
    bool Bof() const;
    // Whether there is a current row to read and write: not before the first or after the
    // last row, and not the row just deleted.
    bool HasCurrentRecord() const;
    int AbsolutePosition() const { return m_position; }
    // Every row of the result (reads the rest first while loading).
    int RecordCount() const;

    // -- loading in slices
    bool IsLoading() const;
    // Rows read and shown so far; RecordCount() once the load is done.
    int AvailableCount() const;
    // Reads up to `maxRows` more rows; returns whether rows remain. Throws DbError (the rows
    // read stay, the load ends).
    bool LoadMore(int maxRows);
    // Reads every remaining row.
    void FinishLoading();
    // Reads the rest from the event loop, a slice at a time, so that windows stay responsive.
    // Reports with loadProgress, then loadFinished or loadFailed.
    void LoadRestInBackground();

    int Bookmark() const;
    void SetBookmark(int bookmark);

    // Searches for the first row matching "column like '%text%'" or "column = 'value'",
    // after skipping `skip` rows, forward (1) or backward (-1), from the row named by
    // `startBookmark` (none: the current row; a bookmark naming no row finds nothing). With no match the record set stands after the
    // last row (forward) or before the first (backward). Throws DbError(BadQuery) for a
    // criterion of another form or an unknown column, DbError(NoCurrentRecord) when there is
    // no current row to start from.
    void Find(const QString &criterion, int skip = 0, int direction = 1,
              std::optional<int> startBookmark = std::nullopt);

    // "[column] ASC" or "[column] DESC" (several separated by ","); empty: query order.
    void SetSort(const QString &sort);
    QString Sort() const { return m_view.sort(); }
    // The same as SetSort, with the windows answering meanwhile: for a result of many rows
    // whose sort ranks for these columns are not kept yet, the ranks are made on other
    // threads and the order is applied from the event loop when they are ready; until then
    // the rows are shown as they were. Then, or at once when nothing was to be made, it
    // reports sortFinished. The current row stays current. A SetSort meanwhile stands
    // instead. Throws DbError(BadQuery) for a bad sort, as SetSort.
    void SortInBackground(const QString &sort);
    bool IsSorting() const;
    // "column = 'value'" or "column like '%text%'"; empty: every row. The first row shown
    // becomes current.
    void SetFilter(const QString &filter);
    QString Filter() const { return m_view.filter(); }

    // A second record set over the same rows, without filter or sort, on its first row.
    RecordsetPtr Clone();

    const RowStore &Rows() const { return *m_rows; }
    // The row of Rows() shown at `position`, -1 when none is; -1 too for the current row while
    // it has values waiting for Update (ValueAt gives those).
    int StoredRowAt(int position) const;

    // -- following the database
    // Brings the rows up to date with `changes` (clsCurrentDb::FollowChanges): each changed
    // row of the base table is read again by key through the record set's own query, so a row
    // that no longer belongs to it goes and a new one that does is added at the end; where the
    // rows cannot be told by key, or the changes cannot be named, the query runs again. The
    // current row stays current (the next one when it went), the filter and the sort stay; a
    // row with pending values, and the held row, are left as read, so that a change made
    // elsewhere to them is met as a conflict on writing. While loading, the changes wait for
    // the end of the load. Throws DbError.
    void ApplyChanges(const DatabaseChanges &changes);
    // Whether the record set follows the database (on by default). Turned on again, it shows
    // at once what changed while it stood still (it reads its rows again; DbError when that
    // read fails, the record set following all the same).
    void SetFollowing(bool on);
    bool IsFollowing() const;
    // While held, the current row is not replaced by ApplyChanges (a window edits it in its
    // own fields); released, it is read again if it changed meanwhile.
    void HoldCurrentRow(bool hold);

signals:
    // Rows read by the load are added at the end, positions `first` to `last`.
    void rowsAboutToBeAppended(int first, int last);
    void rowsAppended(int first, int last);
    void loadProgress(int available);
    void loadFinished();
    void loadFailed(const QString &message);
    void sortFinished();

    void currentChanged(int position);
    // Rows were added, removed, filtered or sorted: positions changed.
    void layoutReset();
    void rowChanged(int position);
    // ApplyChanges added or removed rows: positions changed, the current row is kept.
    void rowsRefreshed();
    // ApplyChanges changed, added or removed rows (after rowChanged or rowsRefreshed).
    void changesApplied();

private:
    void requireOpen() const;
    // Reads the rest of a loading result (from const members: loading is not a change).
    void ensureLoaded() const;
    void ensureLoadedBeyond(int position) const;
    // Reads the rest with `loader` (clsCurrentDb::OpenRecordsetInSlices).
    void startLoading(std::unique_ptr<SliceLoader> loader);
    void stopLoading();
    void applySort(const QString &sort);
    // Applies the order of SortInBackground once its ranks are made.
    void applySortWhenReady(const QString &sort);
    // Whether the position is on a shown row that was not just deleted.
    bool onShownRow() const;
    int currentRow() const;  // store row of the current position; throws without one
    int columnOrThrow(const QString &name) const;
    void syncWithStore() const;
    void onStoreRowChanged(int row);
    void onStoreRowsChanged();
    void setPosition(int position);
    void commitBeforeMove();
    // Store row `row` (-1: none) in the base table; throws DbError(NotUpdatable) when the
    // record set cannot be written.
    TableRow writableRow(int row) const;
    void checkWritable() const;
    // Reads the current row again from its table; returns its store row, -1 for a new row.
    int rereadCurrentRow();
    RowWrite::Hooks writeHooks(WriteKind kind);
    // Writes the pending values of the current row (Update).
    void write(const std::optional<History::Step> &step);
    QVector<int> alwaysComparedColumns() const;

    std::shared_ptr<DbEngine> engine() const;
    std::weak_ptr<DbEngine> m_engine;
    std::shared_ptr<RowStore> m_rows;
    bool m_open = true;
    mutable RowView m_view;  // store rows in the order shown
    mutable int m_position = 0;  // -1 BOF, size() EOF
    bool m_onDeleted = false;  // the current row was just deleted
    QHash<int, QVariant> m_pending;  // column -> value waiting for Update
    int m_newRow = -1;  // store row added by AddNew and not yet written
    int m_rowBeforeAdd = -1;  // store row that was current before AddNew
    bool m_readOnly = false;
    WriteCheck m_writeCheck;
    AfterWrite m_afterWrite;
    QStringList m_alwaysCompared;
    WriteConflict m_conflict;
    std::unique_ptr<SliceLoader> m_loader;  // the rest of the result while loading

    // The query as the engine runs it, and its values, for following the database.
    void setSource(const QString &engineSql, const QVariantList &parameters);
    std::unique_ptr<FollowedRows> m_followed;
    std::unique_ptr<BackgroundSort> m_sort;  // after m_view, which keeps its ranks
    friend class clsCurrentDb;
};
