#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <memory>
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

// The rows of one query result, shared by a record set and its clones. Each row is one block
// of memory: the offsets of its cells, then each cell as a type byte and its value, text kept
// in the engine's UTF-8. Values become QVariants only when asked for.
class RowStore : public QObject
{
    Q_OBJECT
public:
    enum CellType : std::uint8_t { Null = 0, Integer = 1, Real = 2, Text = 3, Blob = 4 };

    struct Column {
        QString name;
        QString declaredType;
        FieldKind kind = FieldKind::Unknown;
        QString table;   // base table the column comes from, empty for an expression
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
        void beginCell(CellType type);
        std::vector<char> m_payload;
        std::vector<std::uint32_t> m_offsets;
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

    CellType cellType(int row, int column) const;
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

    // Bytes held by the rows (cells, offsets and the row table).
    size_t memoryBytes() const;
    // Bytes of the stored text and blob values.
    size_t valueBytes() const;

    void notifyRowChanged(int row) { emit rowChanged(row); }
    void notifyRowsChanged() { emit rowsChanged(); }

signals:
    void rowChanged(int row);
    void rowsChanged();

private:
    enum Flag : std::uint8_t { FlagDeleted = 1, FlagPendingNew = 2 };
    std::unique_ptr<char[]> pack(const RowBuilder &builder, size_t *size) const;
    const char *cell(int row, int column, std::uint32_t *length) const;

    QVector<Column> m_columns;
    QHash<QString, int> m_columnByName;
    std::vector<std::unique_ptr<char[]>> m_rows;
    std::vector<std::uint32_t> m_rowSizes;
    std::vector<std::uint8_t> m_flags;
    quint64 m_generation = 0;
    quint64 m_structure = 0;
};
