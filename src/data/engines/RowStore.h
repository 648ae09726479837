#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The kind of a column, from its declared type.
enum class FieldKind { Text, Integer, Real, Boolean, Date, Blob, Unknown };

FieldKind fieldKindFromDeclaredType(const QString &declaredType);

// A text exactly as the engine stored it, byte for byte, even where it is not valid UTF-8
// (another tool may have written a lone surrogate): what a write compares with, so that a
// row whose text cannot be represented exactly as a QString can still be saved and deleted.
struct StoredText {
    QByteArray bytes;
};
Q_DECLARE_METATYPE(StoredText)

// The stored UTF-8 as a QString, keeping everything a QString can hold: a leading U+FEFF,
// U+0000, and surrogates written on their own in three bytes each. Only bytes that are no
// character at all become U+FFFD.
QString decodeStoredText(const char *bytes, int size);

// Whether a value is a whole number (or a flag) to be stored as an integer.
bool holdsWholeNumber(const QVariant &value);
bool holdsRealNumber(const QVariant &value);

// The rows of one query result, shared by a record set and its clones. Rows are packed one
// after another into large blocks of memory; each cell is one tag byte (its type and, for a
// short value, its length), the length when it does not fit the tag, and the value: text in
// the engine's UTF-8, integers in as few bytes as they need. Values become QVariants only
// when asked for.
class RowStore : public QObject
{
    Q_OBJECT
public:
    enum CellType : std::uint8_t { Null = 0, Integer = 1, Real = 2, Text = 3, Blob = 4 };

    struct Column {
        QString name;
        QString declaredType;
        FieldKind kind = FieldKind::Unknown;
        QString table;  // base table the column comes from, empty for an expression
        QString origin;  // its name in that table
    };

    // Collects the cells of one row before it is stored.
    class RowBuilder
    {
    public:
        void reset(int columns);
        void addNull();
        void addInteger(qint64 v);
        void addReal(double v);
        void addText(const char *utf8, int bytes);
        void addBlob(const void *data, int bytes);
        void addVariant(const QVariant &v);

    private:
        friend class RowStore;
        void addBytes(CellType type, const char *data, int bytes);
        std::vector<char> m_payload;
    };

    void setColumns(QVector<Column> columns);
    const QVector<Column> &columns() const { return m_columns; }
    int columnCount() const { return int(m_columns.size()); }
    // Column position by name, ignoring letter case; -1 when there is none.
    int columnIndex(const QString &name) const;

    int rowCount() const { return int(m_rows.size()); }
    int appendRow(const RowBuilder &row);
    void replaceRow(int row, const RowBuilder &builder);
    void removeLastRow();
    // Takes every row of `fresh` (a result of the same query, with the same columns) in place
    // of the rows held; `fresh` is left empty.
    void replaceRowsWith(RowStore &fresh);

    // One cell as stored: its type and its value (bytes for text, in UTF-8, and blobs).
    struct Cell {
        CellType type = Null;
        qint64 integer = 0;
        double real = 0;
        const char *bytes = nullptr;
        int size = 0;
    };
    // Every cell of a row, in column order (bytes valid while the row is unchanged).
    void readRow(int row, std::vector<Cell> &cells) const;

    CellType cellType(int row, int column) const;
    // Asks the processor to fetch a row that is about to be read (a search over many rows
    // waits on memory, not on comparing).
    void prefetch(int row) const
    {
        const char *p = m_rows[size_t(row)];
        __builtin_prefetch(p);
        __builtin_prefetch(p + 64);
    }
    // The stored UTF-8 of a text cell (valid while the row is unchanged); nullptr for a cell
    // of another type.
    const char *textBytes(int row, int column, int *size) const
    {
        const char *p = cell(row, column);
        const char t = *p++;
        if (tagType(t) != Text) {
            *size = 0;
            return nullptr;
        }
        *size = int(readLength(t, p));
        return p;
    }
    // The value for callers: null, QString, qint64, double, bool, QDate or QByteArray.
    QVariant value(int row, int column) const;
    // The value exactly as stored, for comparing with the database: null, QString (the stored
    // text), qint64, double or QByteArray.
    QVariant storedValue(int row, int column) const;
    // The same with a text as StoredText: the bytes the engine holds.
    QVariant exactValue(int row, int column) const;
    // Text of the value as it is shown (dates as yyyy-MM-dd), empty for null.
    QString displayText(int row, int column) const;

    bool isDeleted(int row) const { return m_flags[size_t(row)] & FlagDeleted; }
    void markDeleted(int row);
    bool isPendingNew(int row) const { return m_flags[size_t(row)] & FlagPendingNew; }
    void setPendingNew(int row, bool pending);

    // Counts every change, so that views over the rows know to rebuild.
    quint64 generation() const { return m_generation; }
    // Counts only changes that add or remove rows.
    quint64 structureGeneration() const { return m_structure; }

    // Bytes of the stored text and blob values.
    size_t valueBytes() const;

    // Another thread reads the rows from beginReading (called on the store's own thread) to
    // endReading (called on the reading thread); every change of the rows meanwhile waits for
    // the reading to end, so that the reader sees the rows as they were when it began.
    void beginReading();
    void endReading();

    void notifyRowChanged(int row) { emit rowChanged(row); }
    void notifyRowsChanged() { emit rowsChanged(); }

signals:
    void rowChanged(int row);
    void rowsChanged();

private:
    enum Flag : std::uint8_t { FlagDeleted = 1, FlagPendingNew = 2 };
    const char *store(const RowBuilder &builder);
    void waitForReaders()
    {
        if (m_readers.load(std::memory_order_acquire) != 0)
            waitUntilNoReaders();
    }
    void waitUntilNoReaders();

    // Reading the packed cells (see the class comment); inline, as searches read them for
    // every row.
    static constexpr int kShortLength = 31;
    static CellType tagType(char t) { return CellType((static_cast<unsigned char>(t) >> 5) & 7); }
    static int tagSmall(char t) { return static_cast<unsigned char>(t) & 31; }
    // The length of a text or blob cell; `p` points after the tag and is moved past it.
    static std::uint32_t readLength(char t, const char *&p)
    {
        const int small = tagSmall(t);
        if (small < kShortLength)
            return std::uint32_t(small);
        std::uint32_t length = 0;
        int shift = 0;
        for (;;) {
            const auto byte = static_cast<unsigned char>(*p++);
            length |= std::uint32_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return length;
            shift += 7;
        }
    }
    // The cell after the one at `p`.
    static const char *skipCell(const char *p)
    {
        const char t = *p++;
        switch (tagType(t)) {
        case Integer:
            return p + tagSmall(t);
        case Real:
            return p + sizeof(double);
        case Text:
        case Blob: {
            const std::uint32_t length = readLength(t, p);
            return p + length;
        }
        case Null:
        default:
            return p;
        }
    }
    const char *cell(int row, int column) const
    {
        const char *p = m_rows[size_t(row)];
        for (int c = 0; c < column; ++c)
            p = skipCell(p);
        return p;
    }

    QVector<Column> m_columns;
    QHash<QString, int> m_columnByName;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockBytes = 0;  // bytes held by m_blocks
    char *m_free = nullptr;  // free space at the end of the last block
    size_t m_freeBytes = 0;
    std::vector<const char *> m_rows;  // where each row starts
    std::vector<std::uint8_t> m_flags;
    quint64 m_generation = 0;
    quint64 m_structure = 0;
    std::atomic<int> m_readers{0};
    std::mutex m_readersMutex;
    std::condition_variable m_readersDone;
};
