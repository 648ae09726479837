#include "upkeep/DatabaseCopy.h"

#include "engines/DecimalText.h"
#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "engines/Engines.h"
#include "engines/PgEngine.h"
#include "engines/UserNames.h"
#include "engines/SchemaCheck.h"
#include "engines/ServerLocation.h"
#include "schema/Schema.h"
#include "upkeep/AttachmentTransfer.h"
#include "upkeep/DatabaseCreation.h"
#include "upkeep/SchemaUpgrade.h"
#include "upkeep/StagedFile.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSet>

#include <cstring>
#include <memory>

namespace {

constexpr int kBatchRows = 10000;

// The bytes of a value as stored: a text's UTF-8, a blob's bytes.
QByteArray rawBytes(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<StoredText>())
        return value.value<StoredText>().bytes;
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return value.toString().toUtf8();
}

// The bytes of a binary column's value: a server gives them back as text in their
// hexadecimal form ("\x…").
QByteArray binaryBytes(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    const QByteArray text = rawBytes(value);
    return text.startsWith("\\x") ? QByteArray::fromHex(text.mid(2)) : text;
}

// A decimal in one form whichever engine gave it back: a file's number holds 15 significant
// digits, so a value of no more digits compares by them; a longer one by all its digits.
QByteArray canonicalDecimal(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double)
        return "M" + PlainDecimal(QString::number(value.toDouble(), 'g', 15)).toUtf8();
    const QString plain = PlainDecimal(QString::fromUtf8(rawBytes(value)));
    int digits = 0;
    for (const QChar c : plain)
        digits += c.isDigit() ? 1 : 0;
    bool number = false;
    const double asDouble = plain.toDouble(&number);
    if (number && digits <= 15)
        return "M" + PlainDecimal(QString::number(asDouble, 'g', 15)).toUtf8();
    return "M" + plain.toUtf8();
}

// A date or time as text: "T" between day and time, or a time of midnight, as on the other engine.
QByteArray canonicalTime(const QVariant &value)
{
    QString text = QString::fromUtf8(rawBytes(value));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    if (text.endsWith(QLatin1String(" 00:00:00")))
        text.chop(9);
    return "T" + text.toUtf8();
}

// One stored value in a form that does not depend on the engine that gave it back.
QByteArray canonicalValue(Schema::ColumnKind kind, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QByteArrayLiteral("N");
    const bool text = value.userType() == qMetaTypeId<StoredText>() || value.typeId() == QMetaType::QString;
    switch (kind) {
    case Schema::ColumnKind::Key:
    case Schema::ColumnKind::Integer:
    case Schema::ColumnKind::SmallInteger:
    case Schema::ColumnKind::Boolean:
    case Schema::ColumnKind::Real:
        // A file may hold a text in a number's column: it compares as that text.
        if (text)
            return "S" + rawBytes(value);
        break;
    default:
        break;
    }
    switch (kind) {
    case Schema::ColumnKind::Key:
    case Schema::ColumnKind::Integer:
    case Schema::ColumnKind::SmallInteger:
        return "I" + QByteArray::number(value.toLongLong());
    case Schema::ColumnKind::Boolean:
        return value.toLongLong() != 0 ? QByteArrayLiteral("B1") : QByteArrayLiteral("B0");
    case Schema::ColumnKind::Real:
        return "D" + QByteArray::number(value.toDouble(), 'g', 17);
    case Schema::ColumnKind::Decimal:
        return canonicalDecimal(value);
    case Schema::ColumnKind::Date:
    case Schema::ColumnKind::DateTime:
        return canonicalTime(value);
    case Schema::ColumnKind::Blob:
        return "X" + binaryBytes(value);
    case Schema::ColumnKind::Text:
    case Schema::ColumnKind::ExactText:
        break;
    }
    return "S" + rawBytes(value);
}

// Two 64-bit halves of a SHA-256, added up: a sum that does not depend on the order of rows.
struct HashSum {
    quint64 first = 0;
    quint64 second = 0;
    void add(const QByteArray &sha256)
    {
        quint64 a = 0, b = 0;
        std::memcpy(&a, sha256.constData(), sizeof a);
        std::memcpy(&b, sha256.constData() + 8, sizeof b);
        first += a;
        second += b;
    }
    bool operator==(const HashSum &o) const { return first == o.first && second == o.second; }
};

