/*
 * Parses one condition of the form field, operator, value and tests rows of a RowStore against it.
 * Parsing resolves the column and prepares the value once: a like pattern is cut at its wildcards,
 * a number is converted, a date becomes ISO text. matches then runs per row and tries the stored
 * UTF-8 bytes first for like conditions. When the bytes cannot decide, it falls back to comparing
 * the displayed text, so both paths must give the same answer for the same pattern.
 */
#include "records/Criterion.h"

#include "engines/DbError.h"
#include "engines/RowStore.h"

#include <cstring>

namespace {

using LikePattern = Criterion::LikePattern;

[[noreturn]] void badCriterion(const QString &text)
{
    throw DbError(DbError::Kind::BadQuery, QStringLiteral("查找或筛选条件“%1”的写法不正确。").arg(text));
}

// How many characters fold to each character (0, 1 or 2 for "more than one").
const std::vector<std::uint8_t> &foldSources()
{
    // Built once, on first use, over the whole Unicode range. The count stops at 2 because callers
    // need to know just whether it is exactly one: for "s", the characters "S", "s" and U+017F all
    // fold to it, and the entry stays at 2.
    static const std::vector<std::uint8_t> sources = [] {
        std::vector<std::uint8_t> count(0x110000, 0);
        for (char32_t c = 0; c < 0x110000; ++c) {
            // Surrogate code points are not characters by themselves.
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
    // Setting bit 0x20 turns an ASCII capital into its small letter (0x41 becomes 0x61), so one
    // range test covers both cases.
    if (c < 0x80)
        return !((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (c == 0xFFFD || c >= 0x110000)
        return false;  // undecodable bytes read as U+FFFD
    // The character must fold to itself and be the sole one that does. "中" passes; "é" does not,
    // since "É" folds to it as well.
    return QChar::toCaseFolded(c) == c && foldSources()[c] == 1;
}

LikePattern prepareLike(const QString &pattern)
{
    // Both % and * stand for any run of characters, and the pieces are the texts between them:
    // "%矿%" gives "", "矿", "", and a pattern without wildcards gives one piece. There is always at
    // least one piece, which the matchers rely on when they take the first.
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
        // A single character with a case variant clears the flag, and the bytes may then no longer
        // be compared exactly.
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
    // Taking the leftmost place for each middle piece leaves the most text for the pieces after
    // it, so no backtracking is needed.
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
        const qsizetype at = value.indexOf(pieces[i], from, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        from = at + pieces[i].size();
    }
    const QString &last = pieces.last();
    // The length test keeps the last piece from overlapping text already used: "ab%ba" against
    // "aba" has one character left after "ab", fewer than two, and fails although the value ends
    // in "ba".
    return value.size() - from >= last.size() && value.endsWith(last, Qt::CaseInsensitive);
}

bool isAscii(const char *p, int size)
{
    unsigned char any = 0;
    // A byte beyond ASCII has its high bit set, and the combined value keeps that bit.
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
    // An empty piece, as between two adjacent wildcards, matches where the search stands and uses
    // up nothing.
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
    // With no case variants in the pattern, equal text means equal bytes, so any value can be
    // compared directly. Otherwise the ASCII folding below is enough only for a value that is all
    // ASCII.
    const bool exact = like.bytesAsStored;
    if (!exact && !isAscii(value, size))
        return std::nullopt;
    const char *end = value + size;
    const auto &pieces = like.folded;
    if (pieces.size() == 3 && pieces[0].isEmpty() && pieces[2].isEmpty())  // "%text%", the usual search
        return findBytes(value, end, pieces[1], exact) != nullptr;
    if (pieces.size() == 1)
        return size_t(size) == size_t(pieces[0].size()) && sameBytes(value, pieces[0].constData(), size_t(size), exact);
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
    // As in likeMatches, the last piece must fit into what the earlier pieces left over.
    return end - from >= last.size() && sameBytes(end - last.size(), last.constData(), size_t(last.size()), exact);
}

bool isWord(const Dialect::Token &t, const char *word)
{
    return t.type == Dialect::Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isSymbol(const Dialect::Token &t, const char *symbol)
{
    return t.type == Dialect::Token::Symbol && t.text == QLatin1String(symbol);
}

}  // namespace

QString FieldNameIn(const QString &text, const std::vector<Dialect::Token> &tokens, size_t begin, size_t end)
{
    // A lone Name token gives its own text; anything else is cut from the source between token
    // positions, so a field written as several tokens keeps its spelling and inner spaces.
    if (end == begin + 1 && tokens[begin].type == Dialect::Token::Name)
        return tokens[begin].text.trimmed();
    const qsizetype from = tokens[begin].position;
    const qsizetype to = end < tokens.size() ? tokens[end].position : text.size();
    return text.mid(from, to - from).trimmed();
}

Criterion Criterion::parse(const QString &text, const RowStore &rows)
{
    // "<field> <op> <value>", read by the dialect's tokenizer: the operator is the first "=",
    // "<>", "like" or "not like" outside names and texts.
    std::vector<Dialect::Token> tokens;
    try {
        tokens = Dialect::tokenize(text);
    } catch (const DbError &) {
        // The tokenizer's error is replaced by one that quotes the whole condition.
        badCriterion(text);
    }
    size_t opAt = 0, valueAt = 0;
    Op op = Equal;
    for (; opAt < tokens.size(); ++opAt) {
        const Dialect::Token &t = tokens[opAt];
        valueAt = opAt + 1;
        if (isSymbol(t, "=")) {
            op = Equal;
        } else if (isSymbol(t, "<>")) {
            op = NotEqual;
        } else if (isWord(t, "like")) {
            // "not" counts as an operator only with "like" right after it; otherwise the scan
            // moves on.
            op = Like;
        } else if (isWord(t, "not") && opAt + 1 < tokens.size() && isWord(tokens[opAt + 1], "like")) {
            op = NotLike;
            valueAt = opAt + 2;
        } else {
            continue;
        }
        break;
    }
    // Position 0 means no field stands before the operator, and the end means no operator was
    // found. An operator without a value passes here and is refused in readValue.
    if (opAt == 0 || opAt >= tokens.size())
        badCriterion(text);
    const QString name = FieldNameIn(text, tokens, 0, opAt);
    const int column = rows.columnIndex(name);
    if (column < 0)
        throw DbError(DbError::Kind::BadQuery, QStringLiteral("没有名为“%1”的字段。").arg(name));
    Criterion criterion(op, column);
    criterion.readValue(text, tokens, valueAt);
    return criterion;
}

void Criterion::readValue(const QString &text, const std::vector<Dialect::Token> &tokens, size_t valueAt)
{
    // valueAt is at most tokens.size(), so this cannot wrap. With nothing left, value is null; the
    // tests on left come first in the conditions below and keep it from being read.
    const size_t left = tokens.size() - valueAt;
    const Dialect::Token *value = left >= 1 ? &tokens[valueAt] : nullptr;
    if (left == 1 && value->type == Dialect::Token::String) {
        m_text = value->text;
        if (isLike())
            m_like = prepareLike(m_text);
    } else if (isLike()) {
        badCriterion(text);
    } else if (left == 1 && value->type == Dialect::Token::Date) {
        m_text = value->date.toString(QStringLiteral("yyyy-MM-dd"));
    } else {
        // A number, with its sign when it has one.
        const bool signed_ = left == 2 && (isSymbol(*value, "-") || isSymbol(*value, "+"));
        const Dialect::Token *number = signed_ ? &tokens[valueAt + 1] : value;
        if (!(left == 1 || signed_) || number->type != Dialect::Token::Number)
            badCriterion(text);
        // The sign and digits are joined before conversion: "-" and "5" give "-5" and then -5.0.
        // The text is kept beside the number because equals uses it for cells that do not hold
        // numbers.
        m_text = (signed_ ? value->text : QString()) + number->text;
        bool ok = false;
        m_number = m_text.toDouble(&ok);
        if (!ok)
            badCriterion(text);
    }
}

bool Criterion::matches(const RowStore &rows, int row) const
{
    if (isLike() && rows.columns()[m_column].kind != FieldKind::Date) {
        // Text is compared as stored; a date column's text is compared as it is shown.
        int size = 0;
        // Without stored bytes, or without a verdict from them, the row goes on to the text
        // comparison below.
        if (const char *bytes = rows.textBytes(row, m_column, &size)) {
            if (const std::optional<bool> found = likeMatchesBytes(bytes, size, m_like))
                return m_op == Like ? *found : !*found;
        }
    }
    // A null cell fails here whatever the operator, so "<>" and "not like" do not select it
    // either, in line with SQL.
    if (rows.cellType(row, m_column) == RowStore::Null)
        return false;
    const QString shown = rows.displayText(row, m_column);
    switch (m_op) {
    case Like:
        return likeMatches(shown, m_like);
    case NotLike:
        return !likeMatches(shown, m_like);
    case Equal:
        return equals(rows, row, shown);
    case NotEqual:
        return !equals(rows, row, shown);
    }
    return false;
}

bool Criterion::equals(const RowStore &rows, int row, const QString &shown) const
{
    const RowStore::CellType type = rows.cellType(row, m_column);
    if (type == RowStore::Integer || type == RowStore::Real) {
        bool ok = false;
        // A quoted value is converted on the spot: '12' equals a stored 12. A text that is no
        // number, such as 'abc', equals no numeric cell, so "<>" accepts them all.
        const double wanted = m_number ? *m_number : m_text.toDouble(&ok);
        return (m_number || ok) && rows.storedValue(row, m_column).toDouble() == wanted;
    }
    QString wanted = m_text;
    if (rows.columns()[m_column].kind == FieldKind::Date) {
        // A text that reads as a date is brought to the yyyy-MM-dd form before comparing; one that
        // does not is compared as written.
        const QDate d = Dialect::parseDate(wanted);
        if (d.isValid())
            wanted = d.toString(QStringLiteral("yyyy-MM-dd"));
    }
    return shown.compare(wanted, Qt::CaseInsensitive) == 0;
}
