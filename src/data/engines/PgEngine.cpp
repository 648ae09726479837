#include "engines/PgEngine.h"

#include "engines/DbError.h"
#include "engines/RowStore.h"
#include "engines/ServerLocation.h"
#include "engines/ServerRoles.h"

#include <libpq-fe.h>

#include <algorithm>
#include <deque>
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

// A whole number (or a flag, t or f) in the server's text form.
qint64 wholeNumber(const char *text, int length)
{
    if (text[0] == 't' || text[0] == 'f')
        return text[0] == 't' ? 1 : 0;
    const bool negative = text[0] == '-';
    quint64 value = 0;
    for (int i = negative ? 1 : 0; i < length; ++i)
        value = value * 10 + quint64(text[i] - '0');
    return negative ? qint64(0 - value) : qint64(value);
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
        cell.integer = wholeNumber(text, length);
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

// The next word of a statement's text from `at` on, upper-cased, passing over blanks,
// comments, literals ('…', E'…', $tag$…$tag$), quoted names and signs; empty at the end.
QString nextWord(const QString &sql, qsizetype &at)
{
    const qsizetype n = sql.size();
    auto skipQuoted = [&](QChar quote, bool backslashEscapes) {
        for (++at; at < n; ++at) {
            if (backslashEscapes && sql[at] == QLatin1Char('\\')) {
                ++at;
            } else if (sql[at] == quote) {
                if (at + 1 < n && sql[at + 1] == quote)
                    ++at;  // doubled: part of the text
                else {
                    ++at;
                    return;
                }
            }
        }
    };
    while (at < n) {
        const QChar c = sql[at];
        if (c.isLetter() || c == QLatin1Char('_')) {
            const qsizetype start = at;
            while (at < n && (sql[at].isLetterOrNumber() || sql[at] == QLatin1Char('_') || sql[at] == QLatin1Char('$')))
                ++at;
            if (at - start == 1 && (c == QLatin1Char('E') || c == QLatin1Char('e')) && at < n
                && sql[at] == QLatin1Char('\'')) {
                skipQuoted(QLatin1Char('\''), true);
                continue;
            }
            return sql.mid(start, at - start).toUpper();
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            skipQuoted(c, false);
        } else if (c == QLatin1Char('-') && at + 1 < n && sql[at + 1] == QLatin1Char('-')) {
            while (at < n && sql[at] != QLatin1Char('\n'))
                ++at;
        } else if (c == QLatin1Char('/') && at + 1 < n && sql[at + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), at + 2);
            at = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('$') && at + 1 < n && !sql[at + 1].isDigit()) {
            // A dollar-quoted text: $$…$$ or $tag$…$tag$.
            const qsizetype tagEnd = sql.indexOf(QLatin1Char('$'), at + 1);
            if (tagEnd < 0) {
                at = n;
            } else {
                const QString tag = sql.mid(at, tagEnd - at + 1);
                const qsizetype close = sql.indexOf(tag, tagEnd + 1);
                at = close < 0 ? n : close + tag.size();
            }
        } else {
            ++at;
        }
    }
    return QString();
}

// Whether a statement can only read rows: it begins as a query does (SELECT, VALUES,
// TABLE, WITH) and names nothing that writes (INSERT, UPDATE, DELETE, MERGE, nor a SELECT …
// INTO that makes a table). Such a statement is sent at once; any other is described first,
// so that one giving no rows runs only when it is read, as on SQLite. A word inside a
// literal or a quoted name does not count; a query that merely mentions such a word (FOR
// UPDATE) takes the longer way, which gives the same rows.
bool onlyReadsRows(const QString &sql)
{
    qsizetype at = 0;
    const QString first = nextWord(sql, at);
    if (first != QLatin1String("SELECT") && first != QLatin1String("VALUES") && first != QLatin1String("TABLE")
        && first != QLatin1String("WITH"))
        return false;
    for (QString word = nextWord(sql, at); !word.isEmpty(); word = nextWord(sql, at))
        if (word == QLatin1String("INSERT") || word == QLatin1String("UPDATE") || word == QLatin1String("DELETE")
            || word == QLatin1String("MERGE") || word == QLatin1String("INTO"))
            return false;
    return true;
}

}  // namespace