// The rows of a table taken together, in any order: a sum of each row's hash over its values,
// and one for each column, to tell where two tables differ.
class TableDigest
{
public:
    void add(const QVector<Schema::Column> &columns, const RowStore &rows, int row)
    {
        m_columns.resize(columns.size());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (int c = 0; c < columns.size(); ++c) {
            const QByteArray canonical = canonicalValue(columns[c].kind, rows.exactValue(row, c));
            const quint32 size = quint32(canonical.size());
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
            hash.addData(canonical);
            m_columns[c].add(QCryptographicHash::hash(canonical, QCryptographicHash::Sha256));
        }
        m_rows.add(hash.result());
        ++m_count;
    }
    qint64 rows() const { return m_count; }
    bool operator==(const TableDigest &o) const { return m_rows == o.m_rows && m_count == o.m_count; }
    // The columns whose values differ from the other's.
    QStringList differingColumns(const TableDigest &o, const QVector<Schema::Column> &columns) const
    {
        QStringList names;
        for (int c = 0; c < columns.size(); ++c)
            if (!(m_columns.value(c) == o.m_columns.value(c)))
                names << columns[c].name;
        return names;
    }

private:
    HashSum m_rows;
    QVector<HashSum> m_columns;
    qint64 m_count = 0;
};

QStringList namesOf(const QVector<Schema::Column> &columns)
{
    QStringList names;
    for (const Schema::Column &c : columns)
        names << c.name;
    return names;
}

// A value as the target is to be given it: bytes a server gave as text go as bytes.
QVariant valueForTarget(Schema::ColumnKind kind, const QVariant &value)
{
    if (kind == Schema::ColumnKind::Blob && value.isValid() && !value.isNull())
        return QVariant(binaryBytes(value));
    return value;
}

// The target's table for a source table: a table of the schema gets the source's further
// columns, any other table is made with the source's columns.
void prepareTable(DbEngine &target, const QString &table, const QVector<Schema::Column> &columns)
{
    const SqlWriter &sql = target.sql();
    const auto known = SchemaTables().constFind(table);
    if (known == SchemaTables().constEnd()) {
        Schema::Table made(table);
        for (Schema::Column c : columns) {
            if (c.kind == Schema::ColumnKind::Key)
                made.key = c.name;
            made.columns << c;
        }
        target.execute(sql.createTable(made), {});
        return;
    }
    target.execute(sql.deleteAllRows(table), {});
    for (const Schema::Column &c : columns)
        if (!known.value().contains(c.name)) {
            Schema::Column added = c;
            if (added.kind == Schema::ColumnKind::Key)
                added.kind = Schema::ColumnKind::Integer;
            target.execute(sql.addColumn(table, added), {});
        }
}

// Copies the rows of one table in key order; returns the digest of what was read.
TableDigest copyRows(DbEngine &source, DbEngine &target, const QString &table, const QVector<Schema::Column> &columns)
{
    const QStringList names = namesOf(columns);
    const std::optional<QString> key = source.keyColumn(table);
    const std::unique_ptr<QueryCursor> rows =
        source.openQuery(source.sql().selectAll(table, names, key.value_or(QString())), {});
    const QString insert = target.sql().insertRow(table, names);
    TableDigest digest;
    for (;;) {
        RowStore read;
        read.setColumns(rows->columns());
        const int count = rows->appendRows(read, kBatchRows);
        RowStore batch;
        batch.setColumns(rows->columns());
        RowStore::RowBuilder builder;
        for (int r = 0; r < count; ++r) {
            digest.add(columns, read, r);
            builder.reset(int(columns.size()));
            for (int c = 0; c < columns.size(); ++c)
                builder.addVariant(valueForTarget(columns[c].kind, read.exactValue(r, c)));
            batch.appendRow(builder);
        }
        if (count > 0)
            target.executeForEach(insert, batch);
        if (count < kBatchRows)
            break;
    }
    return digest;
}

