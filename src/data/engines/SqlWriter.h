#pragma once

#include "schema/Schema.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// What differs between database engines in the SQL the system writes: how a name is quoted,
// how a bound value is marked, how a flag is written, and the statements that read, write
// and delete one row of a table. Each engine has one writer; nothing else in the system knows
// which engine it talks to. Rows are always found by the table's primary key, and every value
// is bound, never written into the text.
class SqlWriter
{
public:
    virtual ~SqlWriter() = default;

    // A name as the engine's quoted identifier, spelled as given. By default the standard
    // "double-quoted" form, a quote inside doubled.
    virtual QString quoteIdentifier(const QString &name) const;
    // The mark of the `n`-th bound value of a statement (from 1), in the order values are bound.
    virtual QString placeholder(int n) const = 0;
    virtual QString booleanLiteral(bool value) const = 0;

    // The statements below are written from the quoting, the marks and the comparison of the
    // engine's writer; an engine whose SQL differs further overrides them.

    // The column's value read back by key: "SELECT columns FROM table WHERE key = ?".
    virtual QString selectRow(const QString &table, const QString &key, const QStringList &columns) const;
    // One row (of any content) when a row of that key exists.
    virtual QString rowExists(const QString &table, const QString &key) const;
    // Inserts one row with `columns` bound in order and returns its new key as the one column
    // of the one row the statement yields (RETURNING).
    virtual QString insertRow(const QString &table, const QStringList &columns, const QString &key) const;
    // Inserts one row with `columns` bound in order, returning nothing.
    virtual QString insertRow(const QString &table, const QStringList &columns) const;
    // Sets `setColumns` (bound first, in order) on the row of the key (bound next) only while
    // every compared column still holds exactly the value as read (bound last, in order).
    // Changes no row when another workstation changed one of them or deleted the row.
    virtual QString updateRow(const QString &table, const QString &key, const QStringList &setColumns,
                              const QStringList &comparedColumns) const;
    // Sets `setColumns` (bound first, in order) on every row whose `whereColumn` equals the
    // value bound last.
    virtual QString updateWhere(const QString &table, const QStringList &setColumns, const QString &whereColumn) const;
    // Every row of `columns`, in the order of `orderBy` when one is given.
    virtual QString selectAll(const QString &table, const QStringList &columns, const QString &orderBy = {}) const;
    // The number of rows of the table, as the one column of the one row.
    virtual QString countRows(const QString &table) const;
    // Deletes the row of the key (bound first) only while every compared column still holds
    // exactly the value as read (bound next, in order).
    virtual QString deleteRow(const QString &table, const QString &key, const QStringList &comparedColumns) const;
    // The statement that adds to the history the record of something done that changes no
    // row (a login, an export, a backup), and the columns of tblHistory it binds, in order, of
    // 日期, 时间, 用户, 操作 and 说明. By default the row inserted with all five.
    struct EventRecord {
        QString statement;
        QStringList bound;
    };
    virtual EventRecord recordEvent() const;
    // The optimistic comparison of one column with the bound value `n`: equal byte for byte,
    // letter case counting, and a null equal only to a null.
    virtual QString sameAsRead(const QString &column, int n) const = 0;

    // How the translation writes a name of the query: `bracketed` for a [name], otherwise a
    // bare word that may be a name or a word of SQL. By default a [name] is quoted as given
    // and a word is kept.
    virtual QString queryName(const QString &name, bool bracketed) const;
    // Whether a derived table needs an alias when the query gives it none.
    virtual bool derivedTablesNeedAliases() const { return false; }

    // Date arithmetic of the statistics' aggregate queries, on expressions of a date column or
    // a bound date ('YYYY-MM-DD'): the whole days from `from` to `to`, and the month of a
    // date as the text 'YYYY-MM'.
    virtual QString daysBetween(const QString &from, const QString &to) const = 0;
    virtual QString monthOf(const QString &date) const = 0;

    // The tables of a database, written from their declaration (schema/Schema.h).

