#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class DbEngine;

// The schema of a Pellonar database, kept in schema.sql and built into the program.
QString SchemaSql();

// Every table of the schema with its columns in table order.
QMap<QString, QStringList> SchemaTables();

// The places users pick addresses from: each provincial-level division, followed by its
// prefecture-level divisions written with the province before them ("河北省石家庄市").
QStringList CityRows();

// What a database lacks of the schema: "表 X" for a missing table, "X.Y" for a missing
// column. Empty when everything is there.
QStringList MissingSchemaParts(DbEngine &engine);

// Creates a new database file with the schema and the place list. Refuses an existing file.
// Throws DbError.
void CreateDatabaseFile(const QString &path);

const char *EmbeddedSchemaSql();
const char *EmbeddedCityList();