// Every value of a table as the target gives it back.
TableDigest digestOf(DbEngine &engine, const QString &table, const QVector<Schema::Column> &columns)
{
    RowStore rows;
    engine.query(engine.sql().selectAll(table, namesOf(columns)), {}, rows);
    TableDigest digest;
    for (int r = 0; r < rows.rowCount(); ++r)
        digest.add(columns, rows, r);
    return digest;
}

qint64 countRows(DbEngine &engine, const QString &table)
{
    RowStore count;
    engine.query(engine.sql().countRows(table), {}, count);
    return count.storedValue(0, 0).toLongLong();
}

qint64 usersWithPassword(DbEngine &engine, bool with)
{
    RowStore count;
    engine.query(
        with ? QStringLiteral("SELECT count(*) FROM \"tblUser\" WHERE \"Password\" <> ''")
             : QStringLiteral("SELECT count(*) FROM \"tblUser\" WHERE \"Password\" IS NULL OR \"Password\" = ''"),
        {}, count);
    return count.storedValue(0, 0).toLongLong();
}

// The tables in the order they are copied: the schema's first, then the others by name. The
// server's own tables (the attachments' stored copies) travel as files, not as a table.
QStringList tablesToCopy(DbEngine &source)
{
    QStringList ordered;
    QStringList present = source.tableNames();
    for (const Schema::Table &own : Schema::ServerTables())
        present.removeAll(own.name);
    const QSet<QString> presentSet(present.begin(), present.end());
    const auto schema = SchemaTables();
    for (auto it = schema.constBegin(); it != schema.constEnd(); ++it)
        if (presentSet.contains(it.key()))
            ordered << it.key();
    QStringList others;
    for (const QString &t : present)
        if (!schema.contains(t))
            others << t;
    others.sort();
    return ordered + others;
}

// The stored copies of the attachments go with the rows between a file and a server, inside
// the target's transaction: the folder beside the file is read into the server's database, or
// the server's copies are written into the folder beside the new file. Between two files the
// folder stays where it is: -1.
int carryAttachments(DbEngine &source, DbEngine &target, const QString &from, const QString &to)
{
    auto *serverSource = dynamic_cast<PgEngine *>(&source);
    auto *serverTarget = dynamic_cast<PgEngine *>(&target);
    if (serverSource && serverTarget)
        return AttachmentTransfer::BetweenServers(serverSource->connection(), serverTarget->connection());
    if (serverSource)
        return AttachmentTransfer::OutOfServer(serverSource->connection(), to);
    if (serverTarget)
        return AttachmentTransfer::IntoServer(serverTarget->connection(), AttachmentTransfer::FolderBeside(from));
    return -1;
}

void openSource(DbEngine &source, const QString &from)
{
    source.open(from);
    RequireCurrentSchemaVersion(source, from);
    const QStringList missing = MissingSchemaParts(source);
    if (!missing.isEmpty())
        throw DbError(DbError::Kind::NotConnected,
                      QStringLiteral("“%1”不是本系统的数据库:缺少 %2。").arg(from, missing.join(QStringLiteral("、"))));
    // No certificate number is given twice: a source whose companies share one is refused
    // with them (its index may have been dropped by another tool).
    const QStringList sharing = CompaniesSharingACertificateNumber(source);
    if (!sharing.isEmpty())
        throw DbError(
            DbError::Kind::Refused,
            QStringLiteral("“%1”中有单位的证书编号相同(证书编号不能重复),没有复制。请先改正它们:\n  ").arg(from)
                + sharing.join(QStringLiteral("\n  ")));
}

