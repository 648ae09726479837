#include "records/SortOrder.h"

#include "engines/DbError.h"
#include "engines/RowStore.h"
#include "records/Criterion.h"
#include "records/Dialect.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {

// A row's key in one sort column, computed once per row so that sorting many rows stays quick.
struct Key {
    int kind;  // 0 null, 1 number, 2 text
    double number;
    int text;  // index into the collator's keys
};

bool isComma(const Dialect::Token &t)
{
    return t.type == Dialect::Token::Symbol && t.text == QLatin1String(",");
}

int compareKeys(const Key &x, const Key &y, const std::vector<QCollatorSortKey> &texts)
{
    if (x.kind != y.kind)
        return x.kind < y.kind ? -1 : 1;
    if (x.kind == 1)
        return x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
    if (x.kind == 2)
        return texts[size_t(x.text)].compare(texts[size_t(y.text)]);
    return 0;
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
    for (size_t begin = 0; begin < tokens.size();) {
        size_t end = begin;
        while (end < tokens.size() && !isComma(tokens[end]))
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

void SortOrder::apply(std::vector<int> &view, const RowStore &rows) const
{
    if (m_columns.empty())
        return;
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    const size_t n = view.size();
    std::vector<std::vector<Key>> rowKeys(m_columns.size(), std::vector<Key>(n));
    std::vector<QCollatorSortKey> texts;
    for (size_t k = 0; k < m_columns.size(); ++k) {
        const int column = m_columns[k].column;
        for (size_t i = 0; i < n; ++i) {
            const RowStore::CellType type = rows.cellType(view[i], column);
            if (type == RowStore::Null) {
                rowKeys[k][i] = {0, 0, -1};
            } else if (type == RowStore::Integer || type == RowStore::Real) {
                rowKeys[k][i] = {1, rows.storedValue(view[i], column).toDouble(), -1};
            } else {
                texts.push_back(collator.sortKey(rows.displayText(view[i], column)));
                rowKeys[k][i] = {2, 0, int(texts.size()) - 1};
            }
        }
    }
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t k = 0; k < m_columns.size(); ++k) {
            const int c = compareKeys(rowKeys[k][a], rowKeys[k][b], texts);
            if (c != 0)
                return m_columns[k].descending ? c > 0 : c < 0;
        }
        return false;
    });
    std::vector<int> sorted(n);
    for (size_t i = 0; i < n; ++i)
        sorted[i] = view[order[i]];
    view.swap(sorted);
}