// Rows of a query, taken one by one as the server sends them (PgRowStream).
class PgCursor : public QueryCursor
{
public:
    PgCursor(PgEngine *engine, std::unique_ptr<PgRowStream> stream) : m_engine(engine), m_stream(std::move(stream))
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
        m_kept.clear();
        m_fromKept = false;
    }

    const QVector<RowStore::Column> &columns() const override { return m_columns; }
    bool next() override
    {
        if (m_cut)
            throw DbError(DbError::Kind::NotConnected, QStringLiteral("与数据库的连接已经关闭,列表没有读完。"));
        m_fromKept = false;
        if (m_first.get()) {
            m_row = std::move(m_first);
            return true;
        }
        if (takeKept())
            return true;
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
        // A statement run while the windows painted meanwhile read the rest off the connection.
        if (takeKept())
            return true;
        m_stream.reset();  // the connection is free for the next statement
        return false;
    }
    RowStore::CellType type(int column) const override
    {
        if (m_fromKept)
            return m_keptCells[size_t(column)].type;
        return m_row.isNull(0, column) ? RowStore::Null : m_types[size_t(column)];
    }
    qint64 integer(int column) const override
    {
        if (m_fromKept)
            return m_keptCells[size_t(column)].integer;
        RowStore::Cell cell;
        readCell(m_row.get(), 0, column, RowStore::Integer, cell);
        return cell.integer;
    }
    double real(int column) const override
    {
        if (m_fromKept)
            return m_keptCells[size_t(column)].real;
        RowStore::Cell cell;
        readCell(m_row.get(), 0, column, RowStore::Real, cell);
        return cell.real;
    }
    const char *bytes(int column, int *size) const override
    {
        if (m_fromKept) {
            *size = m_keptCells[size_t(column)].size;
            return m_keptCells[size_t(column)].bytes;
        }
        *size = PQgetlength(m_row.get(), 0, column);
        return PQgetvalue(m_row.get(), 0, column);
    }
    void readRow(std::vector<RowStore::Cell> &cells) const override
    {
        if (m_fromKept) {
            cells = m_keptCells;
            return;
        }
        cells.resize(m_types.size());
        for (int c = 0; c < int(cells.size()); ++c)
            readCell(m_row.get(), 0, c, m_types[size_t(c)], cells[size_t(c)]);
    }
    int appendRows(RowStore &rows, int maxRows) override
    {
        int read = 0;
        while (read < maxRows && next()) {
            if (m_fromKept)
                buildRow(m_keptCells);
            else
                buildRow(m_row.get());
            rows.appendRow(m_builder);
            ++read;
        }
        // The last row's result is let go with the rows it was copied into.
        m_row = PgResult();
        return read;
    }
    bool atEnd() const override
    {
        return m_cut || (!m_stream && !m_first.get() && !m_deferred && !haveKeptRows());
    }

    // A statement that gives no columns is sent only when next() reads it.
    void deferUntilRead(const QString &sql, const QVariantList &parameters)
    {
        m_deferred = true;
        m_sql = sql;
        m_parameters = parameters;
    }

    // The first row is awaited at once, so that a refusal of the query (no right to the
    // table, a lock) is told by openQuery; the columns are read from it (or, with no rows,
    // from the result that ends them), so the query costs one exchange with the server.
    void awaitFirstRow()
    {
        m_first = takeRow();
        const PgResult &described = m_first.get() ? m_first : m_stream->endResult();
        m_types.clear();
        for (int c = 0; c < described.columnCount(); ++c)
            m_types.push_back(cellTypeOf(PQftype(described.get(), c)));
        if (m_stream)
            m_stream->keepRestWith([this](PgResult &&row) { keep(row); });
        // Naming a table the catalogue did not know needs the connection: the rest of the
        // rows are read into memory first (only for a table made since it was read).
        m_columns = m_engine->columnsOf(described);
        if (!m_first.get())
            m_stream.reset();
    }

