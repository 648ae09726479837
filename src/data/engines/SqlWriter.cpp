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
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << placeholder(first + i);
    return marks.join(QStringLiteral(", "));
}

QString SqlWriter::sameAsReadList(const QStringList &columns, int first) const
{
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
    return QStringLiteral("SELECT 1 FROM ") + quoteIdentifier(table) + QStringLiteral(" WHERE ")
        + quoteIdentifier(key) + QStringLiteral(" = ") + placeholder(1);
}

QString SqlWriter::insertRow(const QString &table, const QStringList &columns, const QString &key) const
{
    return insertRow(table, columns) + QStringLiteral(" RETURNING ") + quoteIdentifier(key);
}

QString SqlWriter::insertRow(const QString &table, const QStringList &columns) const
{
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
    const int keyMark = int(setColumns.size()) + 1;
    return QStringLiteral("UPDATE ") + quoteIdentifier(table) + QStringLiteral(" SET ")
        + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + quoteIdentifier(key)
        + QStringLiteral(" = ") + placeholder(keyMark) + sameAsReadList(comparedColumns, keyMark + 1);
}

QString SqlWriter::deleteRow(const QString &table, const QString &key, const QStringList &comparedColumns) const
{
    return QStringLiteral("DELETE FROM ") + quoteIdentifier(table) + QStringLiteral(" WHERE ") + quoteIdentifier(key)
        + QStringLiteral(" = ") + placeholder(1) + sameAsReadList(comparedColumns, 2);
}

QString SqlWriter::quoteIdentifier(const QString &name) const
{
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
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
    return quoteIdentifier(column) + QStringLiteral(" IS ") + placeholder(n) + QStringLiteral(" COLLATE BINARY");
}

QString PostgresSqlWriter::placeholder(int n) const
{
    return QLatin1Char('$') + QString::number(n);
}

QString PostgresSqlWriter::booleanLiteral(bool value) const
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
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
    const QHash<QString, QString> &spelling = SchemaSpelling();
    const auto known = spelling.constFind(name.toLower());
    if (known != spelling.constEnd())
        return quoteIdentifier(known.value());
    return bracketed ? quoteIdentifier(name) : name;
}
