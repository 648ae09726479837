/*
 * Packs the rows of a query result into large memory blocks and turns cells back into QVariants on
 * request. A RowBuilder encodes the cells of one row into a byte string, store copies it to the
 * free end of the last block, and m_rows keeps where it starts. Cells have no index, so a column
 * is reached by walking over those before it, and a row must hold one cell for every column.
 * Stored bytes are not edited in place: a replaced row is written anew and its pointer moved.
 * Changes to a single row first wait until no other thread is reading.
 */
#include "engines/RowStore.h"

#include <QUtf8StringView>

#include <QDate>

#include <algorithm>
#include <cstring>

// Looks for fragments anywhere in the upper-cased name, and the first match wins, so the order of
// the tests is part of the result. "varchar(20)" is Text through CHAR, and "NUMERIC(10,2)" passes
// every earlier test and becomes Real through NUM.
FieldKind fieldKindFromDeclaredType(const QString &declaredType)
{
    const QString t = declaredType.toUpper();
    if (t.isEmpty())
        return FieldKind::Unknown;
    if (t.contains(QLatin1String("BOOL")) || t.contains(QLatin1String("BIT")))
        return FieldKind::Boolean;
    if (t.contains(QLatin1String("INT")))
        return FieldKind::Integer;
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        return FieldKind::Date;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) || t.contains(QLatin1String("CLOB"))
        || t.contains(QLatin1String("MEMO")))
        return FieldKind::Text;
    if (t.contains(QLatin1String("BLOB")) || t.contains(QLatin1String("BINARY")))
        return FieldKind::Blob;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB"))
        || t.contains(QLatin1String("NUM")) || t.contains(QLatin1String("DEC")) || t.contains(QLatin1String("CURRENCY"))
        || t.contains(QLatin1String("MONEY")))
        return FieldKind::Real;
    return FieldKind::Unknown;
}

