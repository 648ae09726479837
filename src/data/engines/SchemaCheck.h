#pragma once

#include "schema/Schema.h"

#include <QString>
#include <QStringList>

class DbEngine;

// What a database lacks of the schema of `version` (default: the current one): "表 X" for a
// missing table, "X.Y" for a missing column. Empty when everything is there.
QStringList MissingSchemaParts(DbEngine &engine, int version = kCurrentSchemaVersion);

// Refuses (DbError NotConnected) a file whose schema version is not the current one: an
// older file names the upgrade command, a newer one asks for a newer program.
void RequireCurrentSchemaVersion(DbEngine &engine, const QString &path);
