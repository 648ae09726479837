#include "records/Recordset.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "records/History.h"
#include "records/Dialect.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace {

[[noreturn]] void noCurrentRecord()
{
    throw DbError(DbError::Kind::NoCurrentRecord, QStringLiteral("没有当前记录(已在第一条之前或最后一条之后)。"));
}

[[noreturn]] void badCriterion(const QString &text)
{
    throw DbError(DbError::Kind::BadQuery, QStringLiteral("查找或筛选条件“%1”的写法不正确。").arg(text));
}

// A "like" pattern split at its wildcards ("%" and "*") once per search, ready to be
// compared with the values as text and with their stored UTF-8.
struct LikePattern {
    QStringList pieces;
    std::vector<QByteArray> folded;  // each piece case-folded, in UTF-8
    // Every character of the pattern is one that no other character folds to, so the stored
    // bytes can be compared as they are.
    bool bytesAsStored = true;
};

// How many characters fold to each character (0, 1 or 2 for "more than one").
const std::vector<std::uint8_t> &foldSources()
{
    static const std::vector<std::uint8_t> sources = [] {
        std::vector<std::uint8_t> count(0x110000, 0);
        for (char32_t c = 0; c < 0x110000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            std::uint8_t &n = count[QChar::toCaseFolded(c)];
            if (n < 2)
                ++n;
        }
        return count;
    }();
    return sources;
}