namespace {

// UTF-8 read as the generalised form that also encodes single surrogates; each byte that
// starts no character becomes U+FFFD.
QString decodeAllowingSurrogates(const unsigned char *p, int size)
{
    QString out;
    // No sequence gives more UTF-16 units than it has bytes (four bytes make two units), so this
    // is always enough.
    out.reserve(size);
    int i = 0;
    // The bounds test comes first, so a sequence cut off at the end of the value is not read past
    // it.
    auto continuation = [&](int at) { return at < size && (p[at] & 0xC0) == 0x80; };
    while (i < size) {
        const unsigned char b = p[i];
        char32_t code = 0;
        // Stays 0 when no form fits. Lead bytes C0 and C1 match no branch, since they could only
        // spell characters below 0x80 in an overlong form.
        int length = 0;
        if (b < 0x80) {
            code = b;
            length = 1;
        } else if (b >= 0xC2 && b < 0xE0 && continuation(i + 1)) {
            code = char32_t(b & 0x1F) << 6 | (p[i + 1] & 0x3F);
            length = 2;
        } else if (b >= 0xE0 && b < 0xF0 && continuation(i + 1) && continuation(i + 2)) {
            code = char32_t(b & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
            // Overlong forms are refused, but D800 to DFFF is let through on purpose: ED A0 80
            // gives 0xD800, a lone surrogate.
            length = code >= 0x800 ? 3 : 0;
        } else if (b >= 0xF0 && b < 0xF5 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
            code = char32_t(b & 0x07) << 18 | char32_t(p[i + 1] & 0x3F) << 12 | char32_t(p[i + 2] & 0x3F) << 6
                | (p[i + 3] & 0x3F);
            length = code >= 0x10000 && code <= 0x10FFFF ? 4 : 0;
        }
        // Only one byte is skipped, so the next one gets its own chance to start a character. A
        // value ending in the cut-off pair E2 82 yields two U+FFFD.
        if (length == 0) {
            out += QChar(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
        i += length;
    }
    return out;
}

}  // namespace

QString decodeStoredText(const char *bytes, int size)
{
    // Qt's decoder drops a byte order mark at the start; here it is part of the value.
    if (size >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF')
        return QChar(0xFEFF) + decodeStoredText(bytes + 3, size - 3);
    // The fast path for nearly all text; the slower decoder above runs only when this one had to
    // replace something.
    QString text = QString::fromUtf8(bytes, size);
    // U+FFFD may itself be a stored character, so finding it proves nothing until the bytes are
    // also found to be invalid.
    if (text.contains(QChar(QChar::ReplacementCharacter)) && !QUtf8StringView(bytes, size).isValidUtf8())
        return decodeAllowingSurrogates(reinterpret_cast<const unsigned char *>(bytes), size);
    return text;
}

bool holdsWholeNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool holdsRealNumber(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// ---- cell encoding -------------------------------------------------------------------------
//
// A cell is a tag byte, the type in its top three bits and a small number in the low five:
// the byte count of an integer (0 to 8, the value little-endian and sign-extended), or the
// length of a text or blob up to 30; 31 means the length follows as a varint.

namespace {

// `small` must lie within 0 to 31, or it would spill into the type bits. A text of 5 bytes gets 3
// << 5 | 5 = 0x65.
inline char tag(RowStore::CellType type, int small)
{
    return char((unsigned(type) << 5) | unsigned(small));
}

// Finds the fewest low bytes that give the value back once sign-extended. 0 needs none, 127 and -1
// need one, and 128 needs two, because the single byte 0x80 would read back as -128.
int integerBytes(qint64 v)
{
    int n = 0;
    while (n < 8) {
        // For n = 0 this is 64, a shift that is undefined for a 64-bit value, so that case is
        // answered without shifting.
        const int shift = 64 - 8 * n;
        // The value sign-extended from its low n bytes.
        const qint64 back = n == 0 ? 0 : qint64(quint64(v) << shift) >> shift;
        if (back == v)
            break;
        ++n;
    }
    return n;
}

}  // namespace

// ---- RowBuilder ----------------------------------------------------------------------------

void RowStore::RowBuilder::reset(int columns)
{
    // Clearing keeps the capacity, so one builder used for many rows seldom allocates. The 16
    // bytes per column are an estimate, not a limit.
    m_payload.clear();
    m_payload.reserve(size_t(columns) * 16);
}

void RowStore::RowBuilder::addNull()
{
    m_payload.push_back(tag(Null, 0));
}

// 300 is 0x012C and becomes three bytes: the tag 0x22 (Integer, two bytes), then 0x2C and 0x01.
void RowStore::RowBuilder::addInteger(qint64 v)
{
    const int n = integerBytes(v);
    m_payload.push_back(tag(Integer, n));
    for (int i = 0; i < n; ++i)
        m_payload.push_back(char((quint64(v) >> (8 * i)) & 0xFF));
}

void RowStore::RowBuilder::addReal(double v)
{
    m_payload.push_back(tag(Real, 0));
    const char *p = reinterpret_cast<const char *>(&v);
    m_payload.insert(m_payload.end(), p, p + sizeof v);
}

// Lengths up to 30 fit the tag. Longer ones follow in groups of seven bits, lowest first, with the
// top bit set on every byte but the last: 300 becomes 0xAC 0x02. `bytes` must not be negative, as
// the cast would turn it into a huge length.
void RowStore::RowBuilder::addBytes(CellType type, const char *data, int bytes)
{
    const auto length = std::uint32_t(bytes);
    if (length < kShortLength) {
        m_payload.push_back(tag(type, int(length)));
    } else {
        m_payload.push_back(tag(type, kShortLength));
        std::uint32_t rest = length;
        while (rest >= 0x80) {
            m_payload.push_back(char((rest & 0x7F) | 0x80));
            rest >>= 7;
        }
        m_payload.push_back(char(rest));
    }
    m_payload.insert(m_payload.end(), data, data + bytes);
}

void RowStore::RowBuilder::addText(const char *utf8, int bytes)
{
    addBytes(Text, utf8, bytes);
}

void RowStore::RowBuilder::addBlob(const void *data, int bytes)
{
    addBytes(Blob, static_cast<const char *>(data), bytes);
}

// Nulls are sorted out first, then numbers, which keep their type; what no case knows is stored as
// its text.
void RowStore::RowBuilder::addVariant(const QVariant &v)
{
    if (v.isNull() || !v.isValid()) {
        addNull();
        return;
    }
    if (holdsWholeNumber(v)) {
        addInteger(v.toLongLong());
        return;
    }
    if (holdsRealNumber(v)) {
        addReal(v.toDouble());
        return;
    }
    // The id of a registered type is no compile-time constant and so cannot be a case label below.
    if (v.userType() == qMetaTypeId<StoredText>()) {
        const QByteArray &bytes = v.value<StoredText>().bytes;
        addText(bytes.constData(), int(bytes.size()));
        return;
    }
    switch (v.typeId()) {
    case QMetaType::QDate: {
        // Dates are kept as text in the form that value() parses back for a Date column.
        const QByteArray text = v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
        addText(text.constData(), int(text.size()));
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        addBlob(bytes.constData(), int(bytes.size()));
        break;
    }
    default: {
        // A lone surrogate in a QString does not survive toUtf8; text that must keep its exact
        // bytes has to come as StoredText.
        const QByteArray text = v.toString().toUtf8();
        addText(text.constData(), int(text.size()));
        break;
    }
    }
}

// ---- RowStore ------------------------------------------------------------------------------

void RowStore::setColumns(QVector<Column> columns)
{
    // A reader takes the number of cells per row from m_columns, so it must not change under one.
    waitForReaders();
    m_columns = std::move(columns);
    m_columnByName.clear();
    // Goes backwards so that the first of several equal names wins: with "Id", "Name", "ID" the
    // entry for 2 is overwritten by 0.
    for (int i = int(m_columns.size()) - 1; i >= 0; --i)
        m_columnByName.insert(m_columns[i].name.toLower(), i);
}

int RowStore::columnIndex(const QString &name) const
{
    return m_columnByName.value(name.toLower(), -1);
}

// The returned pointer stays good while the block lives: when m_blocks grows, only the owning
// pointers move, not the bytes.
const char *RowStore::store(const RowBuilder &builder)
{
    const size_t size = builder.m_payload.size();
    // A row is never split over two blocks; what was left of the old block stays unused.
    if (size > m_freeBytes) {
        // Blocks grow with the rows held, so a small result stays small and a large one is
        // held in few allocations.
        const size_t blockSize = std::max(size, std::clamp(m_blockBytes / 2, size_t(16) << 10, size_t(4) << 20));
        // The size is half of what is already held, kept between 16 KiB and 4 MiB, but at least
        // the row itself. With small rows the first three blocks are 16 KiB and the fourth 24 KiB;
        // a 5 MiB row gets a block of exactly its size.
        m_blocks.emplace_back(new char[blockSize]);
        m_blockBytes += blockSize;
        m_free = m_blocks.back().get();
        m_freeBytes = blockSize;
    }
    char *row = m_free;
    // An empty builder may give a null data pointer, which memcpy must not get even for zero
    // bytes.
    if (size)
        std::memcpy(row, builder.m_payload.data(), size);
    m_free += size;
    m_freeBytes -= size;
    return row;
}

void RowStore::beginReading()
{
    std::lock_guard<std::mutex> lock(m_readersMutex);
    m_readers.fetch_add(1, std::memory_order_acq_rel);
}

void RowStore::endReading()
{
    {
        // The count drops under the mutex, so a waiter cannot see the old count and then go to
        // sleep after the notification has passed.
        std::lock_guard<std::mutex> lock(m_readersMutex);
        m_readers.fetch_sub(1, std::memory_order_acq_rel);
    }
    m_readersDone.notify_all();
}

// Reached through waitForReaders, which tests the count without locking. The mutex is free again
// on return, so nothing here stops a new reader during the change that follows; that holds only
// because beginReading is called on the thread that makes the changes. Code that changes rows
// between its own beginReading and endReading would wait forever.
void RowStore::waitUntilNoReaders()
{
    std::unique_lock<std::mutex> lock(m_readersMutex);
    m_readersDone.wait(lock, [this] { return m_readers.load(std::memory_order_acquire) == 0; });
}

int RowStore::appendRow(const RowBuilder &row)
{
    // Adding to m_rows may move the whole array, which a reader would be walking.
    waitForReaders();
    m_rows.push_back(store(row));
    m_flags.push_back(0);
    ++m_generation;
    ++m_structure;
    return int(m_rows.size()) - 1;
}

// The row keeps its number and flags, and only the general counter moves, not the one for
// structure. The old bytes stay in their block, so many replacements make the store grow.
void RowStore::replaceRow(int row, const RowBuilder &builder)
{
    waitForReaders();
    m_rows[size_t(row)] = store(builder);
    ++m_generation;
}

void RowStore::replaceRowsWith(RowStore &fresh)
{
    std::swap(m_blocks, fresh.m_blocks);
    std::swap(m_blockBytes, fresh.m_blockBytes);
    std::swap(m_free, fresh.m_free);
    std::swap(m_freeBytes, fresh.m_freeBytes);
    std::swap(m_rows, fresh.m_rows);
    std::swap(m_flags, fresh.m_flags);
    ++m_generation;
    ++m_structure;
}

// There must be a row, as pop_back on an empty vector is undefined. Its bytes in the block are not
// reclaimed.
void RowStore::removeLastRow()
{
    waitForReaders();
    m_rows.pop_back();
    m_flags.pop_back();
    ++m_generation;
    ++m_structure;
}

// Only sets a flag: the row stays in m_rows, still counts in rowCount, and the numbers of the rows
// after it do not shift.
void RowStore::markDeleted(int row)
{
    waitForReaders();
    m_flags[size_t(row)] |= FlagDeleted;
    ++m_generation;
    ++m_structure;
}

// Counts as a change of structure although the number of rows stays the same.
void RowStore::setPendingNew(int row, bool pending)
{
    waitForReaders();
    // Only this one bit changes, so a deleted mark on the row survives.
    if (pending)
        m_flags[size_t(row)] |= FlagPendingNew;
    else
        m_flags[size_t(row)] &= std::uint8_t(~FlagPendingNew);
    ++m_generation;
    ++m_structure;
}

// Decodes the row in a single pass. Fetching 20 columns one by one would restart at the first cell
// each time and skip 190 cells in all.
void RowStore::readRow(int row, std::vector<Cell> &cells) const
{
    cells.resize(size_t(columnCount()));
    const char *p = m_rows[size_t(row)];
    // Only the fields belonging to the cell's type are set; the others may hold values of an
    // earlier row when the vector is reused, so callers must look at the type first.
    for (Cell &cell : cells) {
        const char t = *p++;
        cell.type = tagType(t);
        switch (cell.type) {
        case Integer: {
            const int n = tagSmall(t);
            quint64 bits = 0;
            for (int i = 0; i < n; ++i)
                bits |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
            // Moves the top stored byte to the top of the word, so that shifting back copies its
            // sign: the one byte 0xFE becomes -2.
            const int shift = 64 - 8 * n;
            cell.integer = n == 0 ? 0 : qint64(bits << shift) >> shift;
            p += n;
            break;
        }
        case Real:
            // Cells follow each other without padding, so the double may be unaligned and has to
            // be copied out.
            std::memcpy(&cell.real, p, sizeof cell.real);
            p += sizeof cell.real;
            break;
        case Text:
        case Blob:
            cell.size = int(readLength(t, p));
            // Points into the block and has no terminator; the next cell's tag comes right after
            // it.
            cell.bytes = p;
            p += cell.size;
            break;
        case Null:
        default:
            break;
        }
    }
}

RowStore::CellType RowStore::cellType(int row, int column) const
{
    return tagType(*cell(row, column));
}

// The type comes from the cell's tag, not from the column, so a text in a column declared as a
// number comes back as text.
QVariant RowStore::storedValue(int row, int column) const
{
    const char *p = cell(row, column);
    const char t = *p++;
    switch (tagType(t)) {
    case Integer: {
        const int n = tagSmall(t);
        quint64 bits = 0;
        for (int i = 0; i < n; ++i)
            bits |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
        const int shift = 64 - 8 * n;
        const qint64 v = n == 0 ? 0 : qint64(bits << shift) >> shift;
        return QVariant(v);
    }
    case Real: {
        double v;
        std::memcpy(&v, p, sizeof v);
        return QVariant(v);
    }
    case Text: {
        // The length is read in a statement of its own because readLength moves p to the first
        // byte of the text.
        const std::uint32_t length = readLength(t, p);
        return QVariant(decodeStoredText(p, int(length)));
    }
    case Blob: {
        const std::uint32_t length = readLength(t, p);
        return QVariant(QByteArray(p, qsizetype(length)));
    }
    case Null:
    default:
        return QVariant();
    }
}

QVariant RowStore::exactValue(int row, int column) const
{
    int size = 0;
    // An empty text still gives a non-null pointer, so it too comes back as StoredText.
    if (const char *text = textBytes(row, column, &size))
        return QVariant::fromValue(StoredText{QByteArray(text, size)});
    return storedValue(row, column);
}

// Converts only where the stored type fits the column's kind: in a Boolean column an integer 2
// becomes true, while a text there is returned as it is.
QVariant RowStore::value(int row, int column) const
{
    QVariant v = storedValue(row, column);
    const FieldKind kind = m_columns[column].kind;
    if (kind == FieldKind::Boolean && v.typeId() == QMetaType::LongLong)
        return QVariant(v.toLongLong() != 0);
    if (kind == FieldKind::Date && v.typeId() == QMetaType::QString) {
        const QString text = v.toString();
        // Ten characters hold the date alone, so "2024-03-05 14:30:00" gives 5 March 2024 without
        // its time. Text that is no date stays a string.
        const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
        if (d.isValid())
            return QVariant(d);
    }
    return v;
}

QString RowStore::displayText(int row, int column) const
{
    const QVariant v = value(row, column);
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Fifteen digits hide binary rounding: the sum of 0.1 and 0.2 shows as 0.3.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

// Rows marked deleted are counted too; tags, lengths, numbers and the old bytes of replaced rows
// are not.
size_t RowStore::valueBytes() const
{
    size_t total = 0;
    for (int r = 0; r < rowCount(); ++r) {
        const char *p = m_rows[size_t(r)];
        for (int c = 0; c < columnCount(); ++c) {
            const char t = *p;
            if (tagType(t) == Text || tagType(t) == Blob) {
                // A copy is moved, since skipCell needs p still at the tag.
                const char *q = p + 1;
                total += readLength(t, q);
            }
            p = skipCell(p);
        }
    }
    return total;
}
