/*
 * Makes the schema's tables in a database the caller has open, or creates a whole new database,
 * where the same table-making runs in one transaction with the place list and the version number.
 */
#include "upkeep/DatabaseCreation.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "engines/Engines.h"
#include "engines/SqlWriter.h"
#include "schema/Schema.h"

#include <QFile>

namespace {

// A new database file whose making failed is removed with its journal.
void removeNewFile(const QString &path)
{
    QFile::remove(path);
    // Often there is no journal; remove then just returns false, which is ignored.
    QFile::remove(path + QStringLiteral("-journal"));
}

}  // namespace

void CreateSchemaInTransaction(DbEngine &engine)
{
    // Checked before the first statement, so a refusal changes nothing.
    if (!engine.tableNames().isEmpty())
        throw DbError(DbError::Kind::Constraint,
                      QStringLiteral("数据库“%1”中已经有表了。请为本系统建立一个空的数据库(见 README 的“Running on a "
                                     "database server”一节)。")
                          .arg(engine.path()));
    for (const QString &statement : engine.sql().createSchema())
        engine.execute(statement, {});
    engine.grantUserLevelsTheirRights();
}

QStringList CreateMissingEngineTables(DbEngine &engine)
{
    const QStringList present = engine.tableNames();
    QStringList made;
    for (const Schema::Table &table : engine.sql().engineTables()) {
        // A table present in other letter case counts as there, so a repeated call makes nothing
        // and returns an empty list.
        if (present.contains(table.name, Qt::CaseInsensitive))
            continue;
        for (const QString &statement : engine.sql().createTables({table}))
            engine.execute(statement, {});
        made << table.name;
    }
    return made;
}

void CreateDatabaseFile(const QString &location)
{
    const std::unique_ptr<DbEngine> engine = MakeEngineFor(location);
    // Stays outside the try: if this refuses an existing database, the handler below must not run,
    // or it would delete that file.
    engine->createEmpty(location);
    try {
        engine->configureForSharing();
        DbTransaction transaction(*engine);
        CreateSchemaInTransaction(*engine);
        const QString insertCity = engine->sql().insertRow(Schema::kCities, {QStringLiteral("City")});
        for (const QString &city : CityRows())
            engine->execute(insertCity, {city});
        engine->setSchemaVersion(kCurrentSchemaVersion);
        transaction.commit();
    } catch (...) {
        // Unwinding has already destroyed the transaction, so the engine can be closed before its
        // file is removed.
        const QString path = engine->path();
        engine->close();
        if (!IsServerLocation(location))
            removeNewFile(path);
        throw;
    }
}
