#pragma once

#include "records/History.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <optional>

class DbEngine;
class RowStore;

// A column of a refused update that was changed elsewhere meanwhile.
struct FieldConflict {
    QString name;
    QVariant read;  // the value the record set had read
    QVariant mine;  // the value the update would have written
    QVariant stored;  // the value the database holds now
};

// What the last refused write found: the columns changed elsewhere (none when the row was
// deleted), and whether each holds what this program itself wrote there last.
struct WriteConflict {
    QList<FieldConflict> columns;
    bool fromThisProgram = false;
};

// One row of a result and where it lies in its base table.
struct TableRow {
    DbEngine &engine;
    RowStore &rows;
    QString table;
    QString keyColumn;
    int row = -1;  // in the store
    qint64 key = 0;  // in the table; 0 for a row not written yet
};

// Store row `row` of a result (-1: none) located in its base table, with its key when it is
// `stored` there already. Throws DbError(NotUpdatable) for a result that is not the rows of one
// table with that table's key column; asks `engine` for the key column only once there is a
// table.
TableRow LocateRow(const std::function<DbEngine &()> &engine, RowStore &rows, int row, bool stored);
// Throws DbError(NotUpdatable) when a pending value is for a computed column.
void RefuseComputedColumns(const RowStore &rows, const QHash<int, QVariant> &pending);
// Reads the row again from its table into the store (computed columns keep their values); a
// row no longer there is left as it was.
void ReadRowBack(const TableRow &row);
// The key of store row `row`, from the result column that shows `keyColumn`.
qint64 KeyOfRow(const RowStore &rows, int row, const QString &keyColumn);
// Positions of the pending values that differ from the values read, in column order: null
// equals only null, a date the same day, numbers the same number, texts exactly.
QVector<int> ChangedColumns(const RowStore &rows, int row, const QHash<int, QVariant> &pending);

// The write of one row, always the same sequence in one transaction: the check (a rule of the
// data; before a deletion also the values it removes), the statement, the conflict (no row
// written: who changed or deleted it), the read back (the row holds what the file holds), the
// history (and, for a company it may move to another stage, its StateSince), the commit. A failure anywhere undoes all of it and the row shows the file's
// values again; the pending values are the caller's to keep.
class RowWrite
{
public:
    enum class Kind { Insert, Update, Delete };
    // What runs inside the transaction: `check` before the statement of an update or a
    // deletion, `after` once the row is written, before the commit. Either refuses the write
    // by throwing DbError.
    struct Hooks {
        std::function<void()> check;
        std::function<void()> after;
    };

    // `conflict` is cleared, and filled when the write is refused as a conflict.
    RowWrite(Kind kind, const TableRow &target, Hooks hooks, WriteConflict &conflict);

    // Writes the `pending` values of store columns `columns` (an insert: every pending value;
    // an update: the changed ones, each compared with its value as read; a deletion: none,
    // every column compared), as the review step `step` when one is given. Returns the row's
    // key (the new key of an insert). Throws DbError (Conflict when no row was written).
    qint64 run(const QVector<int> &columns, const QHash<int, QVariant> &pending,
               const std::optional<History::Step> &step);
    // Store columns an update also compares with their values as read although it does not
    // write them (a row whose state is one fact in two columns is refused when either changed).
    void compareAlso(const QVector<int> &columns) { m_alsoCompared = columns; }

private:
    void runInTransaction(const std::optional<History::Step> &step);
    void check();
    qint64 runStatement();
    [[noreturn]] void throwConflict();
    void describeConflict(const RowStore &fresh, const QVector<int> &freshColumn);
    void readBack();
    // Gives the day of the record when it moved a company to another stage.
    QVariant recordHistory(const std::optional<History::Step> &step);
    void keepStageDay(const QVariant &movedOn);
    void noteOwnWrite();
    QString origin(int column) const;
    QVector<int> comparedColumns() const;
    QStringList comparedNames() const;

    Kind m_kind;
    TableRow m_target;
    Hooks m_hooks;
    WriteConflict &m_conflict;
    QVector<int> m_columns;
    QVector<int> m_alsoCompared;  // of an update, besides m_columns
    QHash<int, QVariant> m_pending;
    std::vector<History::Change> m_changes;  // of an update
    History::RowValues m_deleted;  // of a deletion
    bool m_readBack = false;
};
