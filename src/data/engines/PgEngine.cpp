#include "engines/PgEngine.h"

#include "engines/DbError.h"
#include "engines/RowStore.h"
#include "engines/ServerLocation.h"
#include "engines/ServerRoles.h"

#include <libpq-fe.h>

#include <algorithm>
#include <limits>

namespace {

// Type oids of the server's built-in types the program reads; every other type (citext,
// whose oid the extension chooses, among them) is read as text.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700,
              kDate = 1082, kBytea = 17;

QString declaredTypeOf(Oid type)
{
    switch (type) {
    case kBool:
        return QStringLiteral("BOOLEAN");
    case kInt2:
    case kInt4:
    case kInt8:
        return QStringLiteral("INTEGER");
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QStringLiteral("REAL");
    case kDate:
        return QStringLiteral("DATE");
    case kBytea:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("TEXT");
    }
}

RowStore::CellType cellTypeOf(Oid type)
{
    switch (type) {
    case kBool:
    case kInt2:
    case kInt4:
    case kInt8:
        return RowStore::Integer;
    case kFloat4:
    case kFloat8:
        return RowStore::Real;
    default:
        return RowStore::Text;
    }
}

// One cell of a result, read from its text form.
void readCell(PGresult *result, int row, int column, RowStore::CellType type, RowStore::Cell &cell)
{
    if (PQgetisnull(result, row, column)) {
        cell.type = RowStore::Null;
        return;
    }
    const char *text = PQgetvalue(result, row, column);
    const int length = PQgetlength(result, row, column);
    cell.type = type;
    switch (type) {
    case RowStore::Integer:
        cell.integer = text[0] == 't' ? 1 : text[0] == 'f' ? 0 : QByteArray::fromRawData(text, length).toLongLong();
        break;
    case RowStore::Real:
        cell.real = QByteArray::fromRawData(text, length).toDouble();
        break;
    default:
        cell.bytes = text;
        cell.size = length;
        break;
    }
}

}  // namespace

// Rows of a query, taken one by one as the server sends them (PgRowStream).
class PgCursor : public QueryCursor
{
public:
    PgCursor(PgEngine *engine, std::unique_ptr<PgRowStream> stream, QVector<RowStore::Column> columns,
             std::vector<RowStore::CellType> types)
        : m_engine(engine), m_stream(std::move(stream)), m_columns(std::move(columns)), m_types(std::move(types))
    {
        m_engine->m_cursors.push_back(this);
    }
    ~PgCursor() override { leaveEngine(); }

    // The connection is closing: reading on is an error, not the end of the rows.
    void cut()
    {
        leaveEngine();
        m_cut = true;
        m_deferred = false;
        m_row = PgResult();
        m_first = PgResult();
        m_stream.reset();
    }

    const QVector<RowStore::Column> &columns() const override { return m_columns; }
    bool next() override
    {
        if (m_cut)
            throw DbError(DbError::Kind::NotConnected, QStringLiteral("与数据库的连接已经关闭,列表没有读完。"));
        if (m_first.get()) {
            m_row = std::move(m_first);
            return true;
        }
        if (m_deferred) {
            // A statement without columns runs when it is read, as on SQLite.
            m_deferred = false;
            try {
                m_stream = std::make_unique<PgRowStream>(m_engine->m_connection, m_sql, m_parameters);
            } catch (const DbError &error) {
                m_engine->rethrow(error);
            }
        }
        if (!m_stream)
            return false;
        m_row = takeRow();
        if (m_row.get())
            return true;
        m_stream.reset();  // the connection is free for the next statement
        return false;
    }
    RowStore::CellType type(int column) const override
    {
        return m_row.isNull(0, column) ? RowStore::Null : m_types[size_t(column)];
    }
    qint64 integer(int column) const override
    {
        RowStore::Cell cell;
        readCell(m_row.get(), 0, column, RowStore::Integer, cell);
        return cell.integer;
    }
    double real(int column) const override
    {
        RowStore::Cell cell;
        readCell(m_row.get(), 0, column, RowStore::Real, cell);
        return cell.real;
    }
    const char *bytes(int column, int *size) const override
    {
        *size = PQgetlength(m_row.get(), 0, column);
        return PQgetvalue(m_row.get(), 0, column);
    }
    void readRow(std::vector<RowStore::Cell> &cells) const override
    {
        cells.resize(m_columns.size());
        for (int c = 0; c < int(cells.size()); ++c)
            readCell(m_row.get(), 0, c, m_types[size_t(c)], cells[size_t(c)]);
    }
    int appendRows(RowStore &rows, int maxRows) override
    {
        int read = 0;
        while (read < maxRows && next()) {
            readRow(m_cells);
            m_builder.reset(int(m_columns.size()));
            for (const RowStore::Cell &cell : m_cells) {
                switch (cell.type) {
                case RowStore::Integer:
                    m_builder.addInteger(cell.integer);
                    break;
                case RowStore::Real:
                    m_builder.addReal(cell.real);
                    break;
                case RowStore::Text:
                    m_builder.addText(cell.bytes, cell.size);
                    break;
                case RowStore::Blob:
                    m_builder.addBlob(cell.bytes, cell.size);
                    break;
                case RowStore::Null:
                    m_builder.addNull();
                    break;
                }
            }
            rows.appendRow(m_builder);
            ++read;
        }
        // The last row's result is let go with the rows it was copied into.
        m_row = PgResult();
        return read;
    }
    bool atEnd() const override { return m_cut || (!m_stream && !m_first.get() && !m_deferred); }

