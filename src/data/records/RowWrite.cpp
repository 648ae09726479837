/*
 * Carries one insert, update or deletion through a transaction and keeps the row held in memory in
 * step with the table. The free functions tie a result row to its table and key, and sort out
 * which pending values are real changes. RowWrite::run then drives the private steps in a fixed
 * order, each leaving in the members what a later one needs: the new key, the old values, the row
 * read back. When the statement matches no row, the row is read afresh to explain why, and the
 * error leaves through run, which puts an updated row back in order.
 */
#include "records/RowWrite.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "engines/RowStore.h"
#include "engines/SqlWriter.h"
#include "schema/Schema.h"

#include <QDate>

#include <algorithm>

namespace {

// For display only: null and empty text look alike here, while sameValue keeps them apart.
bool isEmptyValue(const QVariant &v)
{
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

// Whether a value to be written is the value read: null only null, a date the same day,
// numbers the same number; texts compare exactly (letter case counts, an empty text is not
// null).
bool sameValue(const QVariant &a, const QVariant &b)
{
    // Nulls are settled first because the conversions below turn a null into a default, which
    // would make it equal to 0, false or an empty text.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    // One date is enough to compare as dates, so the ISO text "2024-03-05" equals that day. A text
    // that is no date converts to an invalid date, which differs from every valid one.
    if (a.typeId() == QMetaType::QDate || b.typeId() == QMetaType::QDate)
        return a.toDate() == b.toDate();
    // With a Bool on one side the other is converted too, so a stored -1 equals true.
    if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool)
        return a.toBool() == b.toBool();
    // Integer 3 and real 3.0 are the same number here, though their texts could differ.
    if ((holdsWholeNumber(a) || holdsRealNumber(a)) && (holdsWholeNumber(b) || holdsRealNumber(b)))
        return a.toDouble() == b.toDouble();
    return a.toString() == b.toString();
}

QString shownValue(const QVariant &v)
{
    if (isEmptyValue(v))
        return QStringLiteral("(空)");
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return v.toString();
}

// The table columns of a result, each once: their names and, for every result column, its
// place among them (-1 for a computed column).
struct TableColumns {
    QStringList names;
    QVector<int> placeOf;
};

TableColumns tableColumns(const RowStore &rows)
{
    TableColumns columns;
    for (const RowStore::Column &column : rows.columns()) {
        // The place is taken before the name is appended, so it is the index the name is about to
        // get. Result columns Id, a computed one, Name give names {Id, Name} and places {0, -1,
        // 1}.
        columns.placeOf << (column.table.isEmpty() ? -1 : int(columns.names.size()));
        if (!column.table.isEmpty())
            columns.names << column.origin;
    }
    return columns;
}

// The one table every table column of `rows` comes from; empty when they come from several
// tables or none.
QString baseTableOf(const RowStore &rows)
{
    QString table;
    for (const RowStore::Column &c : rows.columns()) {
        if (c.table.isEmpty())
            continue;
        if (table.isEmpty())
            table = c.table;
        else if (c.table.compare(table, Qt::CaseInsensitive) != 0)
            return QString();  // columns of several tables
    }
    return table;
}

bool showsTableColumn(const RowStore &rows, const QString &column)
{
    for (const RowStore::Column &c : rows.columns())
        if (!c.table.isEmpty() && c.origin.compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

}  // namespace

TableRow LocateRow(const std::function<DbEngine &()> &engine, RowStore &rows, int row, bool stored)
{
    const QString table = baseTableOf(rows);
    if (table.isEmpty())
        throw DbError(DbError::Kind::NotUpdatable, QStringLiteral("这个查询的结果不对应一张表,不能修改。"));
    DbEngine &db = engine();
    // A table without a key column becomes an empty name and is refused below, together with a
    // result that doesn't show the key.
    const QString key = db.keyColumn(table).value_or(QString());
    if (key.isEmpty() || !showsTableColumn(rows, key))
        throw DbError(DbError::Kind::NotUpdatable,
                      QStringLiteral("这个查询的结果中没有表“%1”的关键字段,不能修改。").arg(table));
    // The TableRow refers to the engine and the store, so both must outlive it.
    return {db, rows, table, key, row, stored ? KeyOfRow(rows, row, key) : 0};
}

void RefuseComputedColumns(const RowStore &rows, const QHash<int, QVariant> &pending)
{
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
        const RowStore::Column &column = rows.columns()[it.key()];
        if (column.table.isEmpty())
            throw DbError(DbError::Kind::NotUpdatable,
                          QStringLiteral("字段“%1”是计算出来的,不能修改。").arg(column.name));
    }
}

// The store is touched only by the final replaceRow, so a query that throws leaves the row as it
// was.
void ReadRowBack(const TableRow &target)
{
    const TableColumns columns = tableColumns(target.rows);
    RowStore fresh;
    target.engine.query(target.engine.sql().selectRow(target.table, target.keyColumn, columns.names), {target.key},
                        fresh);
    if (fresh.rowCount() != 1)
        return;
    RowStore::RowBuilder builder;
    builder.reset(target.rows.columnCount());
    for (int c = 0; c < target.rows.columnCount(); ++c) {
        const int at = columns.placeOf[c];
        // The builder takes one value per store column, in order. `fresh` has only the table
        // columns, in the order of `names`, hence the lookup through placeOf; a computed column is
        // copied from the old row.
        builder.addVariant(at >= 0 ? fresh.exactValue(0, at) : target.rows.exactValue(target.row, c));
    }
    target.rows.replaceRow(target.row, builder);
}

// Matches the column name without looking at which table it belongs to, so it relies on the single
// table LocateRow has established. Gives 0 when no column shows the key.
qint64 KeyOfRow(const RowStore &rows, int row, const QString &keyColumn)
{
    for (int c = 0; c < rows.columnCount(); ++c) {
        const RowStore::Column &column = rows.columns()[c];
        if (!column.table.isEmpty() && column.origin.compare(keyColumn, Qt::CaseInsensitive) == 0)
            return rows.storedValue(row, c).toLongLong();
    }
    return 0;
}

QVector<int> ChangedColumns(const RowStore &rows, int row, const QHash<int, QVariant> &pending)
{
    QVector<int> changed;
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it)
        if (!sameValue(it.value(), rows.value(row, it.key())))
            changed << it.key();
    // QHash iterates in no defined order; sorting gives the column order callers are promised.
    std::sort(changed.begin(), changed.end());
    return changed;
}

