#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

class DbEngine;

// The schema of a Pellonar database, kept in schema.sql and built into the program.
QString SchemaSql();

// Every table of the schema with its columns in table order.
QMap<QString, QStringList> SchemaTables();

// The schema's spelling of each table and column name, keyed by the name in lower case.
QHash<QString, QString> SchemaSpelling();

// The places users pick addresses from: each provincial-level division, followed by its
// prefecture-level divisions written with the province before them ("河北省石家庄市").
QStringList CityRows();

// The version of the schema this program works with. Version 1 is the schema of the first
// installations; each later version adds one step to SchemaUpgradeSteps().
constexpr int kCurrentSchemaVersion = 4;

// What a database lacks of the schema of `version` (default: the current one): "表 X" for a
// missing table, "X.Y" for a missing column. Empty when everything is there.
QStringList MissingSchemaParts(DbEngine &engine, int version = kCurrentSchemaVersion);

// Refuses (DbError NotConnected) a file whose schema version is not the current one: an
// older file names the upgrade command, a newer one asks for a newer program.
void RequireCurrentSchemaVersion(DbEngine &engine, const QString &path);

// One step of the schema from `toVersion - 1` to `toVersion`.
struct SchemaUpgradeStep {
    int toVersion;
    // The rows that break a rule the step brings, one line each; the step cannot run while
    // there are any.
    QStringList (*blockingRows)(DbEngine &engine);
    // Statements in the engine's SQL.
    QStringList statements;
};
const QVector<SchemaUpgradeStep> &SchemaUpgradeSteps();

// The companies that share a certificate number with another, one line each ("基本情况表 ID
// 5:证书编号“X”与“甲厂”(ID 7)相同"); empty when every number is unique. Throws DbError.
QStringList CompaniesSharingACertificateNumber(DbEngine &engine);
// The index that keeps the non-empty certificate numbers unique, and its removal, in SQL both
// engines take.
QString CertificateNumberIndex();
QString DropCertificateNumberIndex();

// The rows of a file of `version` that stop it from being upgraded to the current version.
QStringList UpgradeBlockingRows(DbEngine &engine, int version);

// Creates a new database at `location` (with the engine the location needs) with the schema
// and the place list. Refuses an existing database. Throws DbError.
void CreateDatabaseFile(const QString &location);

const char *EmbeddedSchemaSql();
const char *EmbeddedCityList();
// The same schema for a PostgreSQL server, and the group roles of the user levels there.
const char *EmbeddedPostgresSchemaSql();
const char *EmbeddedPostgresRolesSql();