// Whether letter case can make another character equal to this one.
bool caseless(char32_t c)
{
    if (c < 0x80)
        return !((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (c == 0xFFFD || c >= 0x110000)
        return false;  // undecodable bytes read as U+FFFD
    return QChar::toCaseFolded(c) == c && foldSources()[c] == 1;
}

LikePattern prepareLike(const QString &pattern)
{
    LikePattern like;
    QString piece;
    for (QChar c : pattern) {
        if (c == QLatin1Char('%') || c == QLatin1Char('*')) {
            like.pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    like.pieces << piece;
    for (const QString &p : std::as_const(like.pieces)) {
        like.folded.push_back(p.toCaseFolded().toUtf8());
        for (char32_t c : p.toUcs4())
            like.bytesAsStored = like.bytesAsStored && caseless(c);
    }
    return like;
}

// Matches the pieces as the text comparison does, ignoring letter case.
bool likeMatches(const QString &value, const LikePattern &like)
{
    const QStringList &pieces = like.pieces;
    if (pieces.size() == 1)
        return value.compare(pieces.first(), Qt::CaseInsensitive) == 0;
    if (!value.startsWith(pieces.first(), Qt::CaseInsensitive))
        return false;
    qsizetype from = pieces.first().size();
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
        const qsizetype at = value.indexOf(pieces[i], from, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        from = at + pieces[i].size();
    }
    const QString &last = pieces.last();
    return value.size() - from >= last.size() && value.endsWith(last, Qt::CaseInsensitive);
}

bool isEmptyValue(const QVariant &v)
{
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

// Whether a value to be written is the value read: null only null, a date the same day,
// numbers the same number; texts compare exactly (letter case counts, an empty text is not
// null).
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.typeId() == QMetaType::QDate || b.typeId() == QMetaType::QDate)
        return a.toDate() == b.toDate();
    if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool)
        return a.toBool() == b.toBool();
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

bool isAscii(const char *p, int size)
{
    unsigned char any = 0;
    for (int i = 0; i < size; ++i)
        any |= static_cast<unsigned char>(p[i]);
    return any < 0x80;
}

inline char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// Byte comparison, exact or ignoring the case of ASCII letters (`needle` is folded).
bool sameBytes(const char *value, const char *needle, size_t n, bool exact)
{
    if (exact)
        return std::memcmp(value, needle, n) == 0;
    for (size_t i = 0; i < n; ++i)
        if (asciiLower(value[i]) != needle[i])
            return false;
    return true;
}

const char *findBytes(const char *from, const char *end, const QByteArray &needle, bool exact)
{
    const size_t n = size_t(needle.size());
    if (n == 0)
        return from;
    if (size_t(end - from) < n)
        return nullptr;
    if (exact)
        return static_cast<const char *>(memmem(from, size_t(end - from), needle.constData(), n));
    for (const char *p = from; p + n <= end; ++p)
        if (sameBytes(p, needle.constData(), n, false))
            return p;
    return nullptr;
}

// Matches the stored UTF-8 of a value directly. Gives nothing when only the text comparison
// can tell (a pattern with letters against a value with letters beyond ASCII).
std::optional<bool> likeMatchesBytes(const char *value, int size, const LikePattern &like)
{
    const bool exact = like.bytesAsStored;
    if (!exact && !isAscii(value, size))
        return std::nullopt;
    const char *end = value + size;
    const auto &pieces = like.folded;
    if (pieces.size() == 3 && pieces[0].isEmpty() && pieces[2].isEmpty())  // "%text%", the usual search
        return findBytes(value, end, pieces[1], exact) != nullptr;
    if (pieces.size() == 1)
        return size_t(size) == size_t(pieces[0].size())
            && sameBytes(value, pieces[0].constData(), size_t(size), exact);
    const QByteArray &first = pieces.front();
    if (size_t(size) < size_t(first.size()) || !sameBytes(value, first.constData(), size_t(first.size()), exact))
        return false;
    const char *from = value + first.size();
    for (size_t i = 1; i + 1 < pieces.size(); ++i) {
        const char *at = findBytes(from, end, pieces[i], exact);
        if (!at)
            return false;
        from = at + pieces[i].size();
    }
    const QByteArray &last = pieces.back();
    return end - from >= last.size() && sameBytes(end - last.size(), last.constData(), size_t(last.size()), exact);
}

}  // namespace

struct Recordset::Criterion {
    enum Op { Like, NotLike, Equal, NotEqual } op;
    int column;
    QString text;
    std::optional<double> number;
    LikePattern like;  // for Like and NotLike
};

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

bool Recordset::readSlice(int maxRows, qint64 maxMilliseconds)
{
    if (!m_cursor)
        return false;
    if (m_readingSlice)
        return true;  // waiting for a lock let the event loop in while a slice was read
    m_readingSlice = true;
    syncWithStore();
    const int before = m_rows->rowCount();
    QElapsedTimer clock;
    clock.start();
    std::optional<DbError> failure;
    try {
        constexpr int kStep = 256;
        int read = 0;
        while (read < maxRows) {
            const int wanted = std::min(kStep, maxRows - read);
            const int got = m_cursor->appendRows(*m_rows, wanted);
            read += got;
            if (got < wanted || (maxMilliseconds >= 0 && clock.elapsed() >= maxMilliseconds))
                break;
        }
    } catch (const DbError &error) {
        failure = error;
    }
    m_readingSlice = false;

    // The rows the load added are the view's newest rows: no filter or sort applies while
    // loading, so the view takes them as they come.
    const int added = m_rows->rowCount() - before;
    m_viewGeneration = m_rows->generation();
    m_viewStructure = m_rows->structureGeneration();
    if (added > 0) {
        const int first = int(m_view.size());
        emit rowsAboutToBeAppended(first, first + added - 1);
        for (int r = before; r < before + added; ++r)
            m_view.push_back(r);
        emit rowsAppended(first, first + added - 1);
    }
    const bool done = failure || m_cursor->atEnd();
    if (done)
        stopLoading();
    if (failure)
        throw *failure;
    if (done)
        emit loadFinished();
    return !done;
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
    if (m_cursor)
        const_cast<Recordset *>(this)->FinishLoading();
}

void Recordset::ensureLoadedBeyond(int position) const
{
    if (m_cursor && position >= int(m_view.size()))
        ensureLoaded();
}

void Recordset::LoadRestInBackground()
{
    if (!m_cursor)
        return;
    if (!m_loadTimer) {
        m_loadTimer = new QTimer(this);
        m_loadTimer->setInterval(0);
        connect(m_loadTimer, &QTimer::timeout, this, &Recordset::loadSliceInBackground);
    }
    m_loadTimer->start();
    m_sinceSlice.start();  // the first turn is the one that shows the first rows
}

void Recordset::loadSliceInBackground()
{
    // Between slices the windows have their turn: keys, clicks and repainting the grid. A slice
    // reads eight times as long as the last turn took, at least a twentieth and at most a
    // fifth of a second, so that the turns cost little of the load and no key waits long.
    if (m_sinceSlice.isValid())
        m_sliceMilliseconds = std::clamp<qint64>(8 * m_sinceSlice.elapsed(), 50, 200);
    try {
        if (readSlice(std::numeric_limits<int>::max(), m_sliceMilliseconds))
            emit loadProgress(AvailableCount());
    } catch (const DbError &error) {
        emit loadFailed(error.message());
    }
    m_sinceSlice.start();
}

void Recordset::stopLoading()
{
    m_cursor.reset();
    if (m_loadTimer)
        m_loadTimer->stop();
}

// ---- view ----------------------------------------------------------------------------------

void Recordset::rebuildView() const
{
    m_view.clear();
    std::optional<Criterion> filter;
    if (!m_filter.isEmpty())
        filter = parseCriterion(m_filter, *m_rows);
    for (int r = 0; r < m_rows->rowCount(); ++r) {
        if (filter && r + 16 < m_rows->rowCount())
            m_rows->prefetch(r + 16);
        if (m_rows->isDeleted(r) || (m_rows->isPendingNew(r) && r != m_newRow))
            continue;
        if (filter && r != m_newRow && !matches(*filter, *m_rows, r))
            continue;
        m_view.push_back(r);
    }
    m_viewGeneration = m_rows->generation();
    m_viewStructure = m_rows->structureGeneration();

    if (m_sort.isEmpty())
        return;
    struct SortColumn { int column; bool descending; };
    std::vector<SortColumn> keys;
    // "<field> [ASC|DESC], …", read by the dialect's tokenizer.
    std::vector<Dialect::Token> tokens;
    try {
        tokens = Dialect::tokenize(m_sort);
    } catch (const DbError &) {
        throw DbError(DbError::Kind::BadQuery, QStringLiteral("排序条件“%1”的写法不正确。").arg(m_sort));
    }
    for (size_t begin = 0; begin < tokens.size();) {
        size_t end = begin;
        while (end < tokens.size() && !(tokens[end].type == Dialect::Token::Symbol && tokens[end].text == QLatin1String(",")))
            ++end;
        size_t nameEnd = end;
        bool descending = false;
        if (nameEnd > begin + 1 && tokens[nameEnd - 1].type == Dialect::Token::Word) {
            const QString direction = tokens[nameEnd - 1].text;
            if (direction.compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0) {
                descending = true;
                --nameEnd;
            } else if (direction.compare(QLatin1String("ASC"), Qt::CaseInsensitive) == 0) {
                --nameEnd;
            }
        }
        if (nameEnd > begin) {
            const QString name = fieldName(m_sort, tokens, begin, nameEnd);
            const int column = m_rows->columnIndex(name);
            if (column < 0)
                throw DbError(DbError::Kind::BadQuery, QStringLiteral("排序的字段“%1”不存在。").arg(name));
            keys.push_back({column, descending});
        }
        begin = end + 1;
    }

    // Keys are computed once per row, so sorting many rows stays quick. Text sorts as the
    // Chinese locale orders it (by pinyin); numbers by value; empty values first.
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    struct Key {
        int kind;  // 0 null, 1 number, 2 text
        double number;
        int text;  // index into texts
    };
    const size_t n = m_view.size();
    std::vector<std::vector<Key>> rowKeys(keys.size(), std::vector<Key>(n));
    std::vector<QCollatorSortKey> texts;
    for (size_t k = 0; k < keys.size(); ++k) {
        for (size_t i = 0; i < n; ++i) {
            const int row = m_view[i];
            const RowStore::CellType type = m_rows->cellType(row, keys[k].column);
            Key &key = rowKeys[k][i];
            if (type == RowStore::Null) {
                key = {0, 0, -1};
            } else if (type == RowStore::Integer || type == RowStore::Real) {
                key = {1, m_rows->storedValue(row, keys[k].column).toDouble(), -1};
            } else {
                texts.push_back(collator.sortKey(m_rows->displayText(row, keys[k].column)));
                key = {2, 0, int(texts.size()) - 1};
            }
        }
    }
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t k = 0; k < keys.size(); ++k) {
            const Key &x = rowKeys[k][a];
            const Key &y = rowKeys[k][b];
            int c = 0;
            if (x.kind != y.kind)
                c = x.kind < y.kind ? -1 : 1;
            else if (x.kind == 1)
                c = x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
            else if (x.kind == 2)
                c = texts[size_t(x.text)].compare(texts[size_t(y.text)]);
            if (c != 0)
                return keys[k].descending ? c > 0 : c < 0;
        }
        return false;
    });
    std::vector<int> sorted(n);
    for (size_t i = 0; i < n; ++i)
        sorted[i] = m_view[order[i]];
    m_view.swap(sorted);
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