// The target is copied, so the key of an insert reaches the caller through run's return value, not
// through its own TableRow. `conflict` is held by reference and must outlive this object.
RowWrite::RowWrite(Kind kind, const TableRow &target, Hooks hooks, WriteConflict &conflict)
    : m_kind(kind), m_target(target), m_hooks(std::move(hooks)), m_conflict(conflict)
{
}

qint64 RowWrite::run(const QVector<int> &columns, const QHash<int, QVariant> &pending,
                     const std::optional<History::Step> &step)
{
    m_columns = columns;
    m_pending = pending;
    m_conflict = {};
    try {
        // The transaction is local to this call, so it has already ended when the handler below
        // runs, and the row read there is the one without this write.
        runInTransaction(step);
    } catch (const DbError &) {
        // The change was undone with its record: an updated row shows the file's values again.
        if (m_readBack && m_kind == Kind::Update) {
            // Needed only after a read back, since until then an update hasn't altered the store
            // row. A second failure is swallowed here so that the rethrow below still passes on
            // the first.
            try {
                ReadRowBack(m_target);
            } catch (const DbError &) {
                // The failure above is the one reported.
            }
        }
        throw;
    }
    // Noted only after the commit, so that a write that was undone is never taken for one of our
    // own.
    noteOwnWrite();
    return m_target.key;
}

void RowWrite::runInTransaction(const std::optional<History::Step> &step)
{
    DbTransaction transaction(m_target.engine);
    check();
    // Anything but one row means the key or a compared value no longer matched.
    if (runStatement() != 1)
        throwConflict();
    // The row is read back before the history is recorded, because an update's values after the
    // change are taken from the store row.
    readBack();
    keepStageDay(recordHistory(step));
    if (m_hooks.after)
        m_hooks.after();
    transaction.commit();
}

void RowWrite::check()
{
    if (m_kind != Kind::Insert && m_hooks.check)
        m_hooks.check();
    // The values must be fetched before the statement, as afterwards there is no row left to read
    // them from.
    if (m_kind == Kind::Delete && History::IsRecordedTable(m_target.table))
        m_deleted = History::ReadRow(m_target.engine, m_target.table, m_target.key);
}

// The written columns come first, then the extra ones not already among them: {2, 5} with {5, 7}
// gives {2, 5, 7}. The statement's names and its values both follow this order, so they stay
// paired.
QVector<int> RowWrite::comparedColumns() const
{
    QVector<int> compared = m_columns;
    for (int c : std::as_const(m_alsoCompared))
        if (!compared.contains(c))
            compared << c;
    return compared;
}

