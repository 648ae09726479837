/*
 * Checks an open database against the schema this program works with. RequireCurrentSchemaVersion
 * trusts the version number alone and throws unless it is equal, while MissingSchemaParts looks at
 * the tables and columns themselves and returns a list. Neither changes the database.
 */
#include "engines/SchemaCheck.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"

void RequireCurrentSchemaVersion(DbEngine &engine, const QString &path)
{
    const int version = engine.schemaVersion();
    if (version < kCurrentSchemaVersion)
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("数据库“%1”是旧版本(第 %2 版)的表结构,本程序需要第 %3 版。"
                                     "请管理员先在所有工作站退出本程序,再用“pellonar-admin upgrade %1”升级它"
                                     "(升级前会在旁边保存一份副本)。")
                          .arg(path)
                          .arg(version)
                          .arg(kCurrentSchemaVersion));
    if (version > kCurrentSchemaVersion)
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("数据库“%1”是较新版本的程序建立或升级的(表结构第 %2 版),"
                                     "本程序只能打开第 %3 版。请更新本程序。")
                          .arg(path)
                          .arg(version)
                          .arg(kCurrentSchemaVersion));
}

QStringList MissingSchemaParts(DbEngine &engine, int version)
{
    QStringList missing;
    QStringList present;
    // Both sides are lower-cased, so differences in letter case do not count as missing; the list
    // keeps the schema's spelling.
    for (const QString &t : engine.tableNames())
        present << t.toLower();
    const auto tables = SchemaTables();
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
        const Schema::Table &table = Schema::TableNamed(it.key());
        // A table introduced after the requested version is not expected yet.
        if (table.since > version)
            continue;
        if (!present.contains(it.key().toLower())) {
            missing << QStringLiteral("表 %1").arg(it.key());
            // A missing table is reported once, not again for each column.
            continue;
        }
        QStringList columns;
        for (const QString &c : engine.columnNames(it.key()))
            columns << c.toLower();
        // Columns beyond those the schema asks for are ignored.
        for (const Schema::Column &c : table.asOf(version).columns)
            if (!columns.contains(c.name.toLower()))
                missing << it.key() + QLatin1Char('.') + c.name;
    }
    return missing;
}