    // Every statement that makes the tables of the current schema with their indexes in an
    // empty database, after whatever the engine needs first (beforeTables()).
    QStringList createSchema() const;
    // What the engine needs before the first table (an extension); by default nothing.
    virtual QStringList beforeTables() const { return {}; }
    // The tables this engine's databases have beside the schema's (a server's, Schema::ServerTables).
    virtual QVector<Schema::Table> engineTables() const { return {}; }
    // The statements that make `tables`, each followed by its indexes.
    QStringList createTables(const QVector<Schema::Table> &tables) const;
    QString createTable(const Schema::Table &table) const;
    QString createIndex(const QString &table, const Schema::Index &index) const;
    // A history row (of alias `alias`, none: the table's own columns) that moved a company to
    // another stage: its registration (新增), or a step whose state after differs from the
    // state before. Written the same in every query that asks for them and in the index that
    // holds only them (Schema::Index::onlyStageMoves), so that the engine finds it.
    QString stageMove(const QString &alias) const;
    QString dropIndex(const QString &name) const;
    QString addColumn(const QString &table, const Schema::Column &column) const;
    // Every row of the table deleted.
    QString deleteAllRows(const QString &table) const;
    // The type a column of `kind` is declared with, its collation included; for the key, its
    // numbering and PRIMARY KEY as well.
    virtual QString columnType(Schema::ColumnKind kind) const = 0;
    // A value written into the text of a statement (a column's default): a number as it is, a
    // flag as the engine writes flags, a text between apostrophes with each apostrophe doubled.
    QString literal(const QVariant &value) const;

protected:
    // "a, b, c" with every name quoted.
    QString columnList(const QStringList &columns) const;
    // The WHERE of a partial index ("" for one over every row).
    QString indexCondition(const Schema::Index &index) const;
    // "mark, mark, …" for `count` values numbered from `first`.
    QString placeholders(int first, int count) const;
    // " AND c1 = read AND …" for the compared columns, their values numbered from `first`.
    QString sameAsReadList(const QStringList &columns, int first) const;
    // One column of CREATE TABLE or ADD COLUMN.
    QString columnDefinition(const Schema::Column &column, bool isKey) const;
};

// The writer for SQLite: "double-quoted" names, "?" marks, flags as 1 and 0, keys returned
// by RETURNING, and the comparison "IS ? COLLATE BINARY" (the schema's text columns compare
// ignoring letter case, COLLATE NOCASE; keys are AUTOINCREMENT, so a deleted row's key is
// never given again).
class SqliteSqlWriter : public SqlWriter
{
public:
    QString placeholder(int n) const override;
    QString booleanLiteral(bool value) const override;
    QString sameAsRead(const QString &column, int n) const override;
    QString columnType(Schema::ColumnKind kind) const override;
    QString daysBetween(const QString &from, const QString &to) const override;
    QString monthOf(const QString &date) const override;
};

// The writer for PostgreSQL: every name of the schema quoted in the schema's own spelling
// (unquoted names fold to lower case there), "$n" marks, TRUE and FALSE, keys returned by
// RETURNING, and the comparison "IS NOT DISTINCT FROM" on the exact text (the schema's text
// columns are citext, which ignores letter case; the database is made with the ICU locale
// zh-Hans-CN, which also sorts Chinese by pinyin). Keys are identity columns that accept
// explicit values (copy and import keep keys, then move the counter on).
class PostgresSqlWriter : public SqlWriter
{
public:
    QString placeholder(int n) const override;
    QString booleanLiteral(bool value) const override;
    QString sameAsRead(const QString &column, int n) const override;
    // Through the database's function (guards-postgresql.sql), which users of every level may
    // call: the server names the session's user and takes its own day and time.
    EventRecord recordEvent() const override;
    QString queryName(const QString &name, bool bracketed) const override;
    bool derivedTablesNeedAliases() const override { return true; }
    QStringList beforeTables() const override;
    QVector<Schema::Table> engineTables() const override;
    QString columnType(Schema::ColumnKind kind) const override;
    QString daysBetween(const QString &from, const QString &to) const override;
    QString monthOf(const QString &date) const override;
};
