#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The tables of a Pellonar database, declared once as data: every engine's SQL writer makes
// its tables from this, and the schema check, the history, the import and the lists read it.
// Nothing here knows an engine. A new column is one line of its table here (with the version
// that adds it) and one step in the upgrade steps.
namespace Schema {

// What a column holds; each engine's writer gives every kind its own type.
enum class ColumnKind {
    Key,  // the table's whole-number key, numbered by the database, explicit keys allowed
    Text,  // text that compares ignoring letter case
    ExactText,  // text compared byte for byte (a password hash, JSON, a time stamp, decimals)
    Integer,  // whole number
    SmallInteger,  // small whole number (a state, a flag)
    Real,  // floating-point number
    Decimal,  // an exact decimal number (currency)
    Boolean,
    Date,  // a day, stored as YYYY-MM-DD
    DateTime,  // a day with its time
    Blob,  // bytes
};

struct Column {
    Column() = default;
    Column(const QString &name, ColumnKind kind, bool notNull = false, const QVariant &defaultValue = {},
           bool secret = false, int since = 1, bool listed = true)
        : name(name), kind(kind), notNull(notNull), defaultValue(defaultValue), secret(secret), since(since),
          listed(listed)
    {
    }

    QString name;
    ColumnKind kind = ColumnKind::Text;
    bool notNull = false;
    // The value a new row gets when none is given; null: none.
    QVariant defaultValue;
    // Never shown nor recorded in the history (a password hash).
    bool secret = false;
    // The schema version that added the column.
    int since = 1;
    // Shown in the lists (the grids, their prints and exports); false: a column the program
    // keeps for its own queries, which a list leaves out.
    bool listed = true;
};

struct Index {
    Index() = default;
    Index(const QString &name, const QStringList &columns, bool unique = false, int since = 1, bool skipsEmpty = false,
          bool onlyStageMoves = false)
        : name(name), columns(columns), unique(unique), since(since), skipsEmpty(skipsEmpty),
          onlyStageMoves(onlyStageMoves)
    {
    }

    QString name;
    QStringList columns;
    bool unique = false;
    int since = 1;
    // Rows whose (text) columns are empty or null are left out: a unique index then keeps only
    // the values given apart, and any number of rows may have none.
    bool skipsEmpty = false;
    // Of the history, only the rows that moved a company to another stage (its registration,
    // a step whose state after differs from the state before); a query finds them through
    // the index when it asks for them in the same words (SqlWriter::stageMove).
    bool onlyStageMoves = false;
};

struct Table {
    Table() = default;
    explicit Table(const QString &name, const QString &key = {}, const QVector<Column> &columns = {},
                   const QVector<Index> &indexes = {}, bool recorded = false, int since = 1)
        : name(name), key(key), columns(columns), indexes(indexes), recorded(recorded), since(since)
    {
    }

    QString name;
    // The primary key's column; empty: the table has none.
    QString key;
    QVector<Column> columns;
    QVector<Index> indexes;
    // Each insert, change and delete of a row is recorded in the history.
    bool recorded = false;
    int since = 1;

    QStringList columnNames() const;
    // The column of that name, ignoring letter case; nullptr when the table has none.
    const Column *column(const QString &name) const;
    // The table as version `version` of the schema has it: only the columns and indexes it had.
    Table asOf(int version) const;
};

// The version of the schema this program works with. Version 1 is the schema of the first
// installations; each later version adds one step to the upgrade steps. Version 4 adds no
// table or column: on a server it gives each database roles of its own (ServerRoles). Version 5
// keeps certificate numbers unique (a partial unique index over the numbers given). Version 6
// keeps with each company the day it arrived at its stage (StateSince, filled from the
// history) and indexes the history by day, for the statistics.
constexpr int kCurrentVersion = 6;

// Every table, in the order they are made.
const QVector<Table> &Tables();
// The table of that name, ignoring letter case; nullptr when the schema has none.
const Table *FindTable(const QString &name);
// A table of the schema by its exact name (one of the names below).
const Table &TableNamed(const QString &name);
// Every table as the current version has it.
QVector<Table> CurrentTables();

// The tables a database on a server has beside those: the stored copies of the attachments
// (tblAttachmentContent), which a database file keeps in the folder beside it. They are no
// part of a file, of the schema check or of a copy's tables (the copies travel as files).
const QVector<Table> &ServerTables();

// The names of the tables the program itself works with.
extern const QString kCompanies;  // 基本情况表
extern const QString kAttachments;  // tblAttaachment
extern const QString kUsers;  // tblUser
extern const QString kCities;  // tblCity
extern const QString kSystem;  // tblSystem
extern const QString kHistory;  // tblHistory
extern const QString kAttachmentContent;  // tblAttachmentContent, on a server alone

// A column added by `version` to a table that an earlier version already had.
struct AddedColumn {
    const Table *table;
    Column column;
};
// An index added by `version` to a table that an earlier version already had.
struct AddedIndex {
    const Table *table;
    Index index;
};
// What version `version` added to the schema of the version before it.
struct Addition {
    QVector<Table> tables;  // as that version had them
    QVector<AddedColumn> columns;
    QVector<AddedIndex> indexes;
};
Addition AddedBy(int version);

}  // namespace Schema

// Every table of the schema with its columns in table order.
QMap<QString, QStringList> SchemaTables();

// The schema's spelling of each table and column name, keyed by the name in lower case.
QHash<QString, QString> SchemaSpelling();

// The places users pick addresses from: each provincial-level division, followed by its
// prefecture-level divisions written with the province before them ("河北省石家庄市").
QStringList CityRows();

constexpr int kCurrentSchemaVersion = Schema::kCurrentVersion;

const char *EmbeddedCityList();
