/*
 * Applies the schema declared as data to a live database through a DbEngine: it makes the tables,
 * fills a new database file with the cities, carries the upgrade steps and looks for missing
 * parts. The SQL comes from the engine's own SqlWriter, except for the query that finds clashing
 * user names. The upgrade and check functions take the database's version from the caller; lists
 * of blocking rows and missing parts are returned for the caller to act on, while a version that
 * does not fit is refused with a DbError.
 */
#include "schema/Schema.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "engines/Engines.h"
#include "engines/RowStore.h"
#include "engines/SqlWriter.h"

#include <QFile>

namespace {

// Users whose names differ in letter case at most: version 2 makes user names unique.
QStringList usersSharingAName(DbEngine &engine)
{
    // The inner query finds the names used more than once, the outer one fetches each row bearing
    // them: "Admin" and "admin" give two lines, so the administrator sees both IDs. A null name is
    // never reported, since IN does not match null.
    RowStore rows;
    // The column compares ignoring letter case, so grouping puts "Admin" with "admin".
    engine.query(QStringLiteral("SELECT \"ID\", \"UserName\" FROM \"tblUser\" WHERE \"UserName\" IN "
                                "(SELECT \"UserName\" FROM \"tblUser\" GROUP BY \"UserName\" HAVING count(*) > 1) "
                                "ORDER BY \"UserName\", \"ID\""),
                 {}, rows);
    QStringList lines;
    for (int r = 0; r < rows.rowCount(); ++r)
        lines << QStringLiteral("tblUser ID %1:用户名“%2”与另一位用户重名(不分大小写)")
                     .arg(rows.value(r, rows.columnIndex(QStringLiteral("ID"))).toString(),
                          rows.value(r, rows.columnIndex(QStringLiteral("UserName"))).toString());
    return lines;
}

// The statements that bring a database of `toVersion - 1` to `toVersion`.
QStringList upgradeStatements(const SqlWriter &sql, int toVersion)
{
    // Tables come first, then columns, then indexes, because an index may cover a column that the
    // same version adds.
    const Schema::Addition added = Schema::AddedBy(toVersion);
    QStringList statements = sql.createTables(added.tables);
    for (const Schema::AddedColumn &c : added.columns)
        statements << sql.addColumn(c.table->name, c.column);
    for (const Schema::AddedIndex &i : added.indexes)
        statements << sql.createIndex(i.table->name, i.index);
    return statements;
}

}  // namespace

// Keep the steps in ascending order: RunUpgradeSteps runs them as listed. A null second member
// means that the step has no rows to check beforehand.
const QVector<SchemaUpgradeStep> &SchemaUpgradeSteps()
{
    static const QVector<SchemaUpgradeStep> steps = {
        {2, usersSharingAName},
        {3, nullptr},
    };
    return steps;
}

// Lists the rows in the way of the steps still ahead of a database at `version`. From version 1
// the user names are checked; from version 2 the list is empty, as step 3 has no check. Ask before
// RunUpgradeSteps, which does not look at these rows itself.
QStringList UpgradeBlockingRows(DbEngine &engine, int version)
{
    QStringList rows;
    for (const SchemaUpgradeStep &step : SchemaUpgradeSteps())
        if (step.toVersion > version && step.blockingRows)
            rows << step.blockingRows(engine);
    return rows;
}

// Opens no transaction, so keeping a half-done upgrade out of the database is left to the caller.
void RunUpgradeSteps(DbEngine &engine, int version)
{
    for (const SchemaUpgradeStep &step : SchemaUpgradeSteps()) {
        if (step.toVersion <= version)
            continue;
        for (const QString &statement : upgradeStatements(engine.sql(), step.toVersion))
            engine.execute(statement, {});
    }
    engine.setSchemaVersion(kCurrentSchemaVersion);
}

// Returns only on an exact match. With version 6 current, a database at 5 gets the message asking
// for an upgrade and one at 7 the message asking for a newer program.
void RequireCurrentSchemaVersion(DbEngine &engine, const QString &path)
{
    const int version = engine.schemaVersion();
    if (version < kCurrentSchemaVersion)
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("数据库“%1”是旧版本(第 %2 版)的表结构,本程序需要第 %3 版。"
                                     "请管理员先在所有工作站退出本程序,再用“pellonar-admin upgrade %1”升级它"
                                     "(升级前会在旁边保存一份副本)。")
                          .arg(path).arg(version).arg(kCurrentSchemaVersion));
    if (version > kCurrentSchemaVersion)
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("数据库“%1”是较新版本的程序建立或升级的(表结构第 %2 版),"
                                     "本程序只能打开第 %3 版。请更新本程序。")
                          .arg(path).arg(version).arg(kCurrentSchemaVersion));
}

// Judges a database by its own version, so an old one is not blamed for what later versions add.
// Names are compared in lower case, and indexes and surplus tables or columns are not looked at.
QStringList MissingSchemaParts(DbEngine &engine, int version)
{
    QStringList missing;
    QStringList present;
    for (const QString &t : engine.tableNames())
        present << t.toLower();
    const auto tables = SchemaTables();
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
        const Schema::Table &table = Schema::TableNamed(it.key());
        if (table.since > version)
            continue;
        if (!present.contains(it.key().toLower())) {
            missing << QStringLiteral("表 %1").arg(it.key());
            // A missing table is reported once, without a line for each of its columns.
            continue;
        }
        QStringList columns;
        for (const QString &c : engine.columnNames(it.key()))
            columns << c.toLower();
        for (const Schema::Column &c : table.asOf(version).columns)
            if (!columns.contains(c.name.toLower()))
                missing << it.key() + QLatin1Char('.') + c.name;
    }
    return missing;
}

void CreateSchemaTables(DbEngine &engine)
{
    for (const QString &statement : engine.sql().createSchema())
        engine.execute(statement, {});
}

void CreateDatabaseFile(const QString &location)
{
    const std::unique_ptr<DbEngine> engine = MakeEngineFor(location);
    engine->create(location);
    engine->configureForSharing();
    // Names the City column alone and leaves the rest of the row to the database; the statement is
    // built once and run for each city.
    const QString insertCity = engine->sql().insertRow(Schema::kCities, {QStringLiteral("City")});
    {
        DbTransaction transaction(*engine);
        for (const QString &city : CityRows())
            engine->execute(insertCity, {city});
        engine->setSchemaVersion(kCurrentSchemaVersion);
        transaction.commit();
    }
}
