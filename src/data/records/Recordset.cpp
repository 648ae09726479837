#include "records/Recordset.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "records/Criterion.h"
#include "records/RowWrite.h"
#include "records/SliceLoader.h"
#include "records/SortOrder.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

[[noreturn]] void noCurrentRecord()
{
    throw DbError(DbError::Kind::NoCurrentRecord, QStringLiteral("没有当前记录(已在第一条之前或最后一条之后)。"));
}

}  // namespace

Recordset::Recordset(std::weak_ptr<DbEngine> engine, std::shared_ptr<RowStore> rows, QPrivateSignal)
    : m_engine(std::move(engine)), m_rows(std::move(rows))
{
    connect(m_rows.get(), &RowStore::rowChanged, this, &Recordset::onStoreRowChanged);
    connect(m_rows.get(), &RowStore::rowsChanged, this, &Recordset::onStoreRowsChanged);
    rebuildView();
}

Recordset::~Recordset()
{
    // A new row that was never written leaves no trace for the clones.
    if (m_newRow >= 0 && m_rows)
        m_rows->markDeleted(m_newRow);
}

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

void Recordset::Close()
{
    if (!m_open)
        return;
    stopLoading();
    if (m_newRow >= 0) {
        m_rows->markDeleted(m_newRow);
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
    syncWithStore();
    return int(m_view.size());
}

bool Recordset::IsLoading() const
{
    return m_loader && m_loader->isActive();
}

void Recordset::startLoading(std::unique_ptr<SliceLoader> loader)
{
    m_loader = std::move(loader);
    connect(m_loader.get(), &SliceLoader::sliceDue, this, &Recordset::loadSliceInBackground);
}

bool Recordset::readSlice(int maxRows, qint64 maxMilliseconds)
{
    if (!IsLoading())
        return false;
    if (m_loader->isReading())
        return true;  // waiting for a lock let the event loop in while a slice was read
    syncWithStore();
    const int before = m_rows->rowCount();
    std::optional<DbError> failure;
    try {
        m_loader->read(maxRows, maxMilliseconds);
    } catch (const DbError &error) {
        failure = error;
    }
    showLoadedRows(before);
    const bool done = failure || m_loader->atEnd();
    if (done)
        stopLoading();
    if (failure)
        throw *failure;
    if (done)
        emit loadFinished();
    return !done;
}

void Recordset::showLoadedRows(int before)
{
    // The rows the load added are the view's newest rows: no filter or sort applies while
    // loading, so the view takes them as they come.
    const int added = m_rows->rowCount() - before;
    m_viewGeneration = m_rows->generation();
    m_viewStructure = m_rows->structureGeneration();
    if (added <= 0)
        return;
    const int first = int(m_view.size());
    emit rowsAboutToBeAppended(first, first + added - 1);
    for (int r = before; r < before + added; ++r)
        m_view.push_back(r);
    emit rowsAppended(first, first + added - 1);
}

bool Recordset::LoadMore(int maxRows)
{
    return readSlice(maxRows, -1);
}

void Recordset::FinishLoading()
{
    while (readSlice(std::numeric_limits<int>::max(), -1)) {
    }
}

void Recordset::ensureLoaded() const
{
    if (IsLoading())
        const_cast<Recordset *>(this)->FinishLoading();
}

void Recordset::ensureLoadedBeyond(int position) const
{
    if (IsLoading() && position >= int(m_view.size()))
        ensureLoaded();
}

void Recordset::LoadRestInBackground()
{
    if (IsLoading())
        m_loader->startInBackground();
}

void Recordset::loadSliceInBackground(qint64 milliseconds)
{
    try {
        if (readSlice(std::numeric_limits<int>::max(), milliseconds))
            emit loadProgress(AvailableCount());
    } catch (const DbError &error) {
        emit loadFailed(error.message());
    }
}

void Recordset::stopLoading()
{
    if (m_loader)
        m_loader->stop();
}

// ---- view ----------------------------------------------------------------------------------

void Recordset::rebuildView() const
{
    std::optional<Criterion> filter;
    if (!m_filter.isEmpty())
        filter = Criterion::parse(m_filter, *m_rows);
    std::optional<SortOrder> order;
    if (!m_sort.isEmpty())
        order = SortOrder::parse(m_sort, *m_rows);
    m_view.clear();
    for (int r = 0; r < m_rows->rowCount(); ++r) {
        if (filter && r + 16 < m_rows->rowCount())
            m_rows->prefetch(r + 16);
        if (m_rows->isDeleted(r) || (m_rows->isPendingNew(r) && r != m_newRow))
            continue;
        if (filter && r != m_newRow && !filter->matches(*m_rows, r))
            continue;
        m_view.push_back(r);
    }
    m_viewGeneration = m_rows->generation();
    m_viewStructure = m_rows->structureGeneration();
    if (order)
        order->apply(m_view, *m_rows);
}

void Recordset::syncWithStore() const
{
    if (!m_open)
        return;
    const bool structureChanged = m_viewStructure != m_rows->structureGeneration();
    const bool valuesChanged = m_viewGeneration != m_rows->generation();
    if (!structureChanged && !(valuesChanged && (!m_sort.isEmpty() || !m_filter.isEmpty()))) {
        m_viewGeneration = m_rows->generation();
        return;
    }
    const int size = int(m_view.size());
    const int current = (m_position >= 0 && m_position < size) ? m_view[size_t(m_position)] : -1;
    const bool atEnd = m_position >= size;
    rebuildView();
    if (current >= 0) {
        const auto it = std::find(m_view.begin(), m_view.end(), current);
        if (it != m_view.end()) {
            m_position = int(it - m_view.begin());
            return;
        }
    }
    if (atEnd)
        m_position = int(m_view.size());
    m_position = std::min(m_position, int(m_view.size()));
}

void Recordset::onStoreRowChanged(int row)
{
    syncWithStore();
    const auto it = std::find(m_view.begin(), m_view.end(), row);
    if (it != m_view.end())
        emit rowChanged(int(it - m_view.begin()));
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
    return int(m_view.size());
}

bool Recordset::Eof() const
{
    syncWithStore();
    if (m_open)
        ensureLoadedBeyond(m_position);
    return !m_open || m_view.empty() || m_position >= int(m_view.size());
}

bool Recordset::Bof() const
{
    syncWithStore();
    return !m_open || m_view.empty() || m_position < 0;
}

bool Recordset::HasCurrentRecord() const
{
    syncWithStore();
    return m_open && !m_onDeleted && m_position >= 0 && m_position < int(m_view.size());
}

int Recordset::currentRow() const
{
    requireOpen();
    syncWithStore();
    if (m_onDeleted || m_position < 0 || m_position >= int(m_view.size()))
        noCurrentRecord();
    return m_view[size_t(m_position)];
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
    FieldName(position);
    const int row = currentRow();
    const auto pending = m_pending.constFind(position);
    if (pending != m_pending.constEnd())
        return *pending;
    return m_rows->value(row, position);
}

QVariant Recordset::ValueAt(int position, int column) const
{
    syncWithStore();
    if (position < 0 || position >= int(m_view.size()) || column < 0 || column >= FieldCount())
        return QVariant();
    if (position == m_position && !m_onDeleted) {
        const auto pending = m_pending.constFind(column);
        if (pending != m_pending.constEnd())
            return *pending;
    }
    return m_rows->value(m_view[size_t(position)], column);
}

QString Recordset::DisplayTextAt(int position, int column) const
{
    syncWithStore();
    if (position < 0 || position >= int(m_view.size()) || column < 0 || column >= FieldCount())
        return QString();
    if (position == m_position && !m_onDeleted && m_pending.contains(column)) {
        const QVariant v = m_pending.value(column);
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        return v.toString();
    }
    return m_rows->displayText(m_view[size_t(position)], column);
}

// ---- writing -------------------------------------------------------------------------------

bool Recordset::EditPending() const
{
    return !m_pending.isEmpty() || m_newRow >= 0;
}

bool Recordset::IsNewRow() const
{
    return m_newRow >= 0 && !m_onDeleted && m_position >= 0 && m_position < int(m_view.size())
        && m_view[size_t(m_position)] == m_newRow;
}

void Recordset::Collect(const QString &name, const QVariant &value)
{
    Collect(columnOrThrow(name), value);
}

void Recordset::Collect(int position, const QVariant &value)
{
    FieldName(position);
    currentRow();
    checkWritable();
    m_pending.insert(position, value);
    emit rowChanged(m_position);
}

QString Recordset::baseTable() const
{
    QString table;
    for (const RowStore::Column &c : m_rows->columns()) {
        if (c.table.isEmpty())
            continue;
        if (table.isEmpty())
            table = c.table;
        else if (c.table.compare(table, Qt::CaseInsensitive) != 0)
            return QString();  // columns of several tables
    }
    return table;
}

QString Recordset::keyColumn() const
{
    const QString table = baseTable();
    if (table.isEmpty())
        return QString();
    return engine()->keyColumn(table).value_or(QString());
}

void Recordset::checkWritable() const
{
    if (m_readOnly)
        throw DbError(DbError::Kind::NotUpdatable, QStringLiteral("这个记录集是只读的,不能修改。"));
    if (baseTable().isEmpty())
        throw DbError(DbError::Kind::NotUpdatable, QStringLiteral("这个查询的结果不对应一张表,不能修改。"));
    const QString key = keyColumn();
    bool keyShown = false;
    for (const RowStore::Column &c : m_rows->columns())
        if (!c.table.isEmpty() && c.origin.compare(key, Qt::CaseInsensitive) == 0)
            keyShown = true;
    if (key.isEmpty() || !keyShown)
        throw DbError(DbError::Kind::NotUpdatable,
                      QStringLiteral("这个查询的结果中没有表“%1”的关键字段,不能修改。").arg(baseTable()));
}

qint64 Recordset::keyOf(int row) const
{
    return KeyOfRow(*m_rows, row, keyColumn());
}

TableRow Recordset::tableRow(DbEngine &engine, int row, qint64 key) const
{
    return {engine, *m_rows, baseTable(), keyColumn(), row, key};
}

void Recordset::reloadRow(int row, qint64 key)
{
    ReadRowBack(tableRow(*engine(), row, key));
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

void Recordset::refuseComputedColumns() const
{
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it) {
        const RowStore::Column &column = m_rows->columns()[it.key()];
        if (column.table.isEmpty())
            throw DbError(DbError::Kind::NotUpdatable,
                          QStringLiteral("字段“%1”是计算出来的,不能修改。").arg(column.name));
    }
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
    const bool isNew = row == m_newRow;
    if (!isNew && m_pending.isEmpty())
        return;
    checkWritable();
    refuseComputedColumns();
    // A new row gets every value; an existing row only the values that change it.
    QVector<int> columns = isNew ? QVector<int>(m_pending.keyBegin(), m_pending.keyEnd())
                                 : ChangedColumns(*m_rows, row, m_pending);
    std::sort(columns.begin(), columns.end());
    const std::shared_ptr<DbEngine> db = engine();
    const WriteKind kind = isNew ? WriteKind::Inserted : WriteKind::Updated;
    RowWrite write(isNew ? RowWrite::Kind::Insert : RowWrite::Kind::Update, tableRow(*db, row, isNew ? 0 : keyOf(row)),
                   writeHooks(kind), m_conflict);
    write.run(columns, m_pending, step);
    m_pending.clear();
    if (isNew) {
        m_newRow = -1;
        m_rows->setPendingNew(row, false);
        m_rows->notifyRowsChanged();
    } else {
        m_rows->notifyRowChanged(row);
    }
}

void Recordset::TakeStoredValues()
{
    ensureLoaded();
    const int row = currentRow();
    if (row == m_newRow)
        return;
    checkWritable();
    reloadRow(row, keyOf(row));
    for (const FieldConflict &conflict : std::as_const(m_conflict.columns))
        m_pending.remove(FieldIndex(conflict.name));
    m_conflict.columns.clear();
    m_rows->notifyRowChanged(row);
}

void Recordset::Resync()
{
    ensureLoaded();
    const int row = currentRow();
    if (row == m_newRow)
        return;
    checkWritable();
    reloadRow(row, keyOf(row));
    m_rows->notifyRowChanged(row);
}

void Recordset::CancelUpdate()
{
    requireOpen();
    if (m_newRow >= 0) {
        const int row = m_newRow;
        m_newRow = -1;
        m_pending.clear();
        if (row == m_rows->rowCount() - 1)
            m_rows->removeLastRow();
        else
            m_rows->markDeleted(row);
        rebuildView();
        m_position = 0;
        if (m_rowBeforeAdd >= 0) {
            const auto it = std::find(m_view.begin(), m_view.end(), m_rowBeforeAdd);
            if (it != m_view.end())
                m_position = int(it - m_view.begin());
        }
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
    m_rowBeforeAdd = (m_position >= 0 && m_position < int(m_view.size()) && !m_onDeleted)
        ? m_view[size_t(m_position)] : -1;
    RowStore::RowBuilder empty;
    empty.reset(FieldCount());
    for (int c = 0; c < FieldCount(); ++c)
        empty.addNull();
    const int row = m_rows->appendRow(empty);
    m_rows->setPendingNew(row, true);
    m_newRow = row;
    m_onDeleted = false;
    rebuildView();
    const auto it = std::find(m_view.begin(), m_view.end(), row);
    m_position = int(it - m_view.begin());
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
    checkWritable();
    const std::shared_ptr<DbEngine> db = engine();
    RowWrite write(RowWrite::Kind::Delete, tableRow(*db, row, keyOf(row)), writeHooks(WriteKind::Deleted), m_conflict);
    write.run({}, m_pending, std::nullopt);
    m_pending.clear();
    const int position = m_position;
    m_rows->markDeleted(row);
    rebuildView();
    m_position = position;
    m_onDeleted = true;
    m_rows->notifyRowsChanged();
}

// ---- moving --------------------------------------------------------------------------------

void Recordset::commitBeforeMove()
{
    // As with the usual record sets, moving away from an edited row writes it first.
    if (!m_onDeleted && EditPending() && m_position >= 0 && m_position < int(m_view.size()))
        Update();
}

void Recordset::setPosition(int position)
{
    const int size = int(m_view.size());
    m_position = std::clamp(position, -1, size);
    m_onDeleted = false;
    emit currentChanged(m_position);
}

void Recordset::MoveFirst()
{
    requireOpen();
    commitBeforeMove();
    syncWithStore();
    setPosition(0);
}

void Recordset::MoveLast()
{
    ensureLoaded();
    requireOpen();
    commitBeforeMove();
    syncWithStore();
    setPosition(m_view.empty() ? 0 : int(m_view.size()) - 1);
}

void Recordset::MoveNext()
{
    ensureLoadedBeyond(m_position + 1);
    requireOpen();
    commitBeforeMove();
    syncWithStore();
    if (m_onDeleted) {
        setPosition(m_position);
        return;
    }
    setPosition(std::min(m_position + 1, int(m_view.size())));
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
    if (position == m_position && !m_onDeleted)
        return;
    commitBeforeMove();
    setPosition(position);
}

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
    if (bookmark < 1 || bookmark > int(m_view.size()))
        throw DbError(DbError::Kind::BadQuery, QStringLiteral("书签 %1 不对应任何记录。").arg(bookmark));
    Move(bookmark - 1);
}

// ---- find, filter, sort, clone -------------------------------------------------------------

void Recordset::Find(const QString &criterion, int skip, int direction, std::optional<int> startBookmark)
{
    ensureLoaded();
    requireOpen();
    syncWithStore();
    const Criterion parsed = Criterion::parse(criterion, *m_rows);
    const int step = direction < 0 ? -1 : 1;
    int start;
    if (!startBookmark) {
        currentRow();
        start = m_position;
    } else {
        start = *startBookmark - 1;
    }
    commitBeforeMove();
    syncWithStore();
    const int size = int(m_view.size());
    constexpr int kAhead = 32;
    for (int i = start + skip * step; i >= 0 && i < size; i += step) {
        const int ahead = i + kAhead * step;
        if (ahead >= 0 && ahead < size)
            m_rows->prefetch(m_view[size_t(ahead)]);
        if (parsed.matches(*m_rows, m_view[size_t(i)])) {
            setPosition(i);
            return;
        }
    }
    setPosition(step > 0 ? size : -1);
}

void Recordset::SetSort(const QString &sort)
{
    ensureLoaded();
    requireOpen();
    commitBeforeMove();
    const QString previous = m_sort;
    m_sort = sort.trimmed();
    try {
        const int size = int(m_view.size());
        const int current = (m_position >= 0 && m_position < size) ? m_view[size_t(m_position)] : -1;
        rebuildView();
        const auto it = std::find(m_view.begin(), m_view.end(), current);
        m_position = it != m_view.end() ? int(it - m_view.begin()) : 0;
    } catch (...) {
        m_sort = previous;
        rebuildView();
        throw;
    }
    emit layoutReset();
    emit currentChanged(m_position);
}

void Recordset::SetFilter(const QString &filter)
{
    ensureLoaded();
    requireOpen();
    commitBeforeMove();
    const QString trimmed = filter.trimmed();
    if (!trimmed.isEmpty())
        Criterion::parse(trimmed, *m_rows);  // refuse a bad filter before changing anything
    m_filter = trimmed;
    rebuildView();
    m_position = 0;
    m_onDeleted = false;
    emit layoutReset();
    emit currentChanged(m_position);
}

RecordsetPtr Recordset::Clone()
{
    ensureLoaded();
    requireOpen();
    auto clone = std::make_shared<Recordset>(m_engine, m_rows, QPrivateSignal());
    clone->m_readOnly = m_readOnly;
    clone->m_writeCheck = m_writeCheck;
    clone->m_afterWrite = m_afterWrite;
    return clone;
}