    // A statement that gives no columns is sent only when next() reads it.
    void deferUntilRead(const QString &sql, const QVariantList &parameters)
    {
        m_deferred = true;
        m_sql = sql;
        m_parameters = parameters;
    }

    // The first row is awaited at once, so that a refusal of the query (no right to the
    // table, a lock) is told by openQuery.
    void awaitFirstRow()
    {
        m_first = takeRow();
        if (!m_first.get())
            m_stream.reset();
    }

private:
    PgResult takeRow()
    {
        try {
            return m_stream->next();
        } catch (const DbError &error) {
            m_stream.reset();
            if (m_engine)
                m_engine->rethrow(error);
            throw;
        }
    }

    void leaveEngine()
    {
        if (!m_engine)
            return;
        auto &list = m_engine->m_cursors;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        m_engine = nullptr;
    }

    PgEngine *m_engine;
    bool m_cut = false;
    std::unique_ptr<PgRowStream> m_stream;
    PgResult m_first;
    PgResult m_row;
    bool m_deferred = false;
    QString m_sql;
    QVariantList m_parameters;
    QVector<RowStore::Column> m_columns;
    std::vector<RowStore::CellType> m_types;
    mutable std::vector<RowStore::Cell> m_cells;
    RowStore::RowBuilder m_builder;
};

PgEngine::PgEngine(int lockTimeoutMs) : m_connection(lockTimeoutMs)
{
}

PgEngine::~PgEngine()
{
    close();
}

void PgEngine::open(const QString &location)
{
    close();
    m_damageFound = false;
    m_pendingMark.clear();
    // The typed user name logs in as its role in this database.
    PgConnection::Credentials credentials = m_credentials;
    if (!credentials.user.isEmpty())
        credentials.user = ServerRoles::roleName(ServerLocation::databaseName(location), credentials.user);
    m_connection.open(location, credentials);
    m_location = location;
}

namespace {
const QString kDamageMark = QStringLiteral("DamageFound");
}  // namespace

void PgEngine::markDamaged(const QString &found)
{
    m_damageFound = true;
    // A transaction the damage ended takes no more statements: the mark is written once it is
    // rolled back.
    if (m_connection.isOpen() && m_connection.inTransaction()) {
        m_pendingMark = found.isEmpty() ? QStringLiteral("没有说明") : found;
        return;
    }
    writeDamageMark(found);
}

void PgEngine::writeDamageMark(const QString &found)
{
    // Through the database's function, so a user of any level leaves it; a server that
    // cannot take it (a read-only session, a database made before the function) leaves this
    // workstation refusing all the same.
    try {
        if (m_connection.isOpen() && !m_writesRefused)
            m_connection.exec(QStringLiteral("SELECT public.pellonar_mark_damaged($1)"), {found.left(2000)});
    } catch (const DbError &) {
    }
}

QString PgEngine::damageMark()
{
    try {
        const PgResult r =
            m_connection.exec(QStringLiteral("SELECT \"Value\" FROM \"tblSystem\" WHERE \"Name\" = $1"), {kDamageMark});
        return r.rowCount() > 0 ? r.value(0, 0).toString() : QString();
    } catch (const DbError &) {
        return QString();  // no tblSystem (not yet the system's database)
    }
}

void PgEngine::clearDamageMark()
{
    run(QStringLiteral("DELETE FROM \"tblSystem\" WHERE \"Name\" = $1"), {kDamageMark});
    m_damageFound = false;
}

void PgEngine::openForReading(const QString &location)
{
    open(location);
    refuseWrites();
}