QStringList RowWrite::comparedNames() const
{
    QStringList names;
    for (int c : comparedColumns())
        names << origin(c);
    return names;
}

QString RowWrite::origin(int column) const
{
    return m_target.rows.columns()[column].origin;
}

// Gives the number of rows written, which runInTransaction expects to be 1.
qint64 RowWrite::runStatement()
{
    DbEngine &db = m_target.engine;
    const RowStore &rows = m_target.rows;
    QStringList names;
    QVariantList values;
    for (int c : std::as_const(m_columns)) {
        names << origin(c);
        values << m_pending.value(c);
    }
    switch (m_kind) {
    case Kind::Insert:
        // From here on the target carries the new key, which the read back and the history use.
        m_target.key = InsertReturningKey(db, m_target.table, names, values, m_target.keyColumn);
        return 1;
    case Kind::Update:
        // The old values are saved now because the read back overwrites them in the store.
        for (int c : std::as_const(m_columns))
            m_changes.push_back({origin(c), rows.storedValue(m_target.row, c), {}});
        // With nothing to write no statement is run, and the update counts as done.
        if (m_columns.isEmpty())
            return 1;
        // The columns written, and those asked for besides, are compared with their values as read.
        values << m_target.key;
        // The values run: new ones, key, values as read. Writing column 2 and also comparing
        // column 4 gives new 2, key, old 2, old 4.
        for (int c : comparedColumns())
            values << rows.exactValue(m_target.row, c);
        return db.execute(db.sql().updateRow(m_target.table, m_target.keyColumn, names, comparedNames()), values);
    case Kind::Delete: {
        // Every column is compared: what is deleted is what was shown.
        const TableColumns columns = tableColumns(rows);
        QVariantList compared{m_target.key};
        QStringList comparedNames;
        for (int c = 0; c < rows.columnCount(); ++c) {
            const int place = columns.placeOf[c];
            // Computed columns have nothing to compare, and a table column shown twice is compared
            // once, by its first appearance.
            if (place < 0 || comparedNames.contains(columns.names[place], Qt::CaseInsensitive))
                continue;
            comparedNames << columns.names[place];
            compared << rows.exactValue(m_target.row, c);
        }
        return db.execute(db.sql().deleteRow(m_target.table, m_target.keyColumn, comparedNames), compared);
    }
    }
    return 0;
}

void RowWrite::throwConflict()
{
    DbEngine &db = m_target.engine;
    const bool deleting = m_kind == Kind::Delete;
    const TableColumns columns = tableColumns(m_target.rows);
    RowStore fresh;
    db.query(db.sql().selectRow(m_target.table, m_target.keyColumn, columns.names), {m_target.key}, fresh);
    // With the row gone, m_conflict keeps the empty column list run gave it.
    if (fresh.rowCount() == 0) {
        const bool ours = db.ownWrites().deleted(m_target.table, m_target.key);
        const QString where =
            ours ? QStringLiteral("已在本程序的另一个窗口中被删除") : QStringLiteral("已被其他工作站删除");
        throw DbError(DbError::Kind::Conflict,
                      QStringLiteral("这条记录") + where
                          + (deleting ? QStringLiteral("。") : QStringLiteral(",您的修改没有保存。")));
    }
    // Must come before the read back below, which replaces the values as read that this compares.
    describeConflict(fresh, columns.placeOf);
    const QString who = m_conflict.fromThisProgram ? QStringLiteral("在您读出之后已在本程序的另一个窗口中被修改")
                                                   : QStringLiteral("已被其他工作站修改");
    QString message = QStringLiteral("这条记录") + who;
    QStringList names;
    for (const FieldConflict &conflict : std::as_const(m_conflict.columns))
        names << QStringLiteral("“%1”(库中现在是“%2”)").arg(conflict.name, shownValue(conflict.stored));
    if (!names.isEmpty())
        message += QStringLiteral(":") + names.join(QStringLiteral("、"));
    if (deleting) {
        // The row is shown as it is stored now, so that the user sees what would be deleted.
        ReadRowBack(m_target);
        m_target.rows.notifyRowChanged(m_target.row);
        message += QStringLiteral("。这条记录没有删除;现在显示的是库中的内容,如仍要删除,请再删除一次。");
    } else {
        message += QStringLiteral("。您的修改没有保存。");
    }
    throw DbError(DbError::Kind::Conflict, message);
}