FieldKind Recordset::FieldKindOf(int position) const
{
    FieldName(position);
    return m_rows->columns()[position].kind;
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
    const QString key = keyColumn();
    for (int c = 0; c < FieldCount(); ++c) {
        const RowStore::Column &column = m_rows->columns()[c];
        if (!column.table.isEmpty() && column.origin.compare(key, Qt::CaseInsensitive) == 0)
            return m_rows->storedValue(row, c).toLongLong();
    }
    return 0;
}

QStringList Recordset::comparedColumns(QVariantList *values, int row) const
{
    QStringList names;
    for (int c = 0; c < FieldCount(); ++c) {
        const RowStore::Column &column = m_rows->columns()[c];
        if (column.table.isEmpty() || names.contains(column.origin, Qt::CaseInsensitive))
            continue;
        names << column.origin;
        *values << m_rows->exactValue(row, c);
    }
    return names;
}

void Recordset::reloadRow(int row, qint64 key)
{
    QStringList origins;
    QVector<int> positions;
    for (int c = 0; c < FieldCount(); ++c) {
        const RowStore::Column &column = m_rows->columns()[c];
        if (!column.table.isEmpty()) {
            origins << column.origin;
            positions << c;
        }
    }
    RowStore fresh;
    engine()->query(engine()->sql().selectRow(baseTable(), keyColumn(), origins), {key}, fresh);
    if (fresh.rowCount() != 1)
        return;
    RowStore::RowBuilder builder;
    builder.reset(FieldCount());
    for (int c = 0; c < FieldCount(); ++c) {
        const int at = int(positions.indexOf(c));
        builder.addVariant(at >= 0 ? fresh.exactValue(0, at) : m_rows->exactValue(row, c));
    }
    m_rows->replaceRow(row, builder);
}

