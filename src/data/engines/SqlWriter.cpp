/*
 * Builds the text of SQL statements for SQLite and PostgreSQL; nothing here touches a database.
 * The base class composes whole statements from a few primitives that the engines supply: the
 * bound-value mark, the flag literal, the column type and the comparison with a value as read.
 * Callers must bind values in the order the marks are numbered, because SQLite's marks carry no
 * number and go by position alone. Table definitions come from Schema, and createSchema() puts
 * their statements in an order that can be run from first to last.
 */
#include "engines/SqlWriter.h"

#include "schema/Schema.h"

QString SqlWriter::columnList(const QStringList &columns) const
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted << quoteIdentifier(c);
    return quoted.join(QStringLiteral(", "));
}

QString SqlWriter::placeholders(int first, int count) const
{
    // Numbers run on from `first`, so a list can follow values bound earlier: placeholders(3, 2)
    // gives "$3, $4" for PostgreSQL and "?, ?" for SQLite. A count of 0 gives an empty text.
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << placeholder(first + i);
    return marks.join(QStringLiteral(", "));
}

QString SqlWriter::sameAsReadList(const QStringList &columns, int first) const
{
    // Each term opens with AND, so the result can only be appended to a WHERE that already has a
    // condition. With no columns it is empty, and the statement then goes by the key alone.
    QString where;
    for (int i = 0; i < columns.size(); ++i)
        where += QStringLiteral(" AND ") + sameAsRead(columns[i], first + i);
    return where;
}

QString SqlWriter::queryName(const QString &name, bool bracketed) const
{
    return bracketed ? quoteIdentifier(name) : name;
}

QString SqlWriter::selectRow(const QString &table, const QString &key, const QStringList &columns) const
{
    return QStringLiteral("SELECT ") + columnList(columns) + QStringLiteral(" FROM ") + quoteIdentifier(table)
        + QStringLiteral(" WHERE ") + quoteIdentifier(key) + QStringLiteral(" = ") + placeholder(1);
}

QString SqlWriter::rowExists(const QString &table, const QString &key) const
{
    return QStringLiteral("SELECT 1 FROM ") + quoteIdentifier(table) + QStringLiteral(" WHERE ") + quoteIdentifier(key)
        + QStringLiteral(" = ") + placeholder(1);
}

QString SqlWriter::insertRow(const QString &table, const QStringList &columns, const QString &key) const
{
    return insertRow(table, columns) + QStringLiteral(" RETURNING ") + quoteIdentifier(key);
}

QString SqlWriter::insertRow(const QString &table, const QStringList &columns) const
{
    // An empty column list needs its own form, since neither engine accepts "() VALUES ()". The
    // RETURNING clause of the other overload can follow either form.
    if (columns.isEmpty())
        return QStringLiteral("INSERT INTO ") + quoteIdentifier(table) + QStringLiteral(" DEFAULT VALUES");
    return QStringLiteral("INSERT INTO ") + quoteIdentifier(table) + QStringLiteral(" (") + columnList(columns)
        + QStringLiteral(") VALUES (") + placeholders(1, int(columns.size())) + QLatin1Char(')');
}

QString SqlWriter::updateRow(const QString &table, const QString &key, const QStringList &setColumns,
                             const QStringList &comparedColumns) const
{
    QStringList sets;
    for (int i = 0; i < setColumns.size(); ++i)
        sets << quoteIdentifier(setColumns[i]) + QStringLiteral(" = ") + placeholder(i + 1);
    // The marks run through SET, then the key, then the compared columns. Setting a and b on key
    // id while comparing a gives SET "a" = $1, "b" = $2 WHERE "id" = $3, followed by the
    // comparison with $4. `setColumns` must not be empty, or the SET clause would have nothing in
    // it.
    const int keyMark = int(setColumns.size()) + 1;
    return QStringLiteral("UPDATE ") + quoteIdentifier(table) + QStringLiteral(" SET ")
        + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + quoteIdentifier(key) + QStringLiteral(" = ")
        + placeholder(keyMark) + sameAsReadList(comparedColumns, keyMark + 1);
}