// The rows of every table, in the transaction the caller holds, checked against the source.
CopyResult copyEverything(DbEngine &source, DbEngine &target, const QString &from, const QString &to)
{
    const bool toServer = IsServerLocation(to);
    CopyResult result;
    struct Planned {
        QString table;
        QVector<Schema::Column> columns;
    };
    std::vector<Planned> plans;
    for (const QString &table : tablesToCopy(source))
        plans.push_back({table, source.tableColumns(table)});
    for (const Planned &p : plans)
        prepareTable(target, p.table, p.columns);
    for (const Planned &p : plans) {
        const TableDigest read = copyRows(source, target, p.table, p.columns);
        const qint64 inSource = countRows(source, p.table);
        const TableDigest written = digestOf(target, p.table, p.columns);
        if (read.rows() != inSource || written.rows() != inSource)
            throw DbError(DbError::Kind::Other,
                          QStringLiteral("表 %1 的行数不一致(源 %2 行,复制 %3 行,目标 %4 行),复制已撤销。")
                              .arg(p.table)
                              .arg(inSource)
                              .arg(read.rows())
                              .arg(written.rows()));
        if (!(read == written))
            throw DbError(DbError::Kind::Other,
                          QStringLiteral("表 %1 复制后的值与源数据库中的不一致(逐值核对未通过,列 %2),复制已撤销。")
                              .arg(p.table, read.differingColumns(written, p.columns).join(QStringLiteral("、"))));
        result.tables.push_back({p.table, inSource, !SchemaTables().contains(p.table)});
    }
    result.attachments = carryAttachments(source, target, from, to);
    if (toServer) {
        RowStore names;
        target.query(QStringLiteral("SELECT \"UserName\" FROM \"tblUser\" ORDER BY \"ID\""), {}, names);
        QStringList userNames;
        for (int r = 0; r < names.rowCount(); ++r)
            userNames << names.storedValue(r, 0).toString();
        result.userNameProblems = UserNames::problems(userNames);
        // Each user logs in as a role of their own; no password (nor its hash, which every
        // level could read there) is kept in the table.
        result.passwordsLeftOut = usersWithPassword(target, true) > 0;
        if (result.passwordsLeftOut)
            target.execute(QStringLiteral("UPDATE \"tblUser\" SET \"Password\" = '' WHERE \"Password\" <> ''"), {});
        // Tables the schema does not know are read by every level too.
        target.grantUserLevelsTheirRights();
    } else {
        result.usersWithoutPassword = usersWithPassword(target, false) > 0;
    }
    target.setSchemaVersion(kCurrentSchemaVersion);
    target.moveKeyCountersPastRows();
    return result;
}

CopyResult copyToServer(DbEngine &source, const QString &from, const QString &to)
{
    const std::unique_ptr<DbEngine> target = MakeEngineFor(to);
    target->open(to);
    DbTransaction transaction(*target);
    CreateSchemaInTransaction(*target);
    CopyResult result = copyEverything(source, *target, from, to);
    const QStringList missing = MissingSchemaParts(*target);
    if (!missing.isEmpty())
        throw DbError(DbError::Kind::Other,
                      QStringLiteral("复制后的数据库缺少 %1,复制已撤销。").arg(missing.join(QStringLiteral("、"))));
    transaction.commit();
    return result;
}

CopyResult copyToFile(DbEngine &source, const QString &from, const QString &to)
{
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        throw DbError(DbError::Kind::Other,
                      QStringLiteral("“%1”已经存在。复制只写入新文件,请指定一个还不存在的文件名。").arg(to));
    StagedFile::removeLeftovers(to);
    StagedFile staged(to, StagedFile::Start::NameOnly);
    CreateDatabaseFile(staged.path());
    CopyResult result;
    {
        const std::unique_ptr<DbEngine> target = MakeEngineFor(staged.path());
        target->open(staged.path());
        target->setWaitForDisk(false);
        {
            DbTransaction transaction(*target);
            result = copyEverything(source, *target, from, staged.path());
            transaction.commit();
        }
        target->setWaitForDisk(true);
        const QString problems = target->integrityProblems();
        if (!problems.isEmpty())
            throw DbError(DbError::Kind::Other, QStringLiteral("复制后的数据库的完整性检查未通过:%1").arg(problems));
        target->close();
    }
    staged.putInPlace(StagedFile::Existing::Refuse);
    return result;
}

}  // namespace

CopyResult CopyWholeDatabase(const QString &from, const QString &to)
{
    const std::unique_ptr<DbEngine> source = MakeEngineFor(from);
    openSource(*source, from);
    return IsServerLocation(to) ? copyToServer(*source, from, to) : copyToFile(*source, from, to);
}