void RowWrite::describeConflict(const RowStore &fresh, const QVector<int> &freshColumn)
{
    const RowStore &rows = m_target.rows;
    const int row = m_target.row;
    QVector<int> checked = comparedColumns();
    if (m_kind == Kind::Delete) {
        checked.clear();
        for (int c = 0; c < rows.columnCount(); ++c)
            checked << c;
    }
    bool allOurs = true;
    for (int c : std::as_const(checked)) {
        if (freshColumn[c] < 0)
            continue;
        const QVariant read = rows.value(row, c);
        const QVariant stored = fresh.value(0, freshColumn[c]);
        // Both tests must pass: sameValue takes two dates on one day as equal, and the stored
        // values can still reveal a difference.
        if (sameValue(read, stored) && rows.storedValue(row, c) == fresh.storedValue(0, freshColumn[c]))
            continue;
        // A column without a pending value would have kept what was read.
        const QVariant mine = m_pending.contains(c) ? m_pending.value(c) : read;
        m_conflict.columns.append({rows.columns()[c].name, read, mine, stored});
        const std::optional<QVariant> own =
            m_target.engine.ownWrites().written(m_target.table, m_target.key, origin(c));
        // A single differing column that doesn't hold our last write is enough to put the conflict
        // down to someone else.
        if (!own || !sameValue(*own, stored))
            allOurs = false;
    }
    // allOurs starts out true, so without any differing column it would prove nothing.
    m_conflict.fromThisProgram = allOurs && !m_conflict.columns.isEmpty();
}

void RowWrite::readBack()
{
    if (m_kind == Kind::Delete)
        return;
    ReadRowBack(m_target);
    m_readBack = true;
}

QVariant RowWrite::recordHistory(const std::optional<History::Step> &step)
{
    DbEngine &db = m_target.engine;
    switch (m_kind) {
    case Kind::Insert:
        return History::RecordInsert(db, m_target.table, m_target.key);
    case Kind::Update:
        // The values after are those the file holds now.
        for (size_t i = 0; i < m_changes.size(); ++i)
            m_changes[i].after = m_target.rows.storedValue(m_target.row, m_columns[qsizetype(i)]);
        return History::RecordUpdate(db, m_target.table, m_target.key, m_changes, step);
    case Kind::Delete:
        History::RecordDelete(db, m_target.table, m_target.key, m_deleted);
        break;
    }
    // The null result of a deletion makes keepStageDay do nothing.
    return {};
}

void RowWrite::keepStageDay(const QVariant &movedOn)
{
    // The record moved the company to another stage (a new company, a step of the review): the
    // company keeps its day, which the row read back shows too.
    if (movedOn.isNull() || m_target.table.compare(Schema::kCompanies, Qt::CaseInsensitive) != 0)
        return;
    DbEngine &db = m_target.engine;
    // Runs inside the same transaction, so the day is undone with the rest if a later step fails.
    // The row is found by its key alone.
    db.execute(db.sql().updateWhere(m_target.table, {QStringLiteral("StateSince")}, m_target.keyColumn),
               {movedOn, m_target.key});
    RowStore &rows = m_target.rows;
    for (int c = 0; c < rows.columnCount(); ++c) {
        const RowStore::Column &column = rows.columns()[c];
        if (column.table.compare(m_target.table, Qt::CaseInsensitive) != 0
            || column.origin.compare(QStringLiteral("StateSince"), Qt::CaseInsensitive) != 0)
            continue;
        RowStore::RowBuilder builder;
        builder.reset(rows.columnCount());
        // The row is rebuilt with just this column replaced, which saves reading it from the table
        // again.
        for (int k = 0; k < rows.columnCount(); ++k)
            builder.addVariant(k == c ? movedOn : rows.exactValue(m_target.row, k));
        rows.replaceRow(m_target.row, builder);
        return;
    }
}

void RowWrite::noteOwnWrite()
{
    DbEngine &db = m_target.engine;
    if (m_kind == Kind::Delete) {
        db.ownWrites().noteDelete(m_target.table, m_target.key);
        return;
    }
    // The values noted are those read back, not the pending ones, so describeConflict later
    // compares them with values in the form the database returns.
    for (int c : std::as_const(m_columns))
        db.ownWrites().noteWrite(m_target.table, m_target.key, origin(c), m_target.rows.value(m_target.row, c));
}