void PgEngine::grantUserLevelsTheirRights()
{
    ServerRoles::setUp(m_connection);
}

void PgEngine::close()
{
    while (!m_cursors.empty())
        m_cursors.back()->cut();
    m_connection.close();
    m_tableNames.clear();
    m_columnNames.clear();
    m_keyColumns.clear();
    m_prepared.clear();
}

PgResult PgEngine::run(const QString &sql, const QVariantList &parameters)
{
    try {
        return m_connection.exec(sql, parameters);
    } catch (const DbError &error) {
        rethrow(error);
    }
}

void PgEngine::rethrow(const DbError &error)
{
    if (error.kind() == DbError::Kind::Damaged && !m_damageFound)
        markDamaged(error.message());
    // The server refused the write of a read-only session.
    if (m_writesRefused && error.kind() == DbError::Kind::ReadOnly)
        throw DbError(DbError::Kind::WriteRefused, QStringLiteral("这条语句会修改数据库,而连接是只读的。"));
    throw error;
}

void PgEngine::refuseWrites()
{
    if (!m_connection.isOpen())
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("没有连接到数据库。"));
    m_connection.makeReadOnly();
    m_writesRefused = true;
}

QString PgEngine::tableName(unsigned oid)
{
    if (oid == 0)
        return QString();
    const auto known = m_tableNames.constFind(oid);
    if (known != m_tableNames.constEnd())
        return known.value();
    const PgResult r = m_connection.exec(QStringLiteral("SELECT relname FROM pg_class WHERE oid = $1"), {qint64(oid)});
    const QString name = r.rowCount() == 1 ? r.value(0, 0).toString() : QString();
    m_tableNames.insert(oid, name);
    return name;
}

