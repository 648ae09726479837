#pragma once

#include <QtGlobal>

#include <cstdint>
#include <unordered_map>
#include <vector>

class RowStore;

// Where every row's value in one column stands in the order a sort puts them: equal values
// share a rank, empty values rank first, then numbers by value, then text as the Chinese
// locale orders it (by pinyin), letter case aside. Ranks are made once per column, in
// parallel over chunks of the rows, and kept while the rows stay unchanged, so that sorting
// again, either way, compares small numbers only.
class SortKeys
{
public:
    struct Ranks {
        quint64 generation = 0;  // the store's generation they were made for
        std::vector<std::uint32_t> ofRow;  // rank of each store row
    };

    // The ranks of `column` for `rows` as they are now. Reads the rows only, so that it may
    // run on another thread while the rows are held unchanged (RowStore::beginReading).
    static Ranks make(const RowStore &rows, int column);

    // The kept ranks of `column`, made first when missing or made for rows since changed.
    const std::vector<std::uint32_t> &ranks(const RowStore &rows, int column);
    // Whether the kept ranks of `column` fit the rows as they are now.
    bool has(const RowStore &rows, int column) const;
    void keep(int column, Ranks ranks);

private:
    std::unordered_map<int, Ranks> m_columns;
};