QVector<int> Recordset::changedColumns(int row) const
{
    QVector<int> changed;
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it)
        if (!sameValue(it.value(), m_rows->value(row, it.key())))
            changed << it.key();
    std::sort(changed.begin(), changed.end());
    return changed;
}

void Recordset::throwConflict(int row, qint64 key, const QVector<int> &columns, bool deleting)
{
    m_conflicts.clear();
    m_conflictFromThisProgram = false;
    auto db = engine();
    const QString table = baseTable();
    QStringList origins;
    QVector<int> positions;  // result column -> column of the fresh row
    for (int c = 0; c < FieldCount(); ++c) {
        const RowStore::Column &column = m_rows->columns()[c];
        positions << (column.table.isEmpty() ? -1 : int(origins.size()));
        if (!column.table.isEmpty())
            origins << column.origin;
    }
    RowStore fresh;
    db->query(db->sql().selectRow(table, keyColumn(), origins), {key}, fresh);
    if (fresh.rowCount() == 0) {
        const bool ours = db->ownWrites().deleted(table, key);
        const QString where = ours ? QStringLiteral("已在本程序的另一个窗口中被删除") : QStringLiteral("已被其他工作站删除");
        throw DbError(DbError::Kind::Conflict, QStringLiteral("这条记录") + where
                      + (deleting ? QStringLiteral("。") : QStringLiteral(",您的修改没有保存。")));
    }
    bool allOurs = true;
    QStringList names;
    for (int c : columns) {
        const RowStore::Column &column = m_rows->columns()[c];
        if (positions[c] < 0)
            continue;
        const QVariant read = m_rows->value(row, c);
        const QVariant stored = fresh.value(0, positions[c]);
        if (sameValue(read, stored) && m_rows->storedValue(row, c) == fresh.storedValue(0, positions[c]))
            continue;
        const QVariant mine = m_pending.contains(c) ? m_pending.value(c) : read;
        m_conflicts.append({column.name, read, mine, stored});
        names << QStringLiteral("“%1”(库中现在是“%2”)").arg(column.name, shownValue(stored));
        const std::optional<QVariant> own = db->ownWrites().written(table, key, column.origin);
        if (!own || !sameValue(*own, stored))
            allOurs = false;
    }
    m_conflictFromThisProgram = allOurs && !m_conflicts.isEmpty();
    const QString who = m_conflictFromThisProgram ? QStringLiteral("在您读出之后已在本程序的另一个窗口中被修改")
                                                  : QStringLiteral("已被其他工作站修改");
    QString message = QStringLiteral("这条记录") + who;
    if (!names.isEmpty())
        message += QStringLiteral(":") + names.join(QStringLiteral("、"));
    if (deleting) {
        // The row is shown as it is stored now, so that the user sees what would be deleted.
        reloadRow(row, key);
        m_rows->notifyRowChanged(row);
        message += QStringLiteral("。这条记录没有删除;现在显示的是库中的内容,如仍要删除,请再删除一次。");
    } else {
        message += QStringLiteral("。您的修改没有保存。");
    }
    throw DbError(DbError::Kind::Conflict, message);
}

