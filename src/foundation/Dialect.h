#pragma once

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// The system's queries are written in the Access dialect: [bracketed] names, #date#
// literals, 'text' with doubled apostrophes, like with "%", and filters that wrap the list's
// query as a derived table again and again. This module is the one place where that text is
// read and where the engine's SQL is written.
namespace Dialect {

struct Token {
    enum Type { Word, Name, String, Date, Number, Parameter, Symbol };
    Type type;
    QString text;  // a word, symbol or number as written; a name, string or date's content
    QDate date;    // for Date
    qsizetype position;  // offset in the query text
};

// Splits a query into tokens. Throws DbError(BadQuery) with a clear message for an unclosed
// quote or bracket, a date literal that is not a date, or a character that has no meaning.
std::vector<Token> tokenize(const QString &accessSql);

// Translates an Access-dialect query into the engine's SQL. Chains of derived tables
// ("Select * From (...) as QryTempNNN Where ...") become a WITH list, so any depth runs.
// Throws DbError(BadQuery) for malformed text.
QString translate(const QString &accessSql);

// The translation for a PostgreSQL server: every name quoted in the schema's own spelling
// (unquoted names fold to lower case there; `spelling` maps each table and column name in
// lower case to the schema's spelling, names it does not hold are kept as written), `$n`
// parameters numbered in the order the `?` stand in the text, an alias for every derived
// table that has none, TRUE and FALSE as themselves.
QString translateForPostgres(const QString &accessSql, const QHash<QString, QString> &spelling);

// Reads a date as the dialect writes it: 2006-1-17, 2006/1/17, 2006-01-17, or 1/17/2006.
// Returns an invalid date for anything else.
QDate parseDate(const QString &text);

// A text as a literal: in apostrophes, every apostrophe doubled.
QString quoteLiteral(const QString &value);
// A name as the engine's quoted identifier.
QString quoteIdentifier(const QString &name);

// Statements for writing rows back. Values are bound in the order of the names given.
QString selectByRowid(const QString &table, const QStringList &columns);
QString insertRow(const QString &table, const QStringList &columns);
// "... WHERE rowid = ? AND c1 IS ? AND ..." with every compared column compared exactly.
QString updateRow(const QString &table, const QStringList &setColumns,
                  const QStringList &comparedColumns);
QString deleteRow(const QString &table, const QStringList &comparedColumns);
QString rowExists(const QString &table);

}  // namespace Dialect
