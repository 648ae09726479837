/*
 * Turns a sort text into column indexes with directions and reorders a list of row numbers by
 * them. Names are resolved against the store in parse, so the order must be applied to rows whose
 * columns still stand at the same indexes. Applying it compares no values: it takes the ranks of
 * each column from the keys, then fills buckets for a single column or runs a comparison sort for
 * several.
 */
#include "records/SortOrder.h"

#include "engines/DbError.h"
#include "engines/RowStore.h"
#include "records/Criterion.h"
#include "records/Dialect.h"
#include "records/SortKeys.h"

#include <algorithm>
#include <cstdint>

namespace {

bool isComma(const Dialect::Token &t)
{
    return t.type == Dialect::Token::Symbol && t.text == QLatin1String(",");
}

}  // namespace

SortOrder SortOrder::parse(const QString &text, const RowStore &rows)
{
    // "<field> [ASC|DESC], …", read by the dialect's tokenizer.
    std::vector<Dialect::Token> tokens;
    try {
        tokens = Dialect::tokenize(text);
    } catch (const DbError &) {
        throw DbError(DbError::Kind::BadQuery, QStringLiteral("排序条件“%1”的写法不正确。").arg(text));
    }
    SortOrder order;
    // A part with no tokens, as between two commas or after the last one, adds no column.
    for (size_t begin = 0; begin < tokens.size();) {
        size_t end = begin;
        while (end < tokens.size() && !isComma(tokens[end]))
            ++end;
        size_t nameEnd = end;
        bool descending = false;
        // A direction needs a name before it: "DESC" alone is read as a field name, "DESC DESC"
        // sorts that field downwards.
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
            const QString name = FieldNameIn(text, tokens, begin, nameEnd);
            const int column = rows.columnIndex(name);
            if (column < 0)
                throw DbError(DbError::Kind::BadQuery, QStringLiteral("排序的字段“%1”不存在。").arg(name));
            order.m_columns.push_back({column, descending});
        }
        begin = end + 1;
    }
    return order;
}

std::vector<int> SortOrder::columns() const
{
    std::vector<int> columns;
    for (const Column &c : m_columns)
        columns.push_back(c.column);
    return columns;
}

namespace {

// One column: the rows bucketed by rank, each bucket in the view's order, so that equal
// values keep their order either way.
void sortByRanks(std::vector<int> &view, const std::vector<std::uint32_t> &rank, bool descending)
{
    std::uint32_t highest = 0;
    for (int row : view)
        highest = std::max(highest, rank[size_t(row)]);
    // Bucket b is counted in slot b + 1, so the running sum leaves its first position in slot b.
    // Ranks 0, 2, 0 give 0, 2, 0, 1 and then 0, 2, 2, 3: rank 0 starts at 0, rank 2 at 2.
    std::vector<std::uint32_t> start(size_t(highest) + 2, 0);
    for (int row : view)
        ++start[size_t(descending ? highest - rank[size_t(row)] : rank[size_t(row)]) + 1];
    for (size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<int> sorted(view.size());
    for (int row : view)
        sorted[start[size_t(descending ? highest - rank[size_t(row)] : rank[size_t(row)])]++] = row;
    view.swap(sorted);
}

}  // namespace

void SortOrder::apply(std::vector<int> &view, const RowStore &rows, SortKeys &keys) const
{
    if (m_columns.empty())
        return;
    // These point into what the keys keep, so fetching a later column must leave the earlier
    // vectors in place.
    std::vector<const std::vector<std::uint32_t> *> ranks;
    for (const Column &c : m_columns)
        ranks.push_back(&keys.ranks(rows, c.column));
    if (m_columns.size() == 1) {
        sortByRanks(view, *ranks.front(), m_columns.front().descending);
        return;
    }
    std::stable_sort(view.begin(), view.end(), [&](int a, int b) {
        for (size_t k = 0; k < m_columns.size(); ++k) {
            const std::uint32_t x = (*ranks[k])[size_t(a)];
            const std::uint32_t y = (*ranks[k])[size_t(b)];
            if (x != y)
                return m_columns[k].descending ? x > y : x < y;
        }
        return false;
    });
}