void Recordset::Update()
{
    ensureLoaded();
    requireOpen();
    const int row = currentRow();
    if (row != m_newRow && m_pending.isEmpty()) {
        m_historyStep.reset();
        return;
    }
    checkWritable();
    const QString table = baseTable();
    const bool isNew = row == m_newRow;
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it) {
        const RowStore::Column &column = m_rows->columns()[it.key()];
        if (column.table.isEmpty())
            throw DbError(DbError::Kind::NotUpdatable,
                          QStringLiteral("字段“%1”是计算出来的,不能修改。").arg(column.name));
    }
    // A new row gets every value; an existing row only the values that change it.
    QVector<int> columns = isNew ? QVector<int>(m_pending.keyBegin(), m_pending.keyEnd()) : changedColumns(row);
    std::sort(columns.begin(), columns.end());
    QStringList setColumns;
    QVariantList values;
    for (int c : columns) {
        setColumns << m_rows->columns()[c].origin;
        values << m_pending.value(c);
    }

    // The step is told for this write only, written or not.
    const std::optional<History::Step> step = std::exchange(m_historyStep, std::nullopt);
    m_conflicts.clear();
    const std::shared_ptr<DbEngine> db = engine();
    qint64 key = 0;
    bool reloaded = false;
    try {
        DbTransaction transaction(*db);
        if (isNew) {
            key = InsertReturningKey(*db, table, setColumns, values, keyColumn());
            History::RecordInsert(*db, table, key);
            reloadRow(row, key);  // the row holds what the file holds
        } else {
            if (m_writeCheck)
                m_writeCheck(*this, false);
            key = keyOf(row);
            std::vector<History::Change> changes;
            for (int c : columns)
                changes.push_back({m_rows->columns()[c].origin, m_rows->storedValue(row, c), {}});
            if (!columns.isEmpty()) {
                QStringList comparedNames;
                values << key;
                for (int c : columns) {
                    comparedNames << m_rows->columns()[c].origin;
                    values << m_rows->exactValue(row, c);
                }
                if (db->execute(db->sql().updateRow(table, keyColumn(), setColumns, comparedNames), values) != 1)
                    throwConflict(row, key, columns, false);
            }
            // The values after are those the file holds now.
            reloadRow(row, key);
            reloaded = true;
            for (size_t i = 0; i < changes.size(); ++i)
                changes[i].after = m_rows->storedValue(row, columns[qsizetype(i)]);
            History::RecordUpdate(*db, table, key, changes, step);
        }
        if (m_afterWrite)
            m_afterWrite(*this, isNew ? WriteKind::Inserted : WriteKind::Updated);
        transaction.commit();
    } catch (const DbError &) {
        // The change was undone with its record: the row shows the file's values again, the
        // pending values stay for another try.
        if (reloaded) {
            try {
                reloadRow(row, key);
            } catch (const DbError &) {
                // The failure above is the one reported.
            }
        }
        throw;
    }
    for (int c : columns)
        db->ownWrites().noteWrite(table, key, m_rows->columns()[c].origin, m_rows->value(row, c));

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
    for (const FieldConflict &conflict : std::as_const(m_conflicts))
        m_pending.remove(FieldIndex(conflict.name));
    m_conflicts.clear();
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
    const QString table = baseTable();
    const qint64 key = keyOf(row);
    QVariantList values{key};
    const QStringList compared = comparedColumns(&values, row);
    {
        const std::shared_ptr<DbEngine> db = engine();
        DbTransaction transaction(*db);
        if (m_writeCheck)
            m_writeCheck(*this, true);
        History::RecordDelete(*db, table, key);
        const qint64 changed = db->execute(db->sql().deleteRow(table, keyColumn(), compared), values);
        if (changed != 1) {
            QVector<int> every;
            for (int c = 0; c < FieldCount(); ++c)
                every << c;
            throwConflict(row, key, every, true);
        }
        if (m_afterWrite)
            m_afterWrite(*this, WriteKind::Deleted);
        transaction.commit();
        db->ownWrites().noteDelete(table, key);
    }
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
    setPosition(m_view.empty() ? 0 : 0);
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

