/*
 * Derives the schema's tables and columns by running the built-in SQL in a throwaway in-memory
 * SQLite database, and measures real databases against the result. MissingSchemaParts compares an
 * open engine with SchemaTables, ignoring letter case, and returns what is absent.
 * CreateDatabaseFile puts SchemaSql and the places from CityRows into a new file.
 */
#include "Schema.h"

#include "DbEngine.h"
#include "DbError.h"
#include "Dialect.h"
#include "SqliteEngine.h"

#include <sqlite3.h>

QString SchemaSql()
{
    return QString::fromUtf8(EmbeddedSchemaSql());
}

QMap<QString, QStringList> SchemaTables()
{
    // Runs on the first call only; later calls return the stored map, which Qt shares instead of
    // copying.
    static const QMap<QString, QStringList> tables = [] {
        QMap<QString, QStringList> result;
        sqlite3 *db = nullptr;
        sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, EmbeddedSchemaSql(), nullptr, nullptr, nullptr);
        sqlite3_stmt *tablesStmt = nullptr;
        // The name filter leaves out sqlite_sequence, which SQLite adds by itself once a table
        // uses AUTOINCREMENT.
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'",
                           -1, &tablesStmt, nullptr);
        while (sqlite3_step(tablesStmt) == SQLITE_ROW) {
            const QString table = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(tablesStmt, 0)));
            const QByteArray pragma = ("PRAGMA table_info(" + Dialect::quoteIdentifier(table) + ")").toUtf8();
            sqlite3_stmt *columns = nullptr;
            sqlite3_prepare_v2(db, pragma.constData(), -1, &columns, nullptr);
            QStringList names;
            while (sqlite3_step(columns) == SQLITE_ROW)
                names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(columns, 1)));
            sqlite3_finalize(columns);
            result.insert(table, names);
        }
        // sqlite3_close refuses a connection that still has open statements, so this one is
        // finalized first.
        sqlite3_finalize(tablesStmt);
        sqlite3_close(db);
        return result;
    }();
    return tables;
}

// A line "河北省:石家庄市,唐山市" gives three rows: 河北省, 河北省石家庄市 and 河北省唐山市. Blank lines and lines starting
// with # give none.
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

QStringList MissingSchemaParts(DbEngine &engine)
{
    QStringList missing;
    QStringList present;
    for (const QString &t : engine.tableNames())
        present << t.toLower();
    const auto tables = SchemaTables();
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
        // A missing table is named once, without a line for each of its columns.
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

void CreateDatabaseFile(const QString &path)
{
    SqliteEngine::createDatabase(path, SchemaSql());
    SqliteEngine engine;
    engine.open(path);
    engine.configureForSharing();
    const QString insertCity = Dialect::insertRow(QStringLiteral("tblCity"), {QStringLiteral("City")});
    // One transaction covers the whole list: a failure leaves none of the places in the file, but
    // the schema created above stays, so removing the file is up to the caller.
    engine.beginTransaction();
    try {
        for (const QString &city : CityRows())
            engine.execute(insertCity, {city});
        engine.commit();
    } catch (...) {
        engine.rollback();
        throw;
    }
}
