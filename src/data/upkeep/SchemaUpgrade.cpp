#include "upkeep/SchemaUpgrade.h"

#include "engines/DbEngine.h"
#include "engines/RowStore.h"
#include "engines/SqlWriter.h"
#include "schema/Schema.h"

namespace {

// Users whose names differ in letter case at most: version 2 makes user names unique.
QStringList usersSharingAName(DbEngine &engine)
{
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
    const Schema::Addition added = Schema::AddedBy(toVersion);
    QStringList statements = sql.createTables(added.tables);
    for (const Schema::AddedColumn &c : added.columns)
        statements << sql.addColumn(c.table->name, c.column);
    for (const Schema::AddedIndex &i : added.indexes)
        statements << sql.createIndex(i.table->name, i.index);
    return statements;
}

}  // namespace

const QVector<SchemaUpgradeStep> &SchemaUpgradeSteps()
{
    static const QVector<SchemaUpgradeStep> steps = {
        {2, usersSharingAName},
        {3, nullptr},
        // No table or column: on a server each database's own roles and its user
        // administration functions (ServerRoles, run by upgrade).
        {4, nullptr},
    };
    return steps;
}

QStringList UpgradeBlockingRows(DbEngine &engine, int version)
{
    QStringList rows;
    for (const SchemaUpgradeStep &step : SchemaUpgradeSteps())
        if (step.toVersion > version && step.blockingRows)
            rows << step.blockingRows(engine);
    return rows;
}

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
