#pragma once

#include <QString>

#include <vector>

class RowStore;
class SortKeys;

// The order a record set's Sort names: "[column] ASC" or "[column] DESC", several separated
// by ",". Text sorts as the Chinese locale orders it (by pinyin), numbers by value, empty
// values first; rows equal in every column keep their order.
class SortOrder
{
public:
    // Reads `text` against the columns of `rows`. Throws DbError(BadQuery) for malformed text
    // or an unknown column.
    static SortOrder parse(const QString &text, const RowStore &rows);

    // Puts `view`, rows of `rows`, in this order, with the ranks `keys` keeps (made for the
    // columns that have none).
    void apply(std::vector<int> &view, const RowStore &rows, SortKeys &keys) const;
    // The columns it sorts by, the first first.
    std::vector<int> columns() const;

private:
    struct Column {
        int column;
        bool descending;
    };
    std::vector<Column> m_columns;
};
