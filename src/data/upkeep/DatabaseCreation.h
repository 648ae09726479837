#pragma once

#include <QStringList>

#include <QString>

class DbEngine;

// Makes the tables of the current schema, with the rights of the user levels where the engine
// has them, in the empty database the engine has open, inside the caller's transaction, so
// that what follows (an import's rows) lands with them or not at all. Refuses (DbError
// Constraint) a database that holds a table already.
void CreateSchemaInTransaction(DbEngine &engine);

// Creates a new database at `location` (with the engine the location needs) with the schema
// and the place list. Refuses an existing database; a new file whose making failed is
// removed again. Throws DbError.
void CreateDatabaseFile(const QString &location);

// Makes the tables of the engine's own that the database lacks (on a server the table of the
// attachments' stored copies, for a database made before it was kept there), inside the
// caller's transaction. Returns their names.
QStringList CreateMissingEngineTables(DbEngine &engine);
