#pragma once

#include "engines/DbEngine.h"

#include <QHash>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class DbError;

class SqliteEngine : public DbEngine
{
public:
    // How long a statement waits for another workstation's lock before it gives up.
    explicit SqliteEngine(int busyTimeoutMs = 10000);
    ~SqliteEngine() override;

    const SqlWriter &sql() const override { return m_writer; }
    // The file's users are rows of tblUser only: the program checks their passwords.
    bool checksLogins() const override { return false; }
    void setLogin(const QString &, const QString &) override { }
    void createLogin(const QString &, int, const QString &) override { }
    void changeLogin(const QString &, int, const QString &) override { }
    void dropLogin(const QString &) override { }
    void grantUserLevelsTheirRights() override { }
    // AUTOINCREMENT keys continue after the largest key given.
    void moveKeyCountersPastRows() override { }
    OwnWrites &ownWrites() override { return m_ownWrites; }

    void open(const QString &path) override;
    void openForReading(const QString &location) override;
    void createEmpty(const QString &location) override;
    void configureForSharing() override;
    QStringList dropIndexes() override;
    void setWaitForDisk(bool wait) override;
    void continueKeyCounter(const QString &table, const QString &key) override;
    bool isOpen() const override { return m_db != nullptr; }
    void close() override;
    QString path() const override { return m_path; }

    bool damageFound() const override { return m_damageFound; }
    void markDamaged(const QString &found) override;
    QString damageMark() override;
    void clearDamageMark() override;
    void refuseWrites() override;
    void query(const QString &sql, const QVariantList &parameters, RowStore &rows) override;
    std::unique_ptr<QueryCursor> openQuery(const QString &sql, const QVariantList &parameters) override;
    qint64 execute(const QString &sql, const QVariantList &parameters) override;
    void executeForEach(const QString &sql, const RowStore &rows) override;

    void beginTransaction() override;
    void commit() override;
    void rollback() override;

    std::optional<QString> keyColumn(const QString &table) override;
    QStringList tableNames() override;
    QStringList columnNames(const QString &table) override;
    QVector<Schema::Column> tableColumns(const QString &table) override;
    QString integrityProblems() override;
    QString quickCheckProblems() override;
    int schemaVersion() override;
    void setSchemaVersion(int version) override;
    // From the file's data version (which another connection's commit changes) and this
    // connection's own commits.
    bool changedSinceLastAsked() override;
    int setBusyTimeout(int milliseconds) override;

    // Creates a new database file (fails when it exists) and runs `statements` in it.
    static void createDatabase(const QString &path, const QStringList &statements);

    sqlite3 *handle() const { return m_db; }

private:
    void openFile(const QString &path, bool forReading);
    friend class SqliteCursor;
    // Cursors still reading; closing the connection ends them first.
    std::vector<class SqliteCursor *> m_cursors;
    SqliteSqlWriter m_writer;
    OwnWrites m_ownWrites;
    QString checkProblems(const QString &pragma);
    // Remembers damage an error reports: from then on nothing is written.
    void noteDamage(const DbError &error);
    qint64 executeStatement(const QString &sql, const QVariantList &parameters);
    // Refuses a statement that would write once damage was found or writes were refused.
    void refuseWritingWhenDamaged(struct sqlite3_stmt *statement) const;
    bool m_damageFound = false;
    bool m_committedSinceAsked = false;
    qint64 m_dataVersion = -1;
    bool m_writesRefused = false;
    int m_busyTimeoutMs;
    sqlite3 *m_db = nullptr;
    void *m_busyWait = nullptr;
    QString m_path;
    QHash<QString, std::optional<QString>> m_keyColumns;
    // Statements of execute(), prepared once: writing many rows does not parse each again.
    QHash<QString, struct sqlite3_stmt *> m_cachedStatements;
};

// What the first bytes of a file say it is.
enum class DatabaseFileKind { Missing, Empty, Sqlite, Access, Other };
DatabaseFileKind detectDatabaseFile(const QString &path);
