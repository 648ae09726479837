#include "upkeep/SchemaUpgrade.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/RowStore.h"
#include "engines/SqlWriter.h"
#include "engines/StageSince.h"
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

const Schema::Index &certificateNumberIndex()
{
    for (const Schema::Index &index : Schema::TableNamed(Schema::kCompanies).indexes)
        if (index.columns == QStringList{QStringLiteral("编号")})
            return index;
    throw DbError(DbError::Kind::Other, QStringLiteral("表结构中没有证书编号的索引。"));
}

// Brings a database of `step.toVersion - 1` to that version: the tables and columns it adds,
// what it writes into them, then its indexes (made over the rows already written).
void runStep(DbEngine &engine, const SchemaUpgradeStep &step)
{
    const SqlWriter &sql = engine.sql();
    const Schema::Addition added = Schema::AddedBy(step.toVersion);
    QStringList statements = sql.createTables(added.tables);
    for (const Schema::AddedColumn &c : added.columns)
        statements << sql.addColumn(c.table->name, c.column);
    for (const QString &statement : statements)
        engine.execute(statement, {});
    if (step.fill)
        step.fill(engine);
    for (const Schema::AddedIndex &i : added.indexes)
        engine.execute(sql.createIndex(i.table->name, i.index), {});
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
        {5, CompaniesSharingACertificateNumber},
        // Each company's day of arrival at its stage, from the history it has.
        {6, nullptr, StageSince::FillAll},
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
        if (step.toVersion > version)
            runStep(engine, step);
    }
    engine.setSchemaVersion(kCurrentSchemaVersion);
}

QStringList CompaniesSharingACertificateNumber(DbEngine &engine)
{
    // The column compares as the index does (ignoring letter case), so grouping finds what it refuses.
    RowStore rows;
    engine.query(
        QStringLiteral(
            "SELECT \"ID\", \"申请单位名称\", \"编号\" FROM \"基本情况表\" WHERE \"编号\" <> '' AND \"编号\" IN "
            "(SELECT \"编号\" FROM \"基本情况表\" WHERE \"编号\" <> '' GROUP BY \"编号\" HAVING count(*) > 1) "
            "ORDER BY \"编号\", \"ID\""),
        {}, rows);
    const int id = rows.columnIndex(QStringLiteral("ID"));
    const int name = rows.columnIndex(QStringLiteral("申请单位名称"));
    const int number = rows.columnIndex(QStringLiteral("编号"));
    QStringList lines;
    for (int r = 0; r < rows.rowCount(); ++r) {
        QStringList others;
        for (int o = 0; o < rows.rowCount(); ++o)
            if (o != r
                && rows.value(o, number).toString().compare(rows.value(r, number).toString(), Qt::CaseInsensitive) == 0)
                others
                    << QStringLiteral("“%1”(ID %2)").arg(rows.value(o, name).toString(), rows.value(o, id).toString());
        lines << QStringLiteral("基本情况表 ID %1“%2”:证书编号“%3”与 %4 相同")
                     .arg(rows.value(r, id).toString(), rows.value(r, name).toString(),
                          rows.value(r, number).toString(), others.join(QStringLiteral("、")));
    }
    return lines;
}

void LiftCertificateNumberIndex(DbEngine &engine)
{
    engine.execute(engine.sql().dropIndex(certificateNumberIndex().name), {});
}

void RestoreCertificateNumberIndex(DbEngine &engine)
{
    const QStringList sharing = CompaniesSharingACertificateNumber(engine);
    if (!sharing.isEmpty())
        throw DbError(DbError::Kind::Refused,
                      QStringLiteral("以下单位的证书编号相同(证书编号不能重复),没有写入。请先改正它们:\n  ")
                          + sharing.join(QStringLiteral("\n  ")));
    engine.execute(engine.sql().createIndex(Schema::kCompanies, certificateNumberIndex()), {});
}