QString PgEngine::tableColumnName(unsigned oid, int number)
{
    if (oid == 0 || number <= 0)
        return QString();
    const QPair<unsigned, int> key(oid, number);
    const auto known = m_columnNames.constFind(key);
    if (known != m_columnNames.constEnd())
        return known.value();
    const PgResult r = m_connection.exec(
        QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = $1 AND attnum = $2"), {qint64(oid), number});
    const QString name = r.rowCount() == 1 ? r.value(0, 0).toString() : QString();
    m_columnNames.insert(key, name);
    return name;
}

QVector<RowStore::Column> PgEngine::columnsOf(const PgResult &result)
{
    QVector<RowStore::Column> columns;
    for (int c = 0; c < result.columnCount(); ++c) {
        RowStore::Column column;
        column.name = result.columnName(c);
        column.declaredType = declaredTypeOf(PQftype(result.get(), c));
        column.kind = fieldKindFromDeclaredType(column.declaredType);
        column.table = tableName(result.tableOid(c));
        column.origin = tableColumnName(result.tableOid(c), result.tableColumn(c));
        columns.push_back(column);
    }
    return columns;
}

void PgEngine::query(const QString &sql, const QVariantList &parameters, RowStore &rows)
{
    std::unique_ptr<QueryCursor> reader = openQuery(sql, parameters);
    rows.setColumns(reader->columns());
    reader->appendRows(rows, std::numeric_limits<int>::max());
}

std::unique_ptr<QueryCursor> PgEngine::openQuery(const QString &sql, const QVariantList &parameters)
{
    // The columns (and the tables they read) are known before the first row is sent, so the
    // names can be looked up while the connection is still free.
    QVector<RowStore::Column> columns;
    std::vector<RowStore::CellType> types;
    try {
        const PgResult description = m_connection.describe(sql, int(parameters.size()));
        columns = columnsOf(description);
        for (int c = 0; c < description.columnCount(); ++c)
            types.push_back(cellTypeOf(PQftype(description.get(), c)));
        if (columns.isEmpty()) {
            auto cursor = std::make_unique<PgCursor>(this, nullptr, std::move(columns), std::move(types));
            cursor->deferUntilRead(sql, parameters);
            return cursor;
        }
        auto stream = std::make_unique<PgRowStream>(m_connection, sql, parameters);
        auto cursor = std::make_unique<PgCursor>(this, std::move(stream), std::move(columns), std::move(types));
        cursor->awaitFirstRow();
        return cursor;
    } catch (const DbError &error) {
        rethrow(error);
    }
}

qint64 PgEngine::execute(const QString &sql, const QVariantList &parameters)
{
    const qint64 changed = run(sql, parameters).changedRows();
    // A statement that committed by itself tells the other connections as a transaction does.
    if (changed > 0 && !m_connection.inTransaction() && !m_writesRefused)
        run(QStringLiteral("NOTIFY ") + QLatin1String(PgConnection::kChangeChannel), {});
    return changed;
}

void PgEngine::executeForEach(const QString &sql, const RowStore &rows)
{
    if (m_preparedOn != m_connection.connectionNumber()) {
        m_prepared.clear();
        m_preparedOn = m_connection.connectionNumber();
    }
    auto name = m_prepared.constFind(sql);
    if (name == m_prepared.constEnd()) {
        const QByteArray statement = "pellonar_" + QByteArray::number(m_prepared.size() + 1);
        m_connection.prepare(statement, sql);
        name = m_prepared.insert(sql, statement);
    }
    QVariantList values;
    for (int r = 0; r < rows.rowCount(); ++r) {
        values.clear();
        for (int c = 0; c < rows.columnCount(); ++c)
            values << rows.exactValue(r, c);
        try {
            m_connection.execPrepared(name.value(), values);
        } catch (const DbError &error) {
            rethrow(error);
        }
    }
}

void PgEngine::beginTransaction()
{
    m_connection.begin();
}

void PgEngine::commit()
{
    try {
        m_connection.commit();
    } catch (const DbError &) {
        writePendingMark();
        throw;
    }
    writePendingMark();
}

void PgEngine::writePendingMark()
{
    if (m_pendingMark.isEmpty())
        return;
    const QString found = m_pendingMark;
    m_pendingMark.clear();
    writeDamageMark(found);
}

void PgEngine::rollback()
{
    m_connection.rollback();
    writePendingMark();
}

QStringList PgEngine::dropIndexes()
{
    // The indexes of the schema that stand on their own; those of primary keys stay.
    const PgResult indexes =
        run(QStringLiteral("SELECT i.indexname, i.indexdef FROM pg_indexes i "
                           "WHERE i.schemaname = 'public' AND NOT EXISTS (SELECT 1 FROM pg_constraint c "
                           "WHERE c.conname = i.indexname AND c.connamespace = 'public'::regnamespace)"),
            {});
    QStringList statements;
    for (int r = 0; r < indexes.rowCount(); ++r) {
        statements << indexes.value(r, 1).toString();
        execute(QStringLiteral("DROP INDEX ") + m_writer.quoteIdentifier(indexes.value(r, 0).toString()), {});
    }
    return statements;
}

void PgEngine::setWaitForDisk(bool wait)
{
    execute(wait ? QStringLiteral("SET synchronous_commit = on") : QStringLiteral("SET synchronous_commit = off"), {});
}

std::optional<QString> PgEngine::keyColumn(const QString &table)
{
    const auto known = m_keyColumns.constFind(table.toLower());
    if (known != m_keyColumns.constEnd())
        return known.value();
    // The primary key when it is one whole-number column.
    const PgResult key =
        run(QStringLiteral("SELECT a.attname, a.atttypid FROM pg_index x JOIN pg_class t ON t.oid = x.indrelid "
                           "JOIN pg_namespace n ON n.oid = t.relnamespace AND n.nspname = 'public' "
                           "JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY (x.indkey) "
                           "WHERE x.indisprimary AND lower(t.relname) = lower($1)"),
            {table});
    std::optional<QString> column;
    if (key.rowCount() == 1) {
        const Oid type = Oid(key.value(0, 1).toLongLong());
        if (type == kInt2 || type == kInt4 || type == kInt8)
            column = key.value(0, 0).toString();
    }
    m_keyColumns.insert(table.toLower(), column);
    return column;
}

QStringList PgEngine::tableNames()
{
    const PgResult r = run(QStringLiteral("SELECT table_name FROM information_schema.tables "
                                          "WHERE table_schema = 'public' AND table_type = 'BASE TABLE' "
                                          "ORDER BY table_name"),
                           {});
    QStringList names;
    for (int i = 0; i < r.rowCount(); ++i)
        names << r.value(i, 0).toString();
    return names;
}

namespace {

// A column's kind from the server's name of its type, as the writer declares each kind.
Schema::ColumnKind pgColumnKind(const QString &type)
{
    static const QHash<QString, Schema::ColumnKind> kinds{
        {QStringLiteral("citext"), Schema::ColumnKind::Text},
        {QStringLiteral("int2"), Schema::ColumnKind::SmallInteger},
        {QStringLiteral("int4"), Schema::ColumnKind::Integer},
        {QStringLiteral("int8"), Schema::ColumnKind::Integer},
        {QStringLiteral("float4"), Schema::ColumnKind::Real},
        {QStringLiteral("float8"), Schema::ColumnKind::Real},
        {QStringLiteral("numeric"), Schema::ColumnKind::Decimal},
        {QStringLiteral("money"), Schema::ColumnKind::Decimal},
        {QStringLiteral("bool"), Schema::ColumnKind::Boolean},
        {QStringLiteral("date"), Schema::ColumnKind::Date},
        {QStringLiteral("timestamp"), Schema::ColumnKind::DateTime},
        {QStringLiteral("timestamptz"), Schema::ColumnKind::DateTime},
        {QStringLiteral("bytea"), Schema::ColumnKind::Blob},
    };
    return kinds.value(type, Schema::ColumnKind::ExactText);
}

}  // namespace

QVector<Schema::Column> PgEngine::tableColumns(const QString &table)
{
    const PgResult r =
        run(QStringLiteral("SELECT column_name, udt_name FROM information_schema.columns "
                           "WHERE table_schema = 'public' AND table_name = $1 ORDER BY ordinal_position"),
            {table});
    const std::optional<QString> key = keyColumn(table);
    QVector<Schema::Column> columns;
    for (int i = 0; i < r.rowCount(); ++i) {
        const QString name = r.value(i, 0).toString();
        columns << Schema::Column(
            name, key && *key == name ? Schema::ColumnKind::Key : pgColumnKind(r.value(i, 1).toString()));
    }
    return columns;
}

QStringList PgEngine::columnNames(const QString &table)
{
    const PgResult r = run(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                          "WHERE table_schema = 'public' AND lower(table_name) = lower($1) "
                                          "ORDER BY ordinal_position"),
                           {table});
    QStringList names;
    for (int i = 0; i < r.rowCount(); ++i)
        names << r.value(i, 0).toString();
    return names;
}

