#pragma once

#include "records/Dialect.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class RowStore;

// A condition on one column of a result, as Find and Filter take it: "<field> = value",
// "<field> <> value", "<field> like 'pattern'" or "<field> not like 'pattern'", the value a
// text, a date or a number. A like pattern is prepared once and compared with the stored
// UTF-8 where letter case cannot matter (a pattern whose characters no other character folds
// to, or an ASCII value); other values are compared as text, as they are shown.
class Criterion
{
public:
    // Reads `text` against the columns of `rows`. Throws DbError(BadQuery) for a criterion of
    // another form or an unknown column.
    static Criterion parse(const QString &text, const RowStore &rows);

    // Whether row `row` of `rows` (the rows the criterion was read against) meets it. An empty
    // cell meets no criterion.
    bool matches(const RowStore &rows, int row) const;

    // A "like" pattern split at its wildcards ("%" and "*").
    struct LikePattern {
        QStringList pieces;
        std::vector<QByteArray> folded;  // each piece case-folded, in UTF-8
        // Every character of the pattern is one that no other character folds to, so the
        // stored bytes can be compared as they are.
        bool bytesAsStored = true;
    };

private:
    enum Op { Like, NotLike, Equal, NotEqual };
    Criterion(Op op, int column) : m_op(op), m_column(column) { }
    void readValue(const QString &text, const std::vector<Dialect::Token> &tokens, size_t valueAt);
    bool isLike() const { return m_op == Like || m_op == NotLike; }
    bool equals(const RowStore &rows, int row, const QString &shown) const;

    Op m_op;
    int m_column;
    QString m_text;
    std::optional<double> m_number;
    LikePattern m_like;  // for Like and NotLike
};

// The field named by tokens [begin, end) of `text`: one [name], or the words as written (a
// name without brackets may hold blanks).
QString FieldNameIn(const QString &text, const std::vector<Dialect::Token> &tokens, size_t begin, size_t end);
