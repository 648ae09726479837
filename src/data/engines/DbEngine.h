#pragma once

#include "engines/OwnWrites.h"
#include "engines/RowStore.h"
#include "engines/SqlWriter.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

// A query whose rows are read as the engine produces them. The cursor ends when its engine
// closes; reading on after that finds no more rows.
class QueryCursor
{
public:
    virtual ~QueryCursor() = default;
    virtual const QVector<RowStore::Column> &columns() const = 0;
    // Moves to the next row; false when there is none. Throws DbError.
    virtual bool next() = 0;
    // The cells of the row next() moved to.
    virtual RowStore::CellType type(int column) const = 0;
    virtual qint64 integer(int column) const = 0;
    virtual double real(int column) const = 0;
    // Bytes of a text (UTF-8) or blob cell, valid until the next call of next().
    virtual const char *bytes(int column, int *size) const = 0;
    // Every cell of the row next() moved to (bytes valid until the next call of next()).
    virtual void readRow(std::vector<RowStore::Cell> &cells) const = 0;
    // Reads up to `maxRows` further rows into `rows`; returns how many it read (fewer: the
    // query has no more). Throws DbError.
    virtual int appendRows(RowStore &rows, int maxRows) = 0;
    virtual bool atEnd() const = 0;
};

// What the session needs of a database engine: a connection, its statements, and its SQL
// writer for everything written differently on another engine. SQLite and PostgreSQL
// implement it, without any window noticing which. A pure interface: what a database is made
// of lives in schema/, how one is made and upgraded in upkeep/. Every method throws DbError on
// failure.
class DbEngine
{
public:
    virtual ~DbEngine() = default;

    // How this engine's SQL is written (names, marks, flags, the statements for one row).
    virtual const SqlWriter &sql() const = 0;

    // Whether users log in as themselves (a database server checks their passwords): then a
    // session connects only once the login knows the user's name and password.
    virtual bool checksLogins() const = 0;
    // The user and password the next open() connects with, on an engine that checks logins;
    // other engines ignore them.
    virtual void setLogin(const QString &user, const QString &password) = 0;

    // Opens an existing database file for shared reading and writing. Refuses (throws) a file
    // that is missing, not a database of this engine, read-only, locked for too long, or
    // (the caller checks the tables); nothing is written to a refused file.
    virtual void open(const QString &path) = 0;
    // Opens an existing database for reading only, also a file the user may only read: every
    // statement that would write is refused (DbError WriteRefused) and the engine itself
    // writes nothing.
    virtual void openForReading(const QString &path) = 0;
    // Makes a new empty database at `location` (a file) or opens the empty one there (a
    // server's), ready for the schema (upkeep/DatabaseCreation). Refuses a file that exists;
    // nothing there is changed then.
    virtual void createEmpty(const QString &location) = 0;
    // Gives the user levels their rights to every table there is now, on an engine whose
    // server enforces them (checksLogins()); other engines do nothing.
    virtual void grantUserLevelsTheirRights() = 0;
    // Sets the connection up for several workstations sharing the file. Called once the
    // file has been found to be a database of the system; may write to it.
    virtual void configureForSharing() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual QString path() const = 0;

    // For writing very many rows at once (the demo database): drops every index of the
    // schema and returns the statements that build them again, to be run once the rows are in.
    virtual QStringList dropIndexes() = 0;
    // Whether a commit waits until the data is on the disk (the default); only a database
    // being made from nothing may do without.
    virtual void setWaitForDisk(bool wait) = 0;

    // After rows were written with keys of their own (an import): new rows of `table` get keys
    // after the largest value of its key column `key`, or the first key when it has no rows.
    virtual void continueKeyCounter(const QString &table, const QString &key) = 0;

