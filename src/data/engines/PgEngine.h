#pragma once

#include "engines/DbEngine.h"
#include "engines/PgConnection.h"
#include "engines/SqlWriter.h"

#include <QHash>

#include <memory>
#include <utility>
#include <vector>

// The engine for a database on a PostgreSQL server, reached through libpq by a connection
// URI. The schema is the system's own (written by PostgresSqlWriter); the server enforces the user
// levels by roles. Every method throws DbError on failure.
class PgEngine : public DbEngine
{
public:
    // How long a statement waits for another workstation's lock before it gives up.
    explicit PgEngine(int lockTimeoutMs = 10000);
    ~PgEngine() override;

    // Who connects at the next open(): the login's user name (as typed: it connects as the
    // user's role in the database, ServerRoles::roleName) and password. Empty: the URI's user
    // and libpq's password file. The password stays in memory only.
    void setCredentials(const PgConnection::Credentials &credentials) { m_credentials = credentials; }
    bool checksLogins() const override { return true; }
    void setLogin(const QString &user, const QString &password) override { setCredentials({user, password}); }

    const SqlWriter &sql() const override { return m_writer; }
    void open(const QString &location) override;
    void openForReading(const QString &location) override;
    // The database is made empty on the server by its administrator; this opens it.
    void createEmpty(const QString &location) override { open(location); }
    // Makes the database's own roles and user administration functions when they are missing
    // and gives the levels their rights to every table there is now (ServerRoles::setUp).
    void grantUserLevelsTheirRights() override;
    OwnWrites &ownWrites() override { return m_ownWrites; }
    void configureForSharing() override { }
    bool isOpen() const override { return m_connection.isOpen(); }
    void close() override;
    QString path() const override { return m_location; }

    QStringList dropIndexes() override;
    void setWaitForDisk(bool wait) override;
    bool damageFound() const override { return m_damageFound; }
    void markDamaged(const QString &found) override;
    QString damageMark() override;
    void clearDamageMark() override;
    void refuseWrites() override;
    void continueKeyCounter(const QString &table, const QString &key) override;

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
    // The server keeps its own files sound; these read every row of every table, so a page
    // the server finds damaged is reported.
    QString integrityProblems() override;
    QString quickCheckProblems() override;
    int schemaVersion() override;
    void setSchemaVersion(int version) override;
    // From the notices of commits the server passes on (this connection's own included).
    bool changedSinceLastAsked() override { return m_connection.takeChangeNotices(); }
    int setBusyTimeout(int milliseconds) override { return milliseconds; }

    // Moves each table's key counter past the largest key it holds (after explicit keys were
    // inserted, as copy and import do).
    void moveKeyCountersPastRows() override;
    // Users' roles (ServerRoles): made, changed and dropped with their rows.
    void createLogin(const QString &user, int level, const QString &password) override;
    void changeLogin(const QString &user, int level, const QString &password) override;
    void dropLogin(const QString &user) override;

    PgConnection &connection() { return m_connection; }

private:
    friend class PgCursor;
    PgResult run(const QString &sql, const QVariantList &parameters);
    std::unique_ptr<QueryCursor> openQueryOn(PgConnection &connection, const QString &sql,
                                             const QVariantList &parameters);
    // A connection for a list read row by row: one no other list is coming on, opened when
    // none is free (as the session's user, read-only when the session is; up to three, then
    // shared); the session's own inside a transaction, or when the server takes no other.
    PgConnection &listConnection();
    // The base table and column of each result column, as the server names them.
    QVector<RowStore::Column> columnsOf(const PgResult &result);
    // The names of a table (or view) and of its columns, by the numbers the server gives
    // them; null for a computed column (oid 0).
    struct RelationNames {
        QString name;
        QHash<int, QString> columns;
    };
    const RelationNames *relation(unsigned oid);
    // Reads the names of the database's tables and views when this connection has not read
    // them yet, or has changed the schema since.
    void readCatalogueWhenStale();
    void takeRelationNames(const PgResult &names);

    PostgresSqlWriter m_writer;
    OwnWrites m_ownWrites;
    PgConnection m_connection;
    // The connections of lists read row by row (listConnection).
    std::vector<std::unique_ptr<PgConnection>> m_lists;
    PgConnection::Credentials m_credentials;
    PgConnection::Credentials m_openedAs;  // the role the connections log in as
    QString m_location;
    bool m_damageFound = false;
    // The mark of damage met inside a transaction, written once it is rolled back.
    QString m_pendingMark;
    void writeDamageMark(const QString &found);
    void writePendingMark();
    bool m_writesRefused = false;
    // A failure of a statement, as the engine reports it.
    [[noreturn]] void rethrow(const DbError &error);
    QHash<unsigned, RelationNames> m_relations;
    // The connection and its count of schema changes when the catalogue was read.
    std::pair<quint64, quint64> m_catalogueAsOf{0, 0};
    QHash<QString, std::optional<QString>> m_keyColumns;
    QHash<QString, QByteArray> m_prepared;
    quint64 m_preparedOn = 0;
    // Cursors still reading; closing the connection ends them first.
    std::vector<class PgCursor *> m_cursors;
};