QString PgEngine::integrityProblems()
{
    QStringList problems;
    for (const QString &table : tableNames()) {
        try {
            run(QStringLiteral("SELECT count(*) FROM (SELECT * FROM %1) AS every_row")
                    .arg(m_writer.quoteIdentifier(table)),
                {});
        } catch (const DbError &error) {
            if (error.kind() != DbError::Kind::Damaged)
                throw;
            problems << table + QStringLiteral(": ") + error.message();
        }
    }
    return problems.join(QLatin1Char('\n'));
}

QString PgEngine::quickCheckProblems()
{
    return integrityProblems();
}

// The version is the comment of the table tblSystem ("Pellonar schema version N"), so no
// row of the database's own facts differs between engines and a copy moves none.
int PgEngine::schemaVersion()
{
    const PgResult r =
        run(QStringLiteral(
                "SELECT obj_description(c.oid, 'pg_class') FROM pg_class c "
                "JOIN pg_namespace n ON n.oid = c.relnamespace AND n.nspname = 'public' WHERE c.relname = 'tblSystem'"),
            {});
    if (r.rowCount() != 1)
        return 1;
    const QString comment = r.value(0, 0).toString();
    const QString prefix = QStringLiteral("Pellonar schema version ");
    return comment.startsWith(prefix) ? comment.mid(prefix.size()).toInt() : 1;
}

void PgEngine::setSchemaVersion(int version)
{
    run(QStringLiteral("COMMENT ON TABLE \"tblSystem\" IS 'Pellonar schema version %1'").arg(version), {});
}

void PgEngine::moveKeyCountersPastRows()
{
    for (const QString &table : tableNames()) {
        const std::optional<QString> key = keyColumn(table);
        if (!key)
            continue;
        continueKeyCounter(table, *key);
    }
}

void PgEngine::continueKeyCounter(const QString &table, const QString &key)
{
    const QString quotedTable = m_writer.quoteIdentifier(table);
    const QString quotedKey = m_writer.quoteIdentifier(key);
    // The identity's sequence goes on after the largest key (or starts at 1 when empty).
    run(QStringLiteral("SELECT setval(pg_get_serial_sequence($1, $2), "
                       "COALESCE((SELECT max(%1) FROM %2), 0) + 1, false)")
            .arg(quotedKey, quotedTable),
        {quotedTable, key});
}

void PgEngine::createLogin(const QString &user, int level, const QString &password)
{
    ServerRoles::createUser(m_connection, user, level, password);
}

void PgEngine::changeLogin(const QString &user, int level, const QString &password)
{
    ServerRoles::changeUser(m_connection, user, user, level, password);
}

void PgEngine::dropLogin(const QString &user)
{
    ServerRoles::dropUser(m_connection, user);
}