    // Once the engine has reported damage (DbError Damaged), every later statement that
    // would write is refused with the same kind of error, for the rest of the session.
    virtual bool damageFound() const = 0;
    // The mark damage leaves for every workstation: a file beside a database file, a row of
    // tblSystem on a server. Once it is there, every statement that would write is refused,
    // checked before each write (on a server by the server itself, whoever writes: the
    // program, pellonar-admin or psql). `found` says what was met.
    virtual void markDamaged(const QString &found) = 0;
    // What the mark says, empty when there is none.
    virtual QString damageMark() = 0;
    // Removes the mark, once a full check found the database sound. Throws DbError when it
    // cannot (a folder the user may only read).
    virtual void clearDamageMark() = 0;

    // From now on the connection refuses to write: a statement that would write is refused
    // (DbError WriteRefused) before it runs.
    virtual void refuseWrites() = 0;

    // Runs a query in the engine's SQL with `?` parameters bound in order and fills `rows`
    // with its columns and every row.
    virtual void query(const QString &sql, const QVariantList &parameters, RowStore &rows) = 0;
    // Prepares a query for reading its rows one at a time (or in slices).
    virtual std::unique_ptr<QueryCursor> openQuery(const QString &sql, const QVariantList &parameters) = 0;
    // Runs a statement that returns no rows; returns the number of rows it changed.
    virtual qint64 execute(const QString &sql, const QVariantList &parameters) = 0;
    // Runs a statement that returns no rows once for every row of `rows`, its cells bound to
    // the `?` marks in order; the statement is prepared once. Throws DbError.
    virtual void executeForEach(const QString &sql, const RowStore &rows) = 0;

    virtual void beginTransaction() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // The logins of the system's users, on an engine that checks them (checksLogins()): each
    // runs inside the caller's transaction, with the row of tblUser it goes with. `password`
    // empty leaves the password as it is. Engines whose users are rows only do nothing.
    virtual void createLogin(const QString &user, int level, const QString &password) = 0;
    virtual void changeLogin(const QString &user, int level, const QString &password) = 0;
    virtual void dropLogin(const QString &user) = 0;

    // After rows were inserted with their keys given (a copy, an import): moves each table's
    // key counter past the largest key, so the next new row gets a key of its own. Engines
    // whose counters follow explicit keys by themselves do nothing.
    virtual void moveKeyCountersPastRows() = 0;

    // Name of the column that is the primary key of `table` (one whole-number column), or
    // nothing when it has none.
    virtual std::optional<QString> keyColumn(const QString &table) = 0;
    virtual QStringList tableNames() = 0;
    virtual QStringList columnNames(const QString &table) = 0;
    // The columns of `table` in their order, each with the kind that declares a column holding
    // the same values on either engine (a whole-number primary key of its own as Key).
    virtual QVector<Schema::Column> tableColumns(const QString &table) = 0;
    // Empty when the file is sound, else what the engine found.
    virtual QString integrityProblems() = 0;
    // The same for the engine's quicker check (every page read, indexes not compared).
    virtual QString quickCheckProblems() = 0;

    // The version of the schema the file holds; a file that never had one is version 1.
    virtual int schemaVersion() = 0;
    // Records the schema version, inside the caller's transaction.
    virtual void setSchemaVersion(int version) = 0;

    // What this program last wrote into each row through this connection.
    virtual OwnWrites &ownWrites() = 0;

    // Whether the database may have changed since the last call: a commit of this connection
    // or of another one (another workstation's). Cheap enough to ask about once a second.
    // While the connection is in a transaction, or waiting inside a statement, it answers
    // false and tells at a later call instead. Throws DbError.
    virtual bool changedSinceLastAsked() = 0;
    // How long a statement waits for another workstation's lock before it gives up (Busy), in
    // milliseconds; returns the wait it replaces. A server's reads never wait for its writers,
    // so there it changes nothing.
    virtual int setBusyTimeout(int milliseconds) = 0;
};

// Inserts one row into `table` with `columns` set to `values` and returns its new key (the
// value of `key`, the table's key column).
inline qint64 InsertReturningKey(DbEngine &engine, const QString &table, const QStringList &columns,
                                 const QVariantList &values, const QString &key)
{
    RowStore rows;
    engine.query(engine.sql().insertRow(table, columns, key), values, rows);
    return rows.rowCount() == 1 ? rows.storedValue(0, rows.columnIndex(key)).toLongLong() : 0;
}
