#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

class SqlWriter;

// The system's queries are written in the Access dialect: [bracketed] names, #date#
// literals, 'text' with doubled apostrophes, like with "%", and filters that wrap the list's
// query as a derived table again and again. This module is the one place where that text is
// read and where the engine's SQL is written.
namespace Dialect {

struct Token {
    enum Type { Word, Name, String, Date, Number, Parameter, Symbol };
    Type type;
    QString text;  // a word, symbol or number as written; a name, string or date's content
    QDate date;  // for Date
    qsizetype position;  // offset in the query text
};

// Splits a query into tokens. Throws DbError(BadQuery) with a clear message for an unclosed
// quote or bracket, a date literal that is not a date, or a character that has no meaning.
std::vector<Token> tokenize(const QString &accessSql);

// Translates an Access-dialect query into the SQL of the engine `writer` writes for: its
// quoted names, its marks for the `?` parameters, its flags. Chains of derived tables
// ("Select * From (...) as QryTempNNN Where ...") become a WITH list, so any depth runs.
// A result column that is an expression without an alias is named as the query writes it
// ("Count(*)"). Throws DbError(BadQuery) for malformed text.
QString translate(const QString &accessSql, const SqlWriter &writer);

// Reads a date as the dialect writes it: 2006-1-17, 2006/1/17, 2006-01-17, or 1/17/2006.
// Returns an invalid date for anything else.
QDate parseDate(const QString &text);

// A text as a literal: in apostrophes, every apostrophe doubled.
QString quoteLiteral(const QString &value);
}  // namespace Dialect