QString SqlWriter::updateWhere(const QString &table, const QStringList &setColumns, const QString &whereColumn) const
{
    QStringList sets;
    for (int i = 0; i < setColumns.size(); ++i)
        sets << quoteIdentifier(setColumns[i]) + QStringLiteral(" = ") + placeholder(i + 1);
    return QStringLiteral("UPDATE ") + quoteIdentifier(table) + QStringLiteral(" SET ")
        + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + quoteIdentifier(whereColumn)
        + QStringLiteral(" = ") + placeholder(int(setColumns.size()) + 1);
}

QString SqlWriter::selectAll(const QString &table, const QStringList &columns, const QString &orderBy) const
{
    return QStringLiteral("SELECT ") + columnList(columns) + QStringLiteral(" FROM ") + quoteIdentifier(table)
        + (orderBy.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + quoteIdentifier(orderBy));
}

QString SqlWriter::countRows(const QString &table) const
{
    return QStringLiteral("SELECT count(*) FROM ") + quoteIdentifier(table);
}

SqlWriter::EventRecord SqlWriter::recordEvent() const
{
    const QStringList columns = {QStringLiteral("日期"), QStringLiteral("时间"), QStringLiteral("用户"),
                                 QStringLiteral("操作"), QStringLiteral("说明")};
    return {insertRow(Schema::kHistory, columns), columns};
}

QString SqlWriter::deleteRow(const QString &table, const QString &key, const QStringList &comparedColumns) const
{
    return QStringLiteral("DELETE FROM ") + quoteIdentifier(table) + QStringLiteral(" WHERE ") + quoteIdentifier(key)
        + QStringLiteral(" = ") + placeholder(1) + sameAsReadList(comparedColumns, 2);
}

