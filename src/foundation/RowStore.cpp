/*
 * Keeps table rows in memory, each packed into one block, and turns their cells back into values.
 * A RowBuilder collects the cells of one row, and appendRow or replaceRow packs them; reading goes
 * through cell(), then storedValue(), value() and displayText(), each building on the one before.
 * The lists of blocks, sizes and flags run in parallel by row number and must change together.
 * Each row change raises m_generation, and adding, removing or flagging a row also raises
 * m_structure. Row and column numbers are not checked here, so callers must pass existing ones.
 */
#include "RowStore.h"

#include <QUtf8StringView>

#include <QDate>

#include <cstring>

// Matches by substring, and the first hit wins, so the order of the tests is part of the result:
// "DATE TEXT" is a Date because dates are tested before text. "VARCHAR(20)" gives Text, and an
// empty or unmatched type gives Unknown.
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
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT"))
        || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("MEMO")))
        return FieldKind::Text;
    if (t.contains(QLatin1String("BLOB")) || t.contains(QLatin1String("BINARY")))
        return FieldKind::Blob;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA"))
        || t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("NUM"))
        || t.contains(QLatin1String("DEC")) || t.contains(QLatin1String("CURRENCY"))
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
    out.reserve(size);
    int i = 0;
    // The bounds test comes first, so a character cut off at the end of the bytes is never read
    // past the end.
    auto continuation = [&](int at) { return at < size && (p[at] & 0xC0) == 0x80; };
    while (i < size) {
        const unsigned char b = p[i];
        char32_t code = 0;
        int length = 0;
        if (b < 0x80) {
            code = b;
            length = 1;
        } else if (b >= 0xC2 && b < 0xE0 && continuation(i + 1)) {
            code = char32_t(b & 0x1F) << 6 | (p[i + 1] & 0x3F);
            length = 2;
        } else if (b >= 0xE0 && b < 0xF0 && continuation(i + 1) && continuation(i + 2)) {
            code = char32_t(b & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
            // A value below 0x800 would have fitted in fewer bytes and is refused. Surrogates are
            // let through on purpose: ED A0 80 gives 0xD800.
            length = code >= 0x800 ? 3 : 0;
        } else if (b >= 0xF0 && b < 0xF5 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
            code = char32_t(b & 0x07) << 18 | char32_t(p[i + 1] & 0x3F) << 12 | char32_t(p[i + 2] & 0x3F) << 6
                | (p[i + 3] & 0x3F);
            length = code >= 0x10000 && code <= 0x10FFFF ? 4 : 0;
        }
        if (length == 0) {
            out += QChar(QChar::ReplacementCharacter);
            // Only one byte is skipped, so the bytes after it are tried again as possible starts
            // of a character.
            ++i;
            continue;
        }
        // QString holds UTF-16, so a code point from 0x10000 up needs a surrogate pair.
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
    QString text = QString::fromUtf8(bytes, size);
    // U+FFFD may be a genuine part of the stored text, so its presence alone proves nothing. The
    // slower decoder runs only if the bytes are also not valid UTF-8.
    if (text.contains(QChar(QChar::ReplacementCharacter))
        && !QUtf8StringView(bytes, size).isValidUtf8())
        return decodeAllowingSurrogates(reinterpret_cast<const unsigned char *>(bytes), size);
    return text;
}

bool holdsWholeNumber(const QVariant &value)
{
    // The held type decides, not whether a conversion would work: a QString "12" is not a whole
    // number here.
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

// ---- RowBuilder ----------------------------------------------------------------------------

void RowStore::RowBuilder::reset(int columns)
{
    // Must run before the cells of another row are added, or pack() would include those of the
    // previous row too.
    m_payload.clear();
    m_offsets.clear();
    m_offsets.reserve(size_t(columns) + 1);
}

void RowStore::RowBuilder::beginCell(CellType type)
{
    // Taken before the type byte is added, so the offset points at that byte. It counts from the
    // start of the payload; pack() later shifts it by the header size.
    m_offsets.push_back(std::uint32_t(m_payload.size()));
    m_payload.push_back(char(type));
}

void RowStore::RowBuilder::addNull()
{
    beginCell(Null);
}

void RowStore::RowBuilder::addInteger(qint64 v)
{
    beginCell(Integer);
    const char *p = reinterpret_cast<const char *>(&v);
    m_payload.insert(m_payload.end(), p, p + sizeof v);
}

void RowStore::RowBuilder::addReal(double v)
{
    beginCell(Real);
    const char *p = reinterpret_cast<const char *>(&v);
    m_payload.insert(m_payload.end(), p, p + sizeof v);
}

void RowStore::RowBuilder::addText(const char *utf8, int bytes)
{
    beginCell(Text);
    m_payload.insert(m_payload.end(), utf8, utf8 + bytes);
}

void RowStore::RowBuilder::addBlob(const void *data, int bytes)
{
    beginCell(Blob);
    const char *p = static_cast<const char *>(data);
    m_payload.insert(m_payload.end(), p, p + bytes);
}

void RowStore::RowBuilder::addVariant(const QVariant &v)
{
    // Tested first because a variant can have a type but no value; a null integer would otherwise
    // be stored as 0.
    if (v.isNull() || !v.isValid()) {
        addNull();
        return;
    }
    if (holdsWholeNumber(v)) {
        // Booleans come this way too and are stored as 1 or 0; value() turns them back into a
        // Boolean for a Boolean column.
        addInteger(v.toLongLong());
        return;
    }
    if (holdsRealNumber(v)) {
        addReal(v.toDouble());
        return;
    }
    // These bytes go in untouched, so a text taken with exactValue() is stored again byte for
    // byte, even where it is not valid UTF-8.
    if (v.userType() == qMetaTypeId<StoredText>()) {
        const QByteArray &bytes = v.value<StoredText>().bytes;
        addText(bytes.constData(), int(bytes.size()));
        return;
    }
    switch (v.typeId()) {
    case QMetaType::QDate: {
        // The ISO form is the one value() parses when it reads a Date column.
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
        const QByteArray text = v.toString().toUtf8();
        addText(text.constData(), int(text.size()));
        break;
    }
    }
}

// ---- RowStore ------------------------------------------------------------------------------

void RowStore::setColumns(QVector<Column> columns)
{
    m_columns = std::move(columns);
    m_columnByName.clear();
    // Going backwards lets the first of several equal names win, as a later insert replaces an
    // earlier one. For ID, Name, id the entry "id" is set to 2 and finally to 0.
    for (int i = int(m_columns.size()) - 1; i >= 0; --i)
        m_columnByName.insert(m_columns[i].name.toLower(), i);
}

int RowStore::columnIndex(const QString &name) const
{
    return m_columnByName.value(name.toLower(), -1);
}

// The block starts with one 32-bit offset per cell plus a closing one, followed by the cells;
// offsets count from the start of the block. An integer and the text "ab" take 9 and 3 bytes after
// a 12-byte header, so the offsets are 12, 21 and 24. The closing offset lets cell() work out the
// last cell's length like any other.
std::unique_ptr<char[]> RowStore::pack(const RowBuilder &builder, size_t *size) const
{
    const size_t n = builder.m_offsets.size();
    const size_t header = (n + 1) * sizeof(std::uint32_t);
    *size = header + builder.m_payload.size();
    std::unique_ptr<char[]> block(new char[*size]);
    auto *offsets = reinterpret_cast<std::uint32_t *>(block.get());
    for (size_t i = 0; i < n; ++i)
        offsets[i] = std::uint32_t(header + builder.m_offsets[i]);
    offsets[n] = std::uint32_t(*size);
    if (!builder.m_payload.empty())
        std::memcpy(block.get() + header, builder.m_payload.data(), builder.m_payload.size());
    return block;
}

int RowStore::appendRow(const RowBuilder &row)
{
    size_t size = 0;
    m_rows.push_back(pack(row, &size));
    m_rowSizes.push_back(std::uint32_t(size));
    m_flags.push_back(0);
    ++m_generation;
    ++m_structure;
    return int(m_rows.size()) - 1;
}

void RowStore::replaceRow(int row, const RowBuilder &builder)
{
    size_t size = 0;
    // The old block is freed here, so pointers obtained from cell() for this row become invalid.
    // The row keeps its number and flags, which is why m_structure stays as it is.
    m_rows[size_t(row)] = pack(builder, &size);
    m_rowSizes[size_t(row)] = std::uint32_t(size);
    ++m_generation;
}

void RowStore::removeLastRow()
{
    // The store must hold at least one row.
    m_rows.pop_back();
    m_rowSizes.pop_back();
    m_flags.pop_back();
    ++m_generation;
    ++m_structure;
}

void RowStore::markDeleted(int row)
{
    // The row stays in place with its data, so the numbers of the rows after it do not shift.
    m_flags[size_t(row)] |= FlagDeleted;
    ++m_generation;
    ++m_structure;
}

void RowStore::setPendingNew(int row, bool pending)
{
    if (pending)
        m_flags[size_t(row)] |= FlagPendingNew;
    else
        m_flags[size_t(row)] &= std::uint8_t(~FlagPendingNew);
    ++m_generation;
    ++m_structure;
}

// Returns a pointer into the row's block, at the cell's type byte, and a length that includes that
// byte. The payload is therefore one byte further on and one byte shorter.
const char *RowStore::cell(int row, int column, std::uint32_t *length) const
{
    const char *block = m_rows[size_t(row)].get();
    const auto *offsets = reinterpret_cast<const std::uint32_t *>(block);
    *length = offsets[column + 1] - offsets[column];
    return block + offsets[column];
}

RowStore::CellType RowStore::cellType(int row, int column) const
{
    std::uint32_t length = 0;
    return CellType(*cell(row, column, &length));
}

QVariant RowStore::storedValue(int row, int column) const
{
    std::uint32_t length = 0;
    const char *c = cell(row, column, &length);
    const char *payload = c + 1;
    const int bytes = int(length) - 1;
    switch (CellType(*c)) {
    case Integer: {
        qint64 v;
        // The payload follows a single type byte and may lie at any address, so the number is
        // copied out instead of being read through a cast pointer.
        std::memcpy(&v, payload, sizeof v);
        return QVariant(v);
    }
    case Real: {
        double v;
        std::memcpy(&v, payload, sizeof v);
        return QVariant(v);
    }
    case Text: return QVariant(decodeStoredText(payload, bytes));
    case Blob: return QVariant(QByteArray(payload, bytes));
    case Null:
    default: return QVariant();
    }
}

QVariant RowStore::exactValue(int row, int column) const
{
    std::uint32_t length = 0;
    const char *c = cell(row, column, &length);
    if (CellType(*c) == Text)
        return QVariant::fromValue(StoredText{QByteArray(c + 1, int(length) - 1)});
    return storedValue(row, column);
}

QVariant RowStore::value(int row, int column) const
{
    QVariant v = storedValue(row, column);
    const FieldKind kind = m_columns[column].kind;
    // Applies only to stored integers, any non-zero one being true; other contents of a Boolean
    // column come back as stored.
    if (kind == FieldKind::Boolean && v.typeId() == QMetaType::LongLong)
        return QVariant(v.toLongLong() != 0);
    if (kind == FieldKind::Date && v.typeId() == QMetaType::QString) {
        const QString text = v.toString();
        // Ten characters cover the date part, so "2006-01-17 08:30:00" gives 2006-01-17. Text that
        // does not parse is returned unchanged as text.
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
    // Fifteen significant digits hide binary rounding: the sum of 0.1 and 0.2 shows as 0.3.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

size_t RowStore::memoryBytes() const
{
    // Counts the reserved capacity of the three lists, not just the part in use, plus the size of
    // each row block. Column descriptions are not included.
    size_t total = m_rows.capacity() * sizeof(std::unique_ptr<char[]>)
        + m_rowSizes.capacity() * sizeof(std::uint32_t) + m_flags.capacity();
    for (std::uint32_t size : m_rowSizes)
        total += size;
    return total;
}

size_t RowStore::valueBytes() const
{
    size_t total = 0;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c) {
            std::uint32_t length = 0;
            const char *p = cell(r, c, &length);
            // Only text and blob contents count, without their type byte; numbers and nulls add
            // nothing.
            if (CellType(*p) == Text || CellType(*p) == Blob)
                total += length - 1;
        }
    return total;
}