Recordset::Criterion Recordset::parseCriterion(const QString &text, const RowStore &rows)
{
    // "<field> <op> <value>", read by the dialect's tokenizer: the operator is the first "=",
    // "<>", "like" or "not like" outside names and texts.
    std::vector<Dialect::Token> tokens;
    try {
        tokens = Dialect::tokenize(text);
    } catch (const DbError &) {
        badCriterion(text);
    }
    const auto isWord = [](const Dialect::Token &t, const char *word) {
        return t.type == Dialect::Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    };
    const auto isSymbol = [](const Dialect::Token &t, const char *symbol) {
        return t.type == Dialect::Token::Symbol && t.text == QLatin1String(symbol);
    };
    size_t opAt = 0, valueAt = 0;
    Criterion::Op op = Criterion::Equal;
    for (; opAt < tokens.size(); ++opAt) {
        const Dialect::Token &t = tokens[opAt];
        valueAt = opAt + 1;
        if (isSymbol(t, "=")) {
            op = Criterion::Equal;
        } else if (isSymbol(t, "<>")) {
            op = Criterion::NotEqual;
        } else if (isWord(t, "like")) {
            op = Criterion::Like;
        } else if (isWord(t, "not") && opAt + 1 < tokens.size() && isWord(tokens[opAt + 1], "like")) {
            op = Criterion::NotLike;
            valueAt = opAt + 2;
        } else {
            continue;
        }
        break;
    }
    if (opAt == 0 || opAt >= tokens.size())
        badCriterion(text);
    const QString name = fieldName(text, tokens, 0, opAt);
    const int column = rows.columnIndex(name);
    if (column < 0)
        throw DbError(DbError::Kind::BadQuery, QStringLiteral("没有名为“%1”的字段。").arg(name));

    Criterion criterion{op, column, QString(), std::nullopt, {}};
    const bool like = op == Criterion::Like || op == Criterion::NotLike;
    const size_t left = tokens.size() - valueAt;
    const Dialect::Token *value = left >= 1 ? &tokens[valueAt] : nullptr;
    if (left == 1 && value->type == Dialect::Token::String) {
        criterion.text = value->text;
        if (like)
            criterion.like = prepareLike(criterion.text);
    } else if (like) {
        badCriterion(text);
    } else if (left == 1 && value->type == Dialect::Token::Date) {
        criterion.text = value->date.toString(QStringLiteral("yyyy-MM-dd"));
    } else {
        // A number, with its sign when it has one.
        const bool signed_ = left == 2 && (isSymbol(*value, "-") || isSymbol(*value, "+"));
        const Dialect::Token *number = signed_ ? &tokens[valueAt + 1] : value;
        if (!(left == 1 || signed_) || number->type != Dialect::Token::Number)
            badCriterion(text);
        criterion.text = (signed_ ? value->text : QString()) + number->text;
        bool ok = false;
        criterion.number = criterion.text.toDouble(&ok);
        if (!ok)
            badCriterion(text);
    }
    return criterion;
}