private:
    // The rest of the rows, read off the connection for another statement, are kept packed
    // as the row store packs them (a result of its own for each would take several times
    // their size), in parts that are let go as they are read.
    static constexpr int kKeptPartRows = 4096;
    void keep(const PgResult &row)
    {
        if (m_kept.empty() || m_kept.back()->rowCount() >= kKeptPartRows) {
            m_kept.push_back(std::make_unique<RowStore>());
            m_kept.back()->setColumns(QVector<RowStore::Column>(qsizetype(m_types.size())));
        }
        buildRow(row.get());
        m_kept.back()->appendRow(m_builder);
    }
    bool haveKeptRows() const
    {
        return !m_kept.empty() && (m_kept.size() > 1 || m_keptNext < m_kept.front()->rowCount());
    }
    // Makes the next kept row the current one.
    bool takeKept()
    {
        while (!m_kept.empty() && m_keptNext >= m_kept.front()->rowCount()) {
            m_kept.pop_front();
            m_keptNext = 0;
        }
        if (m_kept.empty())
            return false;
        m_kept.front()->readRow(m_keptNext++, m_keptCells);
        m_fromKept = true;
        return true;
    }
    void buildRow(PGresult *row)
    {
        const int columns = int(m_types.size());
        RowStore::Cell cell;
        m_builder.reset(columns);
        for (int c = 0; c < columns; ++c) {
            readCell(row, 0, c, m_types[size_t(c)], cell);
            addCell(cell);
        }
    }
    void buildRow(const std::vector<RowStore::Cell> &cells)
    {
        m_builder.reset(int(cells.size()));
        for (const RowStore::Cell &cell : cells)
            addCell(cell);
    }
    void addCell(const RowStore::Cell &cell)
    {
        switch (cell.type) {
        case RowStore::Integer:
            m_builder.addInteger(cell.integer);
            break;
        case RowStore::Real:
            m_builder.addReal(cell.real);
            break;
        case RowStore::Null:
            m_builder.addNull();
            break;
        default:
            m_builder.addText(cell.bytes, cell.size);
            break;
        }
    }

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
    RowStore::RowBuilder m_builder;
    std::deque<std::unique_ptr<RowStore>> m_kept;
    int m_keptNext = 0;  // in the first part
    bool m_fromKept = false;  // the current row is a kept one
    std::vector<RowStore::Cell> m_keptCells;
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
    m_openedAs = credentials;
}

PgConnection &PgEngine::listConnection()
{
    // Inside a transaction a list reads what the transaction wrote: on its connection.
    if (m_connection.inTransaction())
        return m_connection;
    for (const auto &lists : m_lists)
        if (lists->isOpen() && !lists->isStreaming())
            return *lists;
    // Each list still coming keeps its connection; a few are opened, then they are shared
    // (a list opened then first reads the rest of the one before it).
    constexpr size_t kMostListConnections = 3;
    if (m_lists.size() < kMostListConnections) {
        auto lists = std::make_unique<PgConnection>(m_connection.lockTimeoutMs(), false);
        try {
            lists->open(m_location, m_openedAs);
            if (m_writesRefused)
                lists->makeReadOnly();
            m_lists.push_back(std::move(lists));
            return *m_lists.back();
        } catch (const DbError &) {
            // The server takes no further connection: the lists share those there are.
        }
    }
    for (const auto &lists : m_lists)
        if (lists->isOpen())
            return *lists;
    return m_connection;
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
    m_lists.clear();  // each closed, its list cut
    m_connection.close();
    m_relations.clear();
    m_catalogueAsOf = {};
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
    for (const auto &lists : m_lists)
        if (lists->isOpen())
            lists->makeReadOnly();
    m_writesRefused = true;
}

