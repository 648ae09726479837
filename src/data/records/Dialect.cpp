/*
 * Turns query text in the Access dialect into the SQL of one engine, with the engine's differences
 * supplied by a SqlWriter. translate splits the text into tokens, pairs the parentheses once, then
 * peels off nested derived tables from the outside in. If it finds such levels it writes them
 * innermost first as a WITH list; otherwise it renders the tokens in their own order and treats
 * only the select list specially. The helpers share one token vector and pass half-open index
 * ranges into it, so the vector must not change once the pairs are known. matchParens has to run
 * before any helper that walks tokens, because those jump from "(" to ")" through its result.
 */
#include "records/Dialect.h"

#include "engines/DbError.h"
#include "engines/SqlWriter.h"

#include <QRegularExpression>

namespace Dialect {

namespace {

[[noreturn]] void fail(const QString &what, qsizetype position)
{
    // Positions count from 0 in the tokens but from 1 in the message: a fault at offset 0 is
    // reported as character 1.
    throw DbError(DbError::Kind::BadQuery,
                  QStringLiteral("查询语句有误:%1(第 %2 个字符处)。").arg(what).arg(position + 1));
}

bool isWordStart(QChar c)
{
    // Anything from 0x80 up may start a word, so names in Chinese need no brackets, and both
    // halves of a surrogate pair stay in the same word.
    return c.isLetter() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

bool isWordPart(QChar c)
{
    // Digits and "$" may continue a word but not start one: "a$1" is one word, while "$a" is
    // refused by tokenize.
    return isWordStart(c) || c.isDigit() || c == QLatin1Char('$');
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')
        || c == QLatin1Char('\f');
}

// Returns the index just after the closing quote. For 'it''s' starting at 0 the content is it's
// and the result is 7. The other kind of quote is plain text inside, so "it's" needs no doubling.
qsizetype readQuoted(const QString &s, qsizetype i, QChar quote, QString *content)
{
    // s[i] is the opening quote; a doubled quote inside stands for one.
    content->clear();
    qsizetype j = i + 1;
    for (;;) {
        // The message points at the opening quote, since the end of the text would not show which
        // quote was left open.
        if (j >= s.size())
            fail(QStringLiteral("引号没有配对"), i);
        if (s[j] == quote) {
            // Looking one character ahead must come before the return, or 'a''b' would end at its
            // second apostrophe and be read as two strings.
            if (j + 1 < s.size() && s[j + 1] == quote) {
                *content += quote;
                j += 2;
                continue;
            }
            return j + 1;
        }
        *content += s[j];
        ++j;
    }
}

// Reads digits, an optional fraction and an optional exponent, and returns the index after them. A
// sign in front is not part of the number; it is a symbol token of its own. In ".5" the first loop
// reads nothing and the fraction supplies the digits.
qsizetype readNumber(const QString &s, qsizetype i)
{
    qsizetype j = i;
    while (j < s.size() && s[j].isDigit())
        ++j;
    if (j < s.size() && s[j] == QLatin1Char('.')) {
        ++j;
        while (j < s.size() && s[j].isDigit())
            ++j;
    }
    if (j < s.size() && (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E'))) {
        // `k` looks ahead while `j` stays on the "e", and `j` moves only once a digit is found.
        // "1.5e-3" is read whole; in "2e+" `j` remains at the "e", which the check below then
        // refuses.
        qsizetype k = j + 1;
        if (k < s.size() && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-')))
            ++k;
        if (k < s.size() && s[k].isDigit()) {
            while (k < s.size() && s[k].isDigit())
                ++k;
            j = k;
        }
    }
    // Without this, "12abc" would split into the number 12 and a word, which could pass for a
    // value and its alias.
    if (j < s.size() && isWordStart(s[j]))
        fail(QStringLiteral("数字后面紧跟着文字"), j);
    return j;
}

bool isKeyword(const Token &t, const char *word)
{
    // Only a bare word can be a keyword: [Order] is a Name token and 'from' a String, so neither
    // ends a clause.
    return t.type == Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isSymbol(const Token &t, const char *symbol)
{
    // The type is compared too, so a parenthesis or comma inside a text does not count as
    // structure.
    return t.type == Token::Symbol && t.text == QLatin1String(symbol);
}

using Tokens = std::vector<Token>;

// For every "(" the index of its ")", found once for the whole query so that walking a
// chain of any depth stays linear; -1 elsewhere.
using Closers = std::vector<qsizetype>;

// Keeps the indexes of the parentheses still open on a stack. For the tokens "( a ( b ) )" the
// inner pair gives closer[2] = 4 and the outer one closer[0] = 5. Both kinds of mismatch throw, so
// afterwards each "(" has a valid closer and callers can use it as an index.
Closers matchParens(const Tokens &t)
{
    Closers closer(t.size(), -1);
    std::vector<qsizetype> open;
    for (size_t i = 0; i < t.size(); ++i) {
        if (isSymbol(t[i], "(")) {
            open.push_back(qsizetype(i));
        } else if (isSymbol(t[i], ")")) {
            if (open.empty())
                fail(QStringLiteral("右括号多于左括号"), t[i].position);
            closer[size_t(open.back())] = qsizetype(i);
            open.pop_back();
        }
    }
    // An unclosed "(" is reported at the last token of the query, where the missing ")" was still
    // awaited.
    if (!open.empty())
        fail(QStringLiteral("括号没有配对"), t.back().position);
    return closer;
}

// Index of the ")" that closes the "(" at `open` when it lies before `end`, or -1.
qsizetype closingParen(const Closers &closer, qsizetype open, qsizetype end)
{
    // Ranges are half-open, so a ")" standing exactly at `end` already lies outside.
    const qsizetype close = closer[size_t(open)];
    return close < end ? close : -1;
}

// Writes tokens as the engine's SQL through its writer.
bool isClauseWord(const Token &t)
{
    // Words that can follow a derived table without being its alias. A column or table of the same
    // name can still serve as an alias when it is in brackets, as it is then a Name token.
    static const char *const words[] = {"where", "order", "group", "having", "union", "inner",  "left",      "right",
                                        "full",  "cross", "join",  "on",     "limit", "except", "intersect", "offset"};
    for (const char *w : words)
        if (isKeyword(t, w))
            return true;
    return false;
}

// For every ")" that closes a derived table standing where a table stands (after From, Join
// or a comma) with no alias after it, the number of the alias it is given; 0 elsewhere.
std::vector<int> derivedTablesWithoutAlias(const Tokens &t, const Closers &closer)
{
    std::vector<int> alias(t.size(), 0);
    int count = 0;
    // The bounds leave room for the token before the "(" and the one after it, both of which are
    // read below.
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        if (!isSymbol(t[i], "(") || !isKeyword(t[i + 1], "select"))
            continue;
        const Token &before = t[i - 1];
        if (!isKeyword(before, "from") && !isKeyword(before, "join") && !isSymbol(before, ","))
            continue;
        const size_t next = size_t(closer[i]) + 1;
        // In "From (Select ...) q" the word q names the table; in "From (Select ...) Where" or at
        // the end of the query nothing does, and the ")" gets the next number. Numbers start at 1
        // so that 0 can mean none.
        const bool named = next < t.size()
            && (isKeyword(t[next], "as") || t[next].type == Token::Name
                || (t[next].type == Token::Word && !isClauseWord(t[next])));
        if (!named)
            alias[size_t(closer[i])] = ++count;
    }
    return alias;
}

// Writes any range of the query's tokens as engine SQL, so that translate can put the pieces in a
// new order. It keeps references to the tokens and the writer, which must outlive it, and works
// out parameter numbers and aliases once for the whole query, by token index.
class Renderer
{
public:
    Renderer(const Tokens &tokens, const Closers &closer, const SqlWriter &writer)
        : m_tokens(tokens), m_writer(writer), m_parameterNumber(tokens.size(), 0)
    {
        // Values are bound in the order their `?` stand in the query as written, whatever
        // order the pieces of a restructured chain are written in.
        int parameters = 0;
        // In "Select * From (Select * From t Where a = ?) q Where b = ?" the marks get 1 and 2 by
        // their place in the text. A mark keeps its number wherever its piece is written.
        for (size_t i = 0; i < tokens.size(); ++i)
            if (tokens[i].type == Token::Parameter)
                m_parameterNumber[i] = ++parameters;
        if (writer.derivedTablesNeedAliases())
            m_derivedAlias = derivedTablesWithoutAlias(tokens, closer);
    }

    // Separates tokens by one blank whatever the source had between them, except around a dot: "a
    // . b" becomes "a.b". The blank also keeps neighbouring words and symbols from running
    // together. An empty range gives an empty string.
    QString operator()(qsizetype begin, qsizetype end)
    {
        QString out;
        bool glue = true;  // no blank before the next token
        for (qsizetype i = begin; i < end; ++i) {
            const Token &tok = m_tokens[size_t(i)];
            const bool dot = isSymbol(tok, ".");
            if (!glue && !dot)
                out += QLatin1Char(' ');
            out += token(tok, size_t(i));
            glue = dot;
        }
        return out;
    }

private:
    QString token(const Token &tok, size_t index)
    {
        switch (tok.type) {
        case Token::Word:
            // Only bare words are taken as truth values; a column called [true] arrives as a Name
            // and stays a name.
            if (tok.text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return m_writer.booleanLiteral(true);
            if (tok.text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return m_writer.booleanLiteral(false);
            // Keywords such as select come through here as well as unbracketed names, so the
            // writer has to cope with both. The flag tells it whether the name stood in brackets.
            return m_writer.queryName(tok.text, false);
        case Token::Name:
            return m_writer.queryName(tok.text, true);
        case Token::String:
            // The token holds the content with its quotes already undone, so it is quoted afresh;
            // a text written in double quotes comes out in apostrophes.
            return quoteLiteral(tok.text);
        case Token::Date:
            // Written year first whichever form was read: #1/17/2006# becomes '2006-01-17'.
            return quoteLiteral(tok.date.toString(QStringLiteral("yyyy-MM-dd")));
        case Token::Number:
            return tok.text;
        case Token::Parameter:
            return m_writer.placeholder(m_parameterNumber[index]);
        case Token::Symbol:
            // The index is that of the ")" itself, so the alias lands directly behind the derived
            // table. The vector stays empty for engines that need no aliases, hence the test
            // before indexing.
            if (!m_derivedAlias.empty() && m_derivedAlias[index] > 0)
                return tok.text + QStringLiteral(" AS ")
                    + m_writer.quoteIdentifier(QStringLiteral("pellonar_derived%1").arg(m_derivedAlias[index]));
            // "&" joins texts in the Access dialect; the SQL operator for that is "||".
            return tok.text == QLatin1String("&") ? QStringLiteral("||") : tok.text;
        }
        return tok.text;
    }

    const Tokens &m_tokens;
    const SqlWriter &m_writer;
    std::vector<int> m_parameterNumber;  // per token: the number of a `?`, from 1
    std::vector<int> m_derivedAlias;  // per token, see derivedTablesWithoutAlias
};

bool isTopLevelListEnd(const Token &tok)
{
    // Meant for tokens outside parentheses. selectListEnd passes over nested groups first, so the
    // From of a subquery is not tested here.
    for (const char *word :
         {"from", "where", "group", "having", "order", "union", "except", "intersect", "limit", "into"})
        if (isKeyword(tok, word))
            return true;
    return false;
}

// A select-list item the engine names by its column: "*", a name, or names joined by dots,
// possibly ending in ".*".
bool isColumnReference(const Tokens &t, qsizetype begin, qsizetype end)
{
    for (qsizetype i = begin; i < end; ++i) {
        const Token &tok = t[size_t(i)];
        // Names stand at even offsets and dots at odd ones. "a.b.*" has five tokens, with names or
        // the star at 0, 2 and 4; "a + b" fails at offset 1.
        const bool namePlace = (i - begin) % 2 == 0;
        if (!namePlace) {
            if (!isSymbol(tok, "."))
                return false;
            continue;
        }
        // true, false and null are values although they look like names, so as select-list items
        // they need an alias like other expressions.
        const bool name = tok.type == Token::Name
            || (tok.type == Token::Word && !isKeyword(tok, "true") && !isKeyword(tok, "false")
                && !isKeyword(tok, "null"));
        if (!name && !(isSymbol(tok, "*") && i == end - 1))
            return false;
    }
    // An odd count means the range ends on a name or star; "a." has two tokens and is turned down.
    return (end - begin) % 2 == 1;
}

bool hasTopLevelAlias(const Tokens &t, const Closers &closer, qsizetype begin, qsizetype end)
{
    for (qsizetype i = begin; i < end; ++i) {
        // Jumps to the matching ")", and the loop then steps past it. The "as" in Cast(a as int)
        // belongs to the function and gives the item no alias.
        if (isSymbol(t[size_t(i)], "("))
            i = closer[size_t(i)];
        else if (isKeyword(t[size_t(i)], "as"))
            return true;
    }
    return false;
}

// The select list from `begin` up to `end` (exclusive), rendered with every expression that
// has no alias named as the query writes it ("Count(*)"), not as the engine would name its
// own text of it ("count ( * )").
QString renderSelectList(const Tokens &t, const Closers &closer, const QString &source, Renderer &render,
                         const SqlWriter &writer, qsizetype begin, qsizetype end)
{
    QString out;
    qsizetype item = begin;
    // The word applies to the whole list, so it is written ahead and kept out of the first item,
    // whose alias would otherwise begin with it.
    if (item < end && (isKeyword(t[size_t(item)], "distinct") || isKeyword(t[size_t(item)], "all"))) {
        out = render(item, item + 1) + QLatin1Char(' ');
        ++item;
    }
    while (item < end) {
        qsizetype itemEnd = item;
        // Commas inside parentheses do not split: "Round(a, 2), b" gives two items.
        while (itemEnd < end && !isSymbol(t[size_t(itemEnd)], ",")) {
            if (isSymbol(t[size_t(itemEnd)], "("))
                itemEnd = closer[size_t(itemEnd)];
            ++itemEnd;
        }
        out += render(item, itemEnd);
        if (!isColumnReference(t, item, itemEnd) && !hasTopLevelAlias(t, closer, item, itemEnd)) {
            // The alias is cut from the text itself, from the item's first token to the comma or
            // clause word after it. In "Select Count(*) From t" that is offsets 7 to 16, trimmed
            // to Count(*). `source` must therefore be the very text that was tokenized.
            const qsizetype from = t[size_t(item)].position;
            const qsizetype to = itemEnd < qsizetype(t.size()) ? t[size_t(itemEnd)].position : source.size();
            out += QStringLiteral(" AS ")
                + writer.quoteIdentifier(QStringView(source).mid(from, to - from).trimmed().toString());
        }
        if (itemEnd < end) {
            out += QStringLiteral(", ");
            ++itemEnd;
        }
        item = itemEnd;
    }
    return out;
}

// Where the select list that starts at `begin` ends: at its From, Where, Union and the like,
// or at `end`.
qsizetype selectListEnd(const Tokens &t, const Closers &closer, qsizetype begin, qsizetype end)
{
    // A From inside parentheses, as in a subquery or Extract(year from d), is skipped, so only the
    // one belonging to this select ends the list.
    for (qsizetype i = begin; i < end; ++i) {
        if (isSymbol(t[size_t(i)], "("))
            i = closer[size_t(i)];
        else if (isTopLevelListEnd(t[size_t(i)]))
            return i;
    }
    return end;
}

// One level of a filter chain: "Select <list> From (<inner>) [as] <alias> [Where <cond>]".
struct Level {
    qsizetype listBegin, listEnd;  // select list
    qsizetype innerBegin, innerEnd;  // the derived table's query, without its parentheses
    qsizetype aliasIndex;  // -1 when the derived table has no alias
    qsizetype whereBegin, whereEnd;  // condition, empty when there is no Where
};

// Strips parentheses that enclose the whole range.
void stripEnclosingParens(const Tokens &t, const Closers &closer, qsizetype &begin, qsizetype &end)
{
    // Checks that the first "(" closes at the last token, not merely that the range ends in ")".
    // "((a) + (b))" loses its outer pair and then stops, because the "(" before a closes too
    // early.
    while (end - begin >= 2 && isSymbol(t[size_t(begin)], "(") && closingParen(closer, begin, end) == end - 1) {
        ++begin;
        --end;
    }
}

// Succeeds only if the whole range has the form of one level. On failure `*level` is left
// untouched, and translate takes the range as the innermost query, to be rendered as it stands.
bool parseLevel(const Tokens &t, const Closers &closer, qsizetype begin, qsizetype end, Level *level)
{
    if (begin >= end || !isKeyword(t[size_t(begin)], "select"))
        return false;
    qsizetype from = -1;
    for (qsizetype i = begin + 1; i < end; ++i) {
        if (isSymbol(t[size_t(i)], "(")) {
            i = closer[size_t(i)];  // what stands in parentheses is passed over whole
            if (i < 0 || i >= end)
                return false;
        } else if (isKeyword(t[size_t(i)], "from")) {
            from = i;
            break;
        }
    }
    // A plain table after From means there is nothing further to peel off.
    if (from < 0 || from + 1 >= end || !isSymbol(t[size_t(from + 1)], "("))
        return false;
    const qsizetype close = closingParen(closer, from + 1, end);
    if (close < 0)
        return false;
    qsizetype innerBegin = from + 2, innerEnd = close;
    // Allows for "From ((Select ...)) q". The test for select afterwards keeps a parenthesized
    // join from being taken for a query.
    stripEnclosingParens(t, closer, innerBegin, innerEnd);
    if (innerBegin >= innerEnd || !isKeyword(t[size_t(innerBegin)], "select"))
        return false;

    // Both "as" and the alias are optional. In "From (...) Order By x" the word Order is taken for
    // the alias at first, but By is then not a Where, so the level is refused and the query keeps
    // its form.
    qsizetype i = close + 1;
    if (i < end && isKeyword(t[size_t(i)], "as"))
        ++i;
    qsizetype alias = -1;
    if (i < end
        && (t[size_t(i)].type == Token::Name
            || (t[size_t(i)].type == Token::Word && !isKeyword(t[size_t(i)], "where")))) {
        alias = i;
        ++i;
    }
    qsizetype whereBegin = end, whereEnd = end;
    if (i < end) {
        if (!isKeyword(t[size_t(i)], "where"))
            return false;  // joins, grouping and the like keep their own form
        // The condition runs to the end of the range, so an Order By after it is carried along and
        // written behind the condition.
        whereBegin = i + 1;
    }
    *level = {begin + 1, from, innerBegin, innerEnd, alias, whereBegin, whereEnd};
    return true;
}

}  // namespace

// Each branch either throws or uses up at least one character and leaves `i` just behind its
// token, which is what ends the loop.
std::vector<Token> tokenize(const QString &s)
{
    Tokens tokens;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (isBlank(c)) {
            ++i;
            continue;
        }
        // The start is recorded before `i` moves; error messages and the aliases in
        // renderSelectList depend on it.
        Token tok{Token::Symbol, QString(), QDate(), i};
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            tok.type = Token::String;
            i = readQuoted(s, i, c, &tok.text);
        } else if (c == QLatin1Char('[')) {
            // The first "]" ends the name, so a name cannot contain one. Blanks inside are kept; a
            // name of blanks alone is refused.
            const qsizetype close = s.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0)
                fail(QStringLiteral("方括号没有配对"), i);
            tok.type = Token::Name;
            tok.text = s.mid(i + 1, close - i - 1);
            if (tok.text.trimmed().isEmpty())
                fail(QStringLiteral("方括号中没有名称"), i);
            i = close + 1;
        } else if (c == QLatin1Char('#')) {
            const qsizetype close = s.indexOf(QLatin1Char('#'), i + 1);
            if (close < 0)
                fail(QStringLiteral("日期没有以 # 结束"), i);
            tok.type = Token::Date;
            tok.text = s.mid(i + 1, close - i - 1);
            tok.date = parseDate(tok.text);
            // Refused here so that Renderer can format a Date token without checking it.
            if (!tok.date.isValid())
                fail(QStringLiteral("#%1# 不是有效的日期").arg(tok.text), i);
            i = close + 1;
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < s.size() && s[i + 1].isDigit())) {
            // A dot counts only with a digit behind it, so ".5" is a number while the dot in "a.b"
            // becomes a symbol.
            tok.type = Token::Number;
            const qsizetype end = readNumber(s, i);
            tok.text = s.mid(i, end - i);
            i = end;
        } else if (isWordStart(c)) {
            tok.type = Token::Word;
            qsizetype end = i + 1;
            while (end < s.size() && isWordPart(s[end]))
                ++end;
            tok.text = s.mid(i, end - i);
            i = end;
        } else if (c == QLatin1Char('?')) {
            tok.type = Token::Parameter;
            tok.text = c;
            ++i;
        } else {
            // Pairs are tried first: as two single tokens "<>" would be rendered with a blank in
            // between and stop being one operator.
            const QString two = s.mid(i, 2);
            if (two == QLatin1String("<>") || two == QLatin1String("<=") || two == QLatin1String(">=")
                || two == QLatin1String("!=") || two == QLatin1String("||")) {
                tok.text = two;
                i += 2;
            } else if (QStringLiteral("=<>(),*+-/&.%").contains(c)) {
                tok.text = c;
                ++i;
            } else {
                // Characters outside the list are refused wherever they stand outside quotes,
                // brackets and dates; a semicolon is among them, even at the end of the query.
                fail(QStringLiteral("无法识别的字符“%1”").arg(c), i);
            }
        }
        tokens.push_back(tok);
    }
    return tokens;
}

QString translate(const QString &accessSql, const SqlWriter &writer)
{
    const Tokens t = tokenize(accessSql);
    if (t.empty())
        throw DbError(DbError::Kind::BadQuery, QStringLiteral("查询语句是空的。"));
    const Closers closer = matchParens(t);

    qsizetype begin = 0, end = qsizetype(t.size());
    stripEnclosingParens(t, closer, begin, end);

    std::vector<Level> levels;  // outermost first
    Level level{};
    // Each round narrows the range to the query inside, so the loop ends, and begin and end are
    // then left on the innermost query, which becomes the first WITH entry.
    while (parseLevel(t, closer, begin, end, &level)) {
        levels.push_back(level);
        begin = level.innerBegin;
        end = level.innerEnd;
    }
    Renderer render(t, closer, writer);
    const qsizetype count = qsizetype(t.size());
    if (levels.empty()) {
        // Other statements, and a query wholly in parentheses, are rendered from first to last
        // token without naming their expressions.
        if (!isKeyword(t[0], "select"))
            return render(0, count);
        const qsizetype listEnd = selectListEnd(t, closer, 1, count);
        QString sql =
            render(0, 1) + QLatin1Char(' ') + renderSelectList(t, closer, accessSql, render, writer, 1, listEnd);
        if (listEnd < count)
            sql += QLatin1Char(' ') + render(listEnd, count);
        return sql;
    }

    // Innermost query first, each level selecting from the one before it.
    auto cteName = [&](size_t n) { return writer.quoteIdentifier(QStringLiteral("pellonar_level%1").arg(n)); };
    // The outermost level's list names the result's columns.
    auto levelSelect = [&](const Level &lv, const QString &source) {
        // The outermost level is recognized by its address, so callers must pass references into
        // `levels`, not copies.
        const QString list = &lv == &levels.front()
            ? renderSelectList(t, closer, accessSql, render, writer, lv.listBegin, lv.listEnd)
            : render(lv.listBegin, lv.listEnd);
        QString sql = QStringLiteral("SELECT ") + list + QStringLiteral(" FROM ") + source;
        if (lv.aliasIndex >= 0)
            sql += QStringLiteral(" AS ") + render(lv.aliasIndex, lv.aliasIndex + 1);
        if (lv.whereBegin < lv.whereEnd)
            sql += QStringLiteral(" WHERE ") + render(lv.whereBegin, lv.whereEnd);
        return sql;
    };

    QString sql =
        QStringLiteral("WITH ") + cteName(0) + QStringLiteral(" AS (") + render(begin, end) + QLatin1Char(')');
    // For "Select * From (Select * From (Select * From t) a Where x = 1) b" there are two levels.
    // Entry 0 is the query on t, entry 1 selects from entry 0 as a with the condition, and the
    // final select reads entry 1 as b. The loop stops short of the outermost level; with a single
    // level it does not run and the final select reads entry 0.
    size_t n = 0;
    for (auto it = levels.rbegin(); it + 1 != levels.rend(); ++it, ++n)
        sql += QStringLiteral(", ") + cteName(n + 1) + QStringLiteral(" AS (") + levelSelect(*it, cteName(n))
            + QLatin1Char(')');
    sql += QLatin1Char(' ') + levelSelect(levels.front(), cteName(n));
    return sql;
}

QDate parseDate(const QString &text)
{
    // The back reference asks for the same separator twice: 2006-1-17 matches, 2006-1/17 does not.
    static const QRegularExpression ymd(QStringLiteral("^\\s*(\\d{4})([-/])(\\d{1,2})\\2(\\d{1,2})\\s*$"));
    static const QRegularExpression mdy(QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4})\\s*$"));
    // QDate checks the calendar, so 2006-2-30 has the right form but still gives an invalid date.
    if (const auto m = ymd.match(text); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    // Month first: 1/17/2006 is 17 January, and 17/1/2006 is invalid because there is no month 17.
    if (const auto m = mdy.match(text); m.hasMatch())
        return QDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    return QDate();
}

// The reverse of what readQuoted does: it's becomes 'it''s'.
QString quoteLiteral(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

}  // namespace Dialect