QString Recordset::fieldName(const QString &text, const std::vector<Dialect::Token> &tokens, size_t begin, size_t end)
{
    // One [name], or the words as written (a name without brackets may hold blanks).
    if (end == begin + 1 && tokens[begin].type == Dialect::Token::Name)
        return tokens[begin].text.trimmed();
    const qsizetype from = tokens[begin].position;
    const qsizetype to = end < tokens.size() ? tokens[end].position : text.size();
    return text.mid(from, to - from).trimmed();
}

bool Recordset::matches(const Criterion &criterion, const RowStore &rows, int row)
{
    const bool like = criterion.op == Criterion::Like || criterion.op == Criterion::NotLike;
    if (like && rows.columns()[criterion.column].kind != FieldKind::Date) {
        // Text is compared as stored; a date column's text is compared as it is shown.
        int size = 0;
        if (const char *bytes = rows.textBytes(row, criterion.column, &size)) {
            if (const std::optional<bool> found = likeMatchesBytes(bytes, size, criterion.like))
                return criterion.op == Criterion::Like ? *found : !*found;
        }
    }
    const RowStore::CellType type = rows.cellType(row, criterion.column);
    if (type == RowStore::Null)
        return false;
    const QString value = rows.displayText(row, criterion.column);
    switch (criterion.op) {
    case Criterion::Like: return likeMatches(value, criterion.like);
    case Criterion::NotLike: return !likeMatches(value, criterion.like);
    case Criterion::Equal:
    case Criterion::NotEqual: {
        bool equal;
        if (type == RowStore::Integer || type == RowStore::Real) {
            bool ok = false;
            const double wanted = criterion.number ? *criterion.number : criterion.text.toDouble(&ok);
            equal = (criterion.number || ok) && rows.storedValue(row, criterion.column).toDouble() == wanted;
        } else {
            QString wanted = criterion.text;
            if (rows.columns()[criterion.column].kind == FieldKind::Date) {
                const QDate d = Dialect::parseDate(wanted);
                if (d.isValid())
                    wanted = d.toString(QStringLiteral("yyyy-MM-dd"));
            }
            equal = value.compare(wanted, Qt::CaseInsensitive) == 0;
        }
        return criterion.op == Criterion::Equal ? equal : !equal;
    }
    }
    return false;
}

void Recordset::Find(const QString &criterion, int skip, int direction, std::optional<int> startBookmark)
{
    ensureLoaded();
    requireOpen();
    syncWithStore();
    const Criterion parsed = parseCriterion(criterion, *m_rows);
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
        if (matches(parsed, *m_rows, m_view[size_t(i)])) {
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
        parseCriterion(trimmed, *m_rows);  // refuse a bad filter before changing anything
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