namespace {
// Every relation's name and its columns' names (by number), as pg_class and pg_attribute
// hold them; the WHERE clause chooses the relations.
const QString kRelationNames =
    QStringLiteral("SELECT c.oid, c.relname, a.attnum, a.attname FROM pg_class c "
                   "LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped ");
}  // namespace

void PgEngine::takeRelationNames(const PgResult &names)
{
    for (int r = 0; r < names.rowCount(); ++r) {
        RelationNames &relation = m_relations[unsigned(names.value(r, 0).toLongLong())];
        relation.name = names.value(r, 1).toString();
        if (!names.isNull(r, 2))
            relation.columns.insert(int(names.value(r, 2).toLongLong()), names.value(r, 3).toString());
    }
}

void PgEngine::readCatalogueWhenStale()
{
    const std::pair<quint64, quint64> now(m_connection.connectionNumber(), m_connection.schemaChanges());
    if (m_catalogueAsOf == now)
        return;
    // The tables and views of the database, in one look-up; a relation elsewhere (the
    // server's own catalogue) is looked up alone when a query first reads it.
    const PgResult names = m_connection.exec(
        kRelationNames
        + QStringLiteral("WHERE c.relnamespace = 'public'::regnamespace AND c.relkind IN ('r', 'p', 'v', 'm', 'f')"));
    m_relations.clear();
    takeRelationNames(names);
    m_catalogueAsOf = now;
}

const PgEngine::RelationNames *PgEngine::relation(unsigned oid)
{
    if (oid == 0)
        return nullptr;
    auto known = m_relations.constFind(oid);
    if (known == m_relations.constEnd()) {
        takeRelationNames(m_connection.exec(kRelationNames + QStringLiteral("WHERE c.oid = $1"), {qint64(oid)}));
        known = m_relations.constFind(oid);
        if (known == m_relations.constEnd())
            known = m_relations.insert(oid, RelationNames());  // dropped meanwhile: no names
    }
    return &known.value();
}

QVector<RowStore::Column> PgEngine::columnsOf(const PgResult &result)
{
    QVector<RowStore::Column> columns;
    for (int c = 0; c < result.columnCount(); ++c) {
        RowStore::Column column;
        column.name = result.columnName(c);
        column.declaredType = declaredTypeOf(PQftype(result.get(), c));
        column.kind = fieldKindFromDeclaredType(column.declaredType);
        if (const RelationNames *table = relation(result.tableOid(c))) {
            column.table = table->name;
            column.origin = table->columns.value(result.tableColumn(c));
        }
        columns.push_back(column);
    }
    return columns;
}

void PgEngine::query(const QString &sql, const QVariantList &parameters, RowStore &rows)
{
    // Read whole at once: on the session's connection, which no list keeps busy.
    std::unique_ptr<QueryCursor> reader = openQueryOn(m_connection, sql, parameters);
    rows.setColumns(reader->columns());
    reader->appendRows(rows, std::numeric_limits<int>::max());
}

std::unique_ptr<QueryCursor> PgEngine::openQuery(const QString &sql, const QVariantList &parameters)
{
    // A list read row by row comes on a connection of its own, so that the statements the
    // windows run meanwhile need not wait for its last row.
    return openQueryOn(onlyReadsRows(sql) ? listConnection() : m_connection, sql, parameters);
}

std::unique_ptr<QueryCursor> PgEngine::openQueryOn(PgConnection &connection, const QString &sql,
                                                   const QVariantList &parameters)
{
    try {
        // Any other statement is described first: one that gives no rows waits until read.
        if (!onlyReadsRows(sql) && m_connection.describe(sql, int(parameters.size())).columnCount() == 0) {
            auto cursor = std::make_unique<PgCursor>(this, nullptr);
            cursor->deferUntilRead(sql, parameters);
            return cursor;
        }
        // The names of the tables are read while the connection is free, once.
        readCatalogueWhenStale();
        auto stream = std::make_unique<PgRowStream>(connection, sql, parameters);
        auto cursor = std::make_unique<PgCursor>(this, std::move(stream));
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
