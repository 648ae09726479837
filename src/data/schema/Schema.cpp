#include "schema/Schema.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "engines/Engines.h"
#include "engines/RowStore.h"
#include "engines/SqlWriter.h"
#include "engines/SqliteEngine.h"

QString SchemaSql()
{
    return QString::fromUtf8(EmbeddedSchemaSql());
}

QMap<QString, QStringList> SchemaTables()
{
    static const QMap<QString, QStringList> tables = [] {
        QMap<QString, QStringList> result;
        SqliteEngine reference;
        reference.openInMemory(SchemaSql());
        for (const QString &table : reference.tableNames())
            result.insert(table, reference.columnNames(table));
        return result;
    }();
    return tables;
}

QHash<QString, QString> SchemaSpelling()
{
    static const QHash<QString, QString> spelling = [] {
        QHash<QString, QString> names;
        const auto tables = SchemaTables();
        for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
            names.insert(it.key().toLower(), it.key());
            for (const QString &column : it.value())
                names.insert(column.toLower(), column);
        }
        return names;
    }();
    return spelling;
}

QStringList CityRows()
{
    QStringList rows;
    for (const QString &line : QString::fromUtf8(EmbeddedCityList()).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype colon = t.indexOf(QLatin1Char(':'));
        const QString province = t.left(colon);
        rows << province;
        for (const QString &city : t.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            rows << province + city.trimmed();
    }
    return rows;
}

namespace {

// The tables a later version of the schema added, with that version.
int versionThatAdded(const QString &table)
{
    if (table.compare(QLatin1String("tblSystem"), Qt::CaseInsensitive) == 0)
        return 2;
    if (table.compare(QLatin1String("tblHistory"), Qt::CaseInsensitive) == 0)
        return 3;
    return 1;
}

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

// The statements of schema.sql from the table `table` to the end: a step that adds tables at
// the end of the schema takes them from there, so they are written once.
QStringList schemaStatementsFrom(const QString &table)
{
    const QString sql = SchemaSql();
    const qsizetype start = sql.indexOf(QStringLiteral("CREATE TABLE \"%1\"").arg(table));
    QStringList statements;
    for (const QString &part : sql.mid(start).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            statements << part.trimmed();
    return statements;
}

}  // namespace

QStringList CompaniesSharingACertificateNumber(DbEngine &engine)
{
    // The column compares as the index does (ignoring letter case), so grouping finds what it refuses.
    RowStore rows;
    engine.query(QStringLiteral("SELECT \"ID\", \"申请单位名称\", \"编号\" FROM \"基本情况表\" WHERE \"编号\" <> '' AND \"编号\" IN "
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
            if (o != r && rows.value(o, number).toString().compare(rows.value(r, number).toString(), Qt::CaseInsensitive) == 0)
                others << QStringLiteral("“%1”(ID %2)").arg(rows.value(o, name).toString(), rows.value(o, id).toString());
        lines << QStringLiteral("基本情况表 ID %1“%2”:证书编号“%3”与 %4 相同")
                     .arg(rows.value(r, id).toString(), rows.value(r, name).toString(), rows.value(r, number).toString(),
                          others.join(QStringLiteral("、")));
    }
    return lines;
}

QString CertificateNumberIndex()
{
    return QStringLiteral("CREATE UNIQUE INDEX \"基本情况表_编号\" ON \"基本情况表\" (\"编号\") WHERE \"编号\" <> ''");
}

QString DropCertificateNumberIndex()
{
    return QStringLiteral("DROP INDEX IF EXISTS \"基本情况表_编号\"");
}

const QVector<SchemaUpgradeStep> &SchemaUpgradeSteps()
{
    static const QVector<SchemaUpgradeStep> steps = {
        {2, usersSharingAName,
         {QStringLiteral("CREATE UNIQUE INDEX \"tblUser_UserName\" ON \"tblUser\" (\"UserName\")"),
          QStringLiteral("CREATE TABLE \"tblSystem\" (\"Name\" TEXT COLLATE NOCASE PRIMARY KEY, \"Value\" TEXT)")}},
        {3, nullptr, schemaStatementsFrom(QStringLiteral("tblHistory"))},
        {4, CompaniesSharingACertificateNumber, {CertificateNumberIndex()}},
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

QStringList MissingSchemaParts(DbEngine &engine, int version)
{
    QStringList missing;
    QStringList present;
    for (const QString &t : engine.tableNames())
        present << t.toLower();
    const auto tables = SchemaTables();
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
        if (versionThatAdded(it.key()) > version)
            continue;
        if (!present.contains(it.key().toLower())) {
            missing << QStringLiteral("表 %1").arg(it.key());
            continue;
        }
        QStringList columns;
        for (const QString &c : engine.columnNames(it.key()))
            columns << c.toLower();
        for (const QString &c : it.value())
            if (!columns.contains(c.toLower()))
                missing << it.key() + QLatin1Char('.') + c;
    }
    return missing;
}

void CreateDatabaseFile(const QString &location)
{
    const std::unique_ptr<DbEngine> engine = MakeEngineFor(location);
    engine->create(location);
    engine->configureForSharing();
    const QString insertCity = engine->sql().insertRow(QStringLiteral("tblCity"), {QStringLiteral("City")});
    {
        DbTransaction transaction(*engine);
        for (const QString &city : CityRows())
            engine->execute(insertCity, {city});
        engine->setSchemaVersion(kCurrentSchemaVersion);
        transaction.commit();
    }
}