QString SqlWriter::quoteIdentifier(const QString &name) const
{
    // Doubling the quote keeps it inside the name: a"b becomes "a""b". The outer quotes are added
    // afterwards, as they would otherwise be doubled too.
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString SqlWriter::literal(const QVariant &value) const
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return booleanLiteral(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        // 17 significant digits are enough for a double to read back as the same double; 0.1 is
        // written as 0.10000000000000001.
        return QString::number(value.toDouble(), 'g', 17);
    default:
        break;
    }
    // Types without a case of their own, dates among them, are written as quoted text: it's
    // becomes 'it''s'. A null text would come out as '' here, which is why columnDefinition() asks
    // isNull() first.
    QString text = value.toString();
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString SqlWriter::columnDefinition(const Schema::Column &column, bool isKey) const
{
    QString definition = quoteIdentifier(column.name) + QLatin1Char(' ') + columnType(column.kind);
    // The type text of ColumnKind::Key already says PRIMARY KEY, and saying it twice is an error.
    // A key of another kind gets it here, such as a text key: "code" TEXT COLLATE NOCASE PRIMARY
    // KEY.
    if (isKey && column.kind != Schema::ColumnKind::Key)
        definition += QStringLiteral(" PRIMARY KEY");
    if (column.notNull)
        definition += QStringLiteral(" NOT NULL");
    if (!column.defaultValue.isNull())
        definition += QStringLiteral(" DEFAULT ") + literal(column.defaultValue);
    return definition;
}

QString SqlWriter::createTable(const Schema::Table &table) const
{
    QStringList definitions;
    for (const Schema::Column &c : table.columns)
        definitions << columnDefinition(c, c.name == table.key);
    return QStringLiteral("CREATE TABLE ") + quoteIdentifier(table.name) + QStringLiteral(" (")
        + definitions.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString SqlWriter::createIndex(const QString &table, const Schema::Index &index) const
{
    return (index.unique ? QStringLiteral("CREATE UNIQUE INDEX ") : QStringLiteral("CREATE INDEX "))
        + quoteIdentifier(index.name) + QStringLiteral(" ON ") + quoteIdentifier(table) + QStringLiteral(" (")
        + columnList(index.columns) + QLatin1Char(')') + indexCondition(index);
}

QString SqlWriter::stageMove(const QString &alias) const
{
    const auto c = [&](const char *name) {
        const QString quoted = quoteIdentifier(QString::fromUtf8(name));
        return alias.isEmpty() ? quoted : alias + QLatin1Char('.') + quoted;
    };
    // The values are written in as literals because an index condition can't hold bound marks. One
    // arg() call fills in all the arguments, so a percent sign inside one of them is not taken for
    // a place to fill.
    return QStringLiteral("(%1 = %2 AND (%3 = %4 OR (%5 IS NOT NULL AND %5 <> %6)))")
        .arg(c("表"), literal(Schema::kCompanies), c("操作"), literal(QStringLiteral("新增")), c("处理后"), c("处理前"));
}

QString SqlWriter::indexCondition(const Schema::Index &index) const
{
    if (index.onlyStageMoves)
        return QStringLiteral(" WHERE ") + stageMove(QString());
    if (!index.skipsEmpty)
        return QString();
    // A null never equals, so "<> ''" leaves out the null values with the empty texts.
    QStringList given;
    // With columns a and b this gives "a" <> '' AND "b" <> '', so a row missing either value is
    // left out, and a unique index then lets such rows repeat.
    for (const QString &column : index.columns)
        given << quoteIdentifier(column) + QStringLiteral(" <> ''");
    return QStringLiteral(" WHERE ") + given.join(QStringLiteral(" AND "));
}

QString SqlWriter::dropIndex(const QString &name) const
{
    return QStringLiteral("DROP INDEX IF EXISTS ") + quoteIdentifier(name);
}

QString SqlWriter::addColumn(const QString &table, const Schema::Column &column) const
{
    // The key flag is false, so columnDefinition() adds no PRIMARY KEY of its own. A column
    // declared NOT NULL needs a default as well, since rows already in the table have to get some
    // value.
    return QStringLiteral("ALTER TABLE ") + quoteIdentifier(table) + QStringLiteral(" ADD COLUMN ")
        + columnDefinition(column, false);
}

QString SqlWriter::deleteAllRows(const QString &table) const
{
    return QStringLiteral("DELETE FROM ") + quoteIdentifier(table);
}

QStringList SqlWriter::createSchema() const
{
    // Order matters: the citext extension has to exist before a PostgreSQL table uses the type,
    // and createTables() makes each table before its indexes.
    return beforeTables() + createTables(Schema::CurrentTables()) + createTables(engineTables());
}

QStringList SqlWriter::createTables(const QVector<Schema::Table> &tables) const
{
    QStringList statements;
    for (const Schema::Table &table : tables) {
        statements << createTable(table);
        for (const Schema::Index &index : table.indexes)
            statements << createIndex(table.name, index);
    }
    return statements;
}

QString SqliteSqlWriter::placeholder(int) const
{
    return QStringLiteral("?");
}

QString SqliteSqlWriter::booleanLiteral(bool value) const
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString SqliteSqlWriter::sameAsRead(const QString &column, int n) const
{
    // IS treats two nulls as equal, where "=" would yield null and match nothing. The explicit
    // collation overrides the column's NOCASE, so Abc as read and abc as stored count as
    // different.
    return quoteIdentifier(column) + QStringLiteral(" IS ") + placeholder(n) + QStringLiteral(" COLLATE BINARY");
}

QString SqliteSqlWriter::columnType(Schema::ColumnKind kind) const
{
    switch (kind) {
    case Schema::ColumnKind::Key:
        return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case Schema::ColumnKind::Text:
        return QStringLiteral("TEXT COLLATE NOCASE");
    case Schema::ColumnKind::ExactText:
        return QStringLiteral("TEXT");
    case Schema::ColumnKind::Integer:
    case Schema::ColumnKind::SmallInteger:
        return QStringLiteral("INTEGER");
    case Schema::ColumnKind::Real:
        return QStringLiteral("DOUBLE");
    // NUMERIC affinity: compared as a number, a decimal of up to 15 significant digits exact.
    case Schema::ColumnKind::Decimal:
        return QStringLiteral("NUMERIC");
    case Schema::ColumnKind::Boolean:
        return QStringLiteral("BOOLEAN");
    // SQLite gives this type name NUMERIC affinity, but a text such as 2024-03-15 does not look
    // like a number and stays text.
    case Schema::ColumnKind::Date:
        return QStringLiteral("DATE");
    case Schema::ColumnKind::DateTime:
        return QStringLiteral("DATETIME");
    case Schema::ColumnKind::Blob:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("TEXT COLLATE NOCASE");
}

QString PostgresSqlWriter::placeholder(int n) const
{
    return QLatin1Char('$') + QString::number(n);
}

QString PostgresSqlWriter::booleanLiteral(bool value) const
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

SqlWriter::EventRecord PostgresSqlWriter::recordEvent() const
{
    // Only two values are bound here, against five in the base class, so callers must go by
    // `bound` and not by a fixed list.
    return {QStringLiteral("SELECT public.pellonar_record_activity(%1, %2)").arg(placeholder(1), placeholder(2)),
            {QStringLiteral("操作"), QStringLiteral("说明")}};
}

QString PostgresSqlWriter::sameAsRead(const QString &column, int n) const
{
    // Compared as text, so letter case counts on citext columns too; the mark's own type
    // comes from the cast, so a null read compares as well.
    return quoteIdentifier(column) + QStringLiteral("::text IS NOT DISTINCT FROM ") + placeholder(n)
        + QStringLiteral("::text");
}

QString PostgresSqlWriter::queryName(const QString &name, bool bracketed) const
{
    // The lookup is by lower case, so the keys of the map have to be lower case. A bare word found
    // there is quoted in the schema's spelling; a word not found, such as SELECT, stays bare
    // unless it was bracketed.
    const QHash<QString, QString> &spelling = SchemaSpelling();
    const auto known = spelling.constFind(name.toLower());
    if (known != spelling.constEnd())
        return quoteIdentifier(known.value());
    return bracketed ? quoteIdentifier(name) : name;
}

QStringList PostgresSqlWriter::beforeTables() const
{
    return {QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext")};
}

QVector<Schema::Table> PostgresSqlWriter::engineTables() const
{
    return Schema::ServerTables();
}

QString PostgresSqlWriter::columnType(Schema::ColumnKind kind) const
{
    switch (kind) {
    case Schema::ColumnKind::Key:
        return QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    case Schema::ColumnKind::Text:
        return QStringLiteral("citext");
    case Schema::ColumnKind::ExactText:
        return QStringLiteral("text");
    case Schema::ColumnKind::Integer:
        return QStringLiteral("integer");
    case Schema::ColumnKind::SmallInteger:
        return QStringLiteral("smallint");
    case Schema::ColumnKind::Real:
        return QStringLiteral("double precision");
    case Schema::ColumnKind::Decimal:
        return QStringLiteral("numeric");
    case Schema::ColumnKind::Boolean:
        return QStringLiteral("boolean");
    case Schema::ColumnKind::Date:
        return QStringLiteral("date");
    case Schema::ColumnKind::DateTime:
        return QStringLiteral("timestamp");
    case Schema::ColumnKind::Blob:
        return QStringLiteral("bytea");
    }
    return QStringLiteral("citext");
}

// A stored date may carry a time of day (a file converted from Access); julianday reads both.
QString SqliteSqlWriter::daysBetween(const QString &from, const QString &to) const
{
    // %2 stands first because the earlier date is subtracted from the later one: 2024-01-30 to
    // 2024-02-02 gives 3, and the reverse gives -3.
    return QStringLiteral("CAST(julianday(%2) - julianday(%1) AS INTEGER)").arg(from, to);
}

QString SqliteSqlWriter::monthOf(const QString &date) const
{
    // Cuts the leading 'YYYY-MM' out of the stored text, 2024-03-15 giving 2024-03, and so relies
    // on dates being stored year first.
    return QStringLiteral("substr(%1, 1, 7)").arg(date);
}

QString PostgresSqlWriter::daysBetween(const QString &from, const QString &to) const
{
    return QStringLiteral("(CAST(%2 AS date) - CAST(%1 AS date))").arg(from, to);
}

QString PostgresSqlWriter::monthOf(const QString &date) const
{
    return QStringLiteral("to_char(CAST(%1 AS date), 'YYYY-MM')").arg(date);
}
