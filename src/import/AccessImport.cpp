#include "AccessImport.h"

#include "engines/DecimalText.h"
#include "engines/UserNames.h"
#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "engines/Engines.h"
#include "settings/Passwords.h"
#include "upkeep/AttachmentTransfer.h"
#include "engines/RowStore.h"
#include "engines/SchemaCheck.h"
#include "schema/Schema.h"
#include "upkeep/DatabaseCreation.h"
#include "upkeep/SchemaUpgrade.h"
#include "engines/SqlWriter.h"
#include "upkeep/StagedFile.h"

#include <QCryptographicHash>
#include <QDate>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <cmath>

namespace AccessImport {

namespace {

const QString &kUserTable = Schema::kUsers;
const QString kPasswordColumn = QStringLiteral("Password");
const QString kKeyColumn = QStringLiteral("ID");
constexpr qint64 kProgressEvery = 500;
constexpr int kSamplesPerTable = 3;

// The kind of column a column of the Access file becomes in the new database when the schema
// does not know it.
Schema::ColumnKind kindOf(ColumnType type)
{
    switch (type) {
    case ColumnType::Boolean:
        return Schema::ColumnKind::Boolean;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::LongInteger:
        return Schema::ColumnKind::Integer;
    // Currency and decimal values are numbers the engine compares as numbers, their digits
    // exact (in a file up to the 15 significant digits a file's number holds).
    case ColumnType::Currency:
    case ColumnType::Numeric:
        return Schema::ColumnKind::Decimal;
    case ColumnType::Single:
    case ColumnType::Double:
        return Schema::ColumnKind::Real;
    case ColumnType::DateTime:
        return Schema::ColumnKind::DateTime;
    case ColumnType::Binary:
    case ColumnType::Ole:
        return Schema::ColumnKind::Blob;
    case ColumnType::Text:
    case ColumnType::Memo:
    case ColumnType::ReplicationId:
    case ColumnType::Unsupported:
        break;
    }
    return Schema::ColumnKind::Text;
}

struct ColumnPlan {
    int sourceIndex;
    QString target;
    ColumnType type;
    bool extra;  // not in the schema: added to the new table
    bool password;  // a password of tblUser: stored as its hash
    QVariant defaultForNull;  // a schema column that cannot be NULL: its default instead
};

// What happens to one Access table. The order of columns is a contract: targetColumns builds the
// INSERT from it and copyRows fills the values in the same order.
struct TablePlan {
    Table source;
    QString target;
    bool known = false;
    std::vector<ColumnPlan> columns;
    // Schema columns the Access table does not have. The INSERT does not name them, so the new
    // database fills in their defaults.
    QStringList added;
    // Columns that are not copied, each with the reason in brackets, ready for the report.
    QStringList leftOut;
    bool hasKey = false;  // the Access table brings the ID column of a schema table
};

// The default a schema column that may not be NULL takes instead of a NULL; null for any other.
QVariant schemaDefaultFor(const QString &table, const QString &column)
{
    const Schema::Table *declared = Schema::FindTable(table);
    const Schema::Column *c = declared ? declared->column(column) : nullptr;
    return c && c->notNull ? c->defaultValue : QVariant();
}

// Returns the spelling found in the list, not the one asked for: looking up TBLUSER among the
// schema names gives tblUser. Later code can therefore compare targets with plain ==.
std::optional<QString> schemaNameOf(const QString &name, const QStringList &names)
{
    for (const QString &candidate : names)
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    return std::nullopt;
}

// A table name of the new database that does not clash with one already used (SQLite names
// ignore letter case) nor with SQLite's own.
QString freeTableName(QString name, const QStringList &used)
{
    // SQLite reserves names that begin with sqlite_ and refuses to create such a table.
    if (name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        name.prepend(QLatin1Char('_'));
    QString candidate = name;
    // Counts up from 2 until the name is free: with Orders and Orders_2 in use, Orders becomes
    // Orders_3.
    for (int n = 2; schemaNameOf(candidate, used); ++n)
        candidate = QStringLiteral("%1_%2").arg(name).arg(n);
    return candidate;
}

// A column the program keeps for its own queries (the day a company reached its stage): an old
// file never had it, and the report's list of columns given their default leaves it out.
bool isProgramsOwnColumn(const QString &table, const QString &column)
{
    const Schema::Table *declared = Schema::FindTable(table);
    if (!declared)
        return false;
    for (const Schema::Column &c : declared->columns)
        if (c.name.compare(column, Qt::CaseInsensitive) == 0)
            return !c.listed;
    return false;
}

std::vector<TablePlan> planTables(const std::vector<Table> &tables)
{
    const QMap<QString, QStringList> schema = SchemaTables();
    const QStringList schemaNames = schema.keys();
    QStringList used;
    std::vector<TablePlan> plans;
    // Schema tables take their names first, so that an unknown table never takes one.
    std::vector<const Table *> ordered;
    for (const Table &t : tables)
        if (schemaNameOf(t.name, schemaNames))
            ordered.push_back(&t);
    for (const Table &t : tables)
        if (!schemaNameOf(t.name, schemaNames))
            ordered.push_back(&t);

    for (const Table *table : ordered) {
        TablePlan plan;
        plan.source = *table;
        const auto known = schemaNameOf(table->name, schemaNames);
        plan.known = known && !schemaNameOf(*known, used);
        plan.target = plan.known ? *known : freeTableName(table->name, used + schemaNames);
        used << plan.target;
        const QStringList schemaColumns = plan.known ? schema.value(plan.target) : QStringList();
        QStringList taken;
        for (int i = 0; i < int(table->columns.size()); ++i) {
            const Column &column = table->columns[size_t(i)];
            if (column.type == ColumnType::Unsupported) {
                plan.leftOut << QStringLiteral("%1(类型无法转换)").arg(column.name);
                continue;
            }
            if (schemaNameOf(column.name, taken)) {
                plan.leftOut << QStringLiteral("%1(与另一列同名)").arg(column.name);
                continue;
            }
            const auto schemaColumn = schemaNameOf(column.name, schemaColumns);
            const QString target = schemaColumn.value_or(column.name);
            taken << target;
            plan.columns.push_back({i, target, column.type, !schemaColumn,
                                    plan.target == kUserTable && target == kPasswordColumn,
                                    plan.known ? schemaDefaultFor(plan.target, target) : QVariant()});
            if (plan.known && target == kKeyColumn)
                plan.hasKey = true;
        }
        for (const QString &c : schemaColumns)
            if (!schemaNameOf(c, taken) && !isProgramsOwnColumn(plan.target, c))
                plan.added << c;
        plans.push_back(std::move(plan));
    }
    return plans;
}

bool hasNonAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7f)
            return true;
    return false;
}

// Keeps up to three different texts, cut to 40 characters, so that a person can judge from the
// report whether the text was decoded properly. Once three are held, a text with characters beyond
// ASCII takes the place of the first one without: with abc, def and 张三 held, 北京 replaces abc.
void collectSample(TableReport &report, const QString &text)
{
    if (text.trimmed().isEmpty() || report.samples.contains(text.left(40)))
        return;
    const QString shown = text.left(40);
    if (report.samples.size() < kSamplesPerTable) {
        report.samples << shown;
        return;
    }
    // Prefer texts beyond ASCII: they show a wrong code page.
    if (hasNonAscii(shown)) {
        for (QString &s : report.samples)
            if (!hasNonAscii(s)) {
                s = shown;
                return;
            }
    }
}

QVariant targetValue(const ColumnPlan &column, const QVariant &value)
{
    if (!value.isValid())
        return value;
    switch (column.type) {
    case ColumnType::DateTime:
        return DateText(value.toDouble());
    case ColumnType::Boolean:
        return qint64(value.toBool() ? 1 : 0);
    default:
        break;
    }
    if (column.password) {
        const QString stored = value.toString();
        // An empty password stays empty: the login lets nobody in with one.
        if (stored.isEmpty() || Passwords::IsHash(stored))
            return stored;
        const QString hash = Passwords::Hash(stored);
        if (hash.isEmpty())
            throw DbError(DbError::Kind::Other, QStringLiteral("无法计算密码的散列值(内存不足)。"));
        return hash;
    }
    return value;
}

// The users of tblUser as they are copied: who has no password to log in with, and whether
// a super administrator is left who can log in and set theirs.
class UserAccounts
{
public:
    // For tables other than tblUser the column numbers stay -1, which makes see return at once and
    // notes come out empty. copyRows can thus use the class for any table.
    explicit UserAccounts(const TablePlan &plan)
    {
        if (plan.target != kUserTable)
            return;
        for (size_t c = 0; c < plan.columns.size(); ++c) {
            const QString &name = plan.columns[c].target;
            // The numbers are positions in plan.columns, because see receives the converted values
            // and not the Access row.
            if (name == QLatin1String("UserName"))
                m_nameColumn = int(c);
            else if (name == kPasswordColumn)
                m_passwordColumn = int(c);
            else if (name == QLatin1String("UserLevel"))
                m_levelColumn = int(c);
        }
    }

    void see(const QVariantList &values)
    {
        if (m_nameColumn < 0)
            return;
        const QString name = values[m_nameColumn].toString();
        const bool superAdministrator =
            m_levelColumn >= 0 && values[m_levelColumn].toString().trimmed() == QLatin1String("1");
        if (m_passwordColumn >= 0 && Passwords::IsUsable(values[m_passwordColumn])) {
            m_superAdministratorCanLogIn = m_superAdministratorCanLogIn || superAdministrator;
            return;
        }
        m_withoutPassword << QStringLiteral("“%1”").arg(name);
        if (superAdministrator && m_superAdministratorWithoutPassword.isEmpty())
            m_superAdministratorWithoutPassword = name;
    }

    QStringList notes() const
    {
        QStringList notes;
        if (m_withoutPassword.isEmpty())
            return notes;
        notes << QStringLiteral("用户 %1 在旧数据库中没有密码,不能登录,须由超级管理员在“系统用户管理”中为其设置密码")
                     .arg(m_withoutPassword.join(QStringLiteral("、")));
        if (!m_superAdministratorCanLogIn && !m_superAdministratorWithoutPassword.isEmpty())
            notes << QStringLiteral(
                         "没有一位有密码的超级管理员:程序第一次打开这个数据库时,会要求为超级管理员“%1”设置密码")
                         .arg(m_superAdministratorWithoutPassword);
        return notes;
    }

private:
    int m_nameColumn = -1;
    int m_passwordColumn = -1;
    int m_levelColumn = -1;
    QStringList m_withoutPassword;
    QString m_superAdministratorWithoutPassword;
    bool m_superAdministratorCanLogIn = false;
};

using RowSink = std::function<void(const QVariantList &)>;

// The users copied to a server, in the order of the old file: none can log in yet.
QString serverUsersNote(const QStringList &users)
{
    QStringList names;
    for (const QString &user : users)
        names << QStringLiteral("“%1”").arg(user);
    return QStringLiteral(
               "用户的密码不随数据转换到数据库服务器(服务器上每位用户以自己的角色和密码登录),"
               "用户 %1 都还不能登录:请用“--admin 用户名”指定一位超级管理员,再由他在“系统用户管理”中为其他用户设置密码")
        .arg(names.join(QStringLiteral("、")));
}

// Reads every row of one table into `sink`, filling the counts, samples and problems.
// The progress over all tables, for the copy of one table.
struct Overall {
    qint64 doneBefore = 0;  // rows of the tables copied before
    qint64 total = 0;
};

// Returns false when the receiver asks to cancel; without a receiver the copy just goes on. The
// counts in the table definitions may be too low, so the total grows with the rows read: with 100
// recorded, 80 done before and 30 read here, it reports 110 of 110 and never more than the total.
bool reportProgress(const Progress &progress, const TablePlan &plan, const TableReport &report, const Overall &overall)
{
    return !progress
        || progress({plan.target, report.rowsRead, plan.source.definitionRowCount, overall.doneBefore + report.rowsRead,
                     std::max(overall.total, overall.doneBefore + report.rowsRead)});
}

// Where the rows go: a file keeps each user's password (as its hash); on a server users log
// in as roles of their own and the table holds no password.
enum class UserPasswords { Hashed, LeftOut };

void copyRows(Reader &reader, const TablePlan &plan, TableReport &report, const Progress &progress, Overall &overall,
              const RowSink &sink, UserPasswords passwords = UserPasswords::Hashed)
{
    reader.beginRows(plan.source.name);
    Row row;
    QVariantList values;
    std::vector<qint64> nullsDefaulted(plan.columns.size(), 0);
    // User names are unique regardless of letter case in the new database.
    int userNameColumn = -1;
    for (size_t c = 0; c < plan.columns.size(); ++c)
        if (plan.target == kUserTable && plan.columns[c].target == QLatin1String("UserName"))
            userNameColumn = int(c);
    QHash<QString, qint64> userRows;
    QStringList userNames;
    UserAccounts accounts(plan);
    while (reader.nextRow(row)) {
        ++report.rowsRead;
        values.clear();
        for (size_t c = 0; c < plan.columns.size(); ++c) {
            const ColumnPlan &column = plan.columns[c];
            QVariant value = column.sourceIndex < int(row.size()) ? row[size_t(column.sourceIndex)] : QVariant();
            if (!value.isValid() && column.defaultForNull.isValid()) {
                value = column.defaultForNull;
                ++nullsDefaulted[c];
            }
            if (value.isValid() && (column.type == ColumnType::Text || column.type == ColumnType::Memo))
                collectSample(report, value.toString());
            values << (column.password && passwords == UserPasswords::LeftOut ? QVariant(QString())
                                                                              : targetValue(column, value));
        }
        if (userNameColumn >= 0 && values[userNameColumn].isValid()) {
            const QString name = values[userNameColumn].toString();
            const qint64 earlier = userRows.value(name.toLower(), 0);
            if (earlier) {
                report.problems << QStringLiteral(
                                       "表“%1”第 %2 行的用户名“%3”与第 %4 行的重复(不分大小写),这一行没有复制")
                                       .arg(plan.source.name)
                                       .arg(report.rowsRead)
                                       .arg(name)
                                       .arg(earlier);
                continue;
            }
            userRows.insert(name.toLower(), report.rowsRead);
            userNames << name;
        }
        accounts.see(values);
        if (sink) {
            try {
                sink(values);
            } catch (const DbError &error) {
                throw DbError(error.kind(),
                              QStringLiteral("表“%1”第 %2 行不能写入新数据库:%3")
                                  .arg(plan.source.name)
                                  .arg(report.rowsRead)
                                  .arg(error.message()));
            }
            ++report.rowsWritten;
        }
        if (report.rowsRead % kProgressEvery == 0 && !reportProgress(progress, plan, report, overall))
            throw DbError(DbError::Kind::Other, QStringLiteral("转换已取消,没有写入任何数据。"));
    }
    for (size_t c = 0; c < plan.columns.size(); ++c)
        if (nullsDefaulted[c])
            report.notes << QStringLiteral("列 %1 有 %2 行为空,新数据库不允许为空,已写入默认值 %3")
                                .arg(plan.columns[c].target)
                                .arg(nullsDefaulted[c])
                                .arg(plan.columns[c].defaultForNull.toString());
    if (passwords == UserPasswords::Hashed)
        report.notes << accounts.notes();
    else if (!userNames.isEmpty())
        report.notes << serverUsersNote(userNames) << UserNames::problems(userNames);
    report.problems << reader.takeProblems();
    if (report.rowsRead != plan.source.definitionRowCount)
        report.problems << QStringLiteral("表“%1”的定义记有 %2 行,读出 %3 行")
                               .arg(plan.source.name)
                               .arg(plan.source.definitionRowCount)
                               .arg(report.rowsRead);
    if (!reportProgress(progress, plan, report, overall))
        throw DbError(DbError::Kind::Other, QStringLiteral("转换已取消,没有写入任何数据。"));
    overall.doneBefore += report.rowsRead;
}

Overall overallOf(const std::vector<TablePlan> &plans)
{
    Overall overall;
    for (const TablePlan &plan : plans)
        overall.total += plan.source.definitionRowCount;
    return overall;
}

TableReport reportFor(const TablePlan &plan)
{
    TableReport report;
    report.source = plan.source.name;
    report.target = plan.target;
    report.known = plan.known;
    report.definitionRows = plan.source.definitionRowCount;
    for (const ColumnPlan &c : plan.columns)
        report.copied << (c.extra && plan.known ? QStringLiteral("%1(本系统没有的列,原样复制)").arg(c.target)
                                                : c.target);
    report.added = plan.added;
    report.leftOut = plan.leftOut;
    return report;
}

Report startReport(Reader &reader, const std::vector<TablePlan> &plans)
{
    Report report;
    report.jetVersion = reader.jetVersion();
    report.headerCodePage = reader.headerCodePage();
    for (const TablePlan &plan : plans)
        report.tables.push_back(reportFor(plan));
    report.linked = reader.linkedTables();
    report.problems << reader.takeProblems();
    return report;
}

QStringList targetColumns(const TablePlan &plan)
{
    QStringList names;
    for (const ColumnPlan &c : plan.columns)
        names << c.target;
    return names;
}

// A column of the old file the schema does not have, as the new database declares it.
Schema::Column extraColumn(const ColumnPlan &c)
{
    return {c.target, kindOf(c.type)};
}

void prepareTable(DbEngine &engine, const TablePlan &plan)
{
    const SqlWriter &sql = engine.sql();
    if (!plan.known) {
        Schema::Table table{plan.target};
        for (const ColumnPlan &c : plan.columns)
            table.columns << extraColumn(c);
        if (table.columns.isEmpty()) {
            table.key = kKeyColumn;
            table.columns << Schema::Column{kKeyColumn, Schema::ColumnKind::Key};
        }
        engine.execute(sql.createTable(table), {});
        return;
    }
    // The old file's rows replace what a new database starts with (the place list).
    engine.execute(sql.deleteAllRows(plan.target), {});
    for (const ColumnPlan &c : plan.columns)
        if (c.extra)
            engine.execute(sql.addColumn(plan.target, extraColumn(c)), {});
}

qint64 countRows(DbEngine &engine, const QString &table)
{
    RowStore rows;
    engine.query(engine.sql().countRows(table), {}, rows);
    return rows.value(0, 0).toLongLong();
}

// One value in a form that does not depend on the engine that gave it back: what the new
// database holds compares equal to what was written exactly when the value is the same.
QByteArray canonicalValue(ColumnType type, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QByteArrayLiteral("N");
    switch (type) {
    case ColumnType::Boolean:
        return value.toBool() ? QByteArrayLiteral("B1") : QByteArrayLiteral("B0");
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::LongInteger:
        return "I" + QByteArray::number(value.toLongLong());
    case ColumnType::Single:
    case ColumnType::Double:
        return "D" + QByteArray::number(value.toDouble(), 'g', 17);
    case ColumnType::DateTime: {
        QString text = value.typeId() == QMetaType::QDate ? value.toDate().toString(QStringLiteral("yyyy-MM-dd"))
            : value.typeId() == QMetaType::QDateTime
            ? value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            : value.toString();
        text.replace(QLatin1Char('T'), QLatin1Char(' '));
        if (text.endsWith(QLatin1String(" 00:00:00")))
            text.chop(9);
        return "T" + text.toUtf8();
    }
    case ColumnType::Currency:
    case ColumnType::Numeric:
        // SQLite gives back a decimal of up to 15 significant digits as a floating-point number.
        if (value.typeId() == QMetaType::Double)
            return "M" + PlainDecimal(QString::number(value.toDouble(), 'g', 15)).toUtf8();
        return "M" + PlainDecimal(value.toString()).toUtf8();
    case ColumnType::Binary:
    case ColumnType::Ole:
        // A server's record set gives bytes back in their hexadecimal text form.
        if (value.typeId() == QMetaType::QString && value.toString().startsWith(QLatin1String("\\x")))
            return "X" + QByteArray::fromHex(value.toString().mid(2).toLatin1());
        return "X" + value.toByteArray();
    case ColumnType::Text:
    case ColumnType::Memo:
    case ColumnType::ReplicationId:
    case ColumnType::Unsupported:
        break;
    }
    return "S" + value.toString().toUtf8();
}

}  // namespace

void TableDigest::add(const std::vector<ColumnType> &types, const QVariantList &values)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int c = 0; c < values.size(); ++c) {
        const QByteArray canonical = canonicalValue(types[size_t(c)], values[c]);
        const quint32 size = quint32(canonical.size());
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
        hash.addData(canonical);
    }
    const QByteArray sum = hash.result();
    quint64 first = 0, second = 0;
    std::memcpy(&first, sum.constData(), sizeof first);
    std::memcpy(&second, sum.constData() + 8, sizeof second);
    m_first += first;
    m_second += second;
    ++m_rows;
}

namespace {

std::vector<ColumnType> columnTypes(const TablePlan &plan)
{
    std::vector<ColumnType> types;
    for (const ColumnPlan &c : plan.columns)
        types.push_back(c.type);
    return types;
}

// Every value of a table as the new database gives it back, in the digest of what was written.
TableDigest digestOfWritten(DbEngine &engine, const TablePlan &plan)
{
    TableDigest digest;
    if (plan.columns.empty())
        return digest;
    QStringList columns;
    // A date as the text it is stored as: a record set reads a date column as a day alone.
    for (const ColumnPlan &c : plan.columns)
        columns << (c.type == ColumnType::DateTime
                        ? QStringLiteral("CAST(%1 AS TEXT)").arg(engine.sql().quoteIdentifier(c.target))
                        : engine.sql().quoteIdentifier(c.target));
    RowStore rows;
    engine.query(QStringLiteral("SELECT %1 FROM %2")
                     .arg(columns.join(QStringLiteral(", ")), engine.sql().quoteIdentifier(plan.target)),
                 {}, rows);
    const std::vector<ColumnType> types = columnTypes(plan);
    for (int r = 0; r < rows.rowCount(); ++r) {
        QVariantList values;
        for (int c = 0; c < rows.columnCount(); ++c)
            values << rows.value(r, c);
        digest.add(types, values);
    }
    return digest;
}

void verifyWritten(DbEngine &engine, Report &report, const std::vector<TablePlan> &plans,
                   const std::vector<TableDigest> &written)
{
    for (TableReport &t : report.tables) {
        const qint64 there = countRows(engine, t.target);
        if (there != t.rowsWritten)
            throw DbError(
                DbError::Kind::Other,
                QStringLiteral("新数据库的表“%1”有 %2 行,应有 %3 行。").arg(t.target).arg(there).arg(t.rowsWritten));
    }
    for (size_t i = 0; i < plans.size(); ++i)
        if (!(digestOfWritten(engine, plans[i]) == written[i]))
            throw DbError(
                DbError::Kind::Other,
                QStringLiteral("新数据库的表“%1”中的值与从 Access 文件读出的不一致(逐值核对未通过),没有写入。")
                    .arg(plans[i].target));
    const QString problems = engine.integrityProblems();
    if (!problems.isEmpty())
        throw DbError(DbError::Kind::Other, QStringLiteral("新数据库的完整性检查未通过:%1").arg(problems));
    const QStringList missing = MissingSchemaParts(engine);
    if (!missing.isEmpty())
        throw DbError(DbError::Kind::Other, QStringLiteral("新数据库缺少 %1").arg(missing.join(QStringLiteral("、"))));
}

void refuseForeign(const Report &report, const Options &options)
{
    if (report.foreign() && !options.acceptForeign)
        throw DbError(DbError::Kind::Other, ForeignFileMessage(report.source));
}

// Spares the user a long import that could not be named at the end. moveIntoPlace guards against a
// file that appears later.
void refuseExistingTarget(const QString &target)
{
    if (QFileInfo::exists(target))
        throw DbError(DbError::Kind::Other,
                      QStringLiteral("“%1”已经存在。转换只写入新文件,请指定一个还不存在的文件名。").arg(target));
}

}  // namespace

// Notes do not count, only problems: a duplicate user name or a differing row count is enough,
// while a NULL replaced by its default is not.
bool Report::damaged() const
{
    return !allProblems().isEmpty();
}

bool Report::foreign() const
{
    for (const TableReport &t : tables)
        if (t.known)
            return false;
    return true;
}

QString ForeignFileMessage(const QString &source)
{
    QStringList names = SchemaTables().keys();
    const QString file =
        source.isEmpty() ? QStringLiteral("这个 Access 文件") : QStringLiteral("Access 文件“%1”").arg(source);
    return QStringLiteral("%1中没有本系统的任何一张表(%2),不是早期安装的数据库。"
                          "若确实要转换它,请加上 --accept-foreign。")
        .arg(file, names.join(QStringLiteral("、")));
}

QStringList Report::allProblems() const
{
    QStringList all = problems;
    for (const TableReport &t : tables)
        all << t.problems;
    return all;
}

// Reads the whole file as an import would, but with an empty sink, so no database is needed.
// Passwords are still hashed on the way, which makes a failing hash show up here too.
Report Check(Reader &reader, const Progress &progress)
{
    const std::vector<TablePlan> plans = planTables(reader.tables());
    Report report = startReport(reader, plans);
    Overall overall = overallOf(plans);
    for (size_t i = 0; i < plans.size(); ++i)
        copyRows(reader, plans[i], report.tables[i], progress, overall, {});
    return report;
}

namespace {

// An empty database on a server: the schema, the group roles' rights, the place list and
// every row go in one transaction, so a failure leaves the database as empty as it was.
Report importIntoServer(Reader &reader, const QString &target, const Options &options, const Progress &progress)
{
    const std::vector<TablePlan> plans = planTables(reader.tables());
    Report report = startReport(reader, plans);
    refuseForeign(report, options);
    const std::unique_ptr<DbEngine> opened = MakeEngineFor(target);
    DbEngine &engine = *opened;
    engine.open(target);
    Overall overall = overallOf(plans);
    DbTransaction transaction(engine);
    CreateSchemaInTransaction(engine);
    const QString insertCity = engine.sql().insertRow(QStringLiteral("tblCity"), {QStringLiteral("City")});
    for (const QString &city : CityRows())
        engine.execute(insertCity, {city});
    std::vector<TableDigest> digests(plans.size());
    LiftCertificateNumberIndex(engine);
    for (size_t i = 0; i < plans.size(); ++i) {
        const TablePlan &plan = plans[i];
        prepareTable(engine, plan);
        const QString insert = engine.sql().insertRow(plan.target, targetColumns(plan));
        const std::vector<ColumnType> types = columnTypes(plan);
        copyRows(
            reader, plan, report.tables[i], progress, overall,
            [&](const QVariantList &values) {
                engine.execute(insert, values);
                digests[i].add(types, values);
            },
            UserPasswords::LeftOut);
    }
    RestoreCertificateNumberIndex(engine);
    engine.setSchemaVersion(kCurrentSchemaVersion);
    engine.moveKeyCountersPastRows();
    // Tables of the old file the schema does not know are read by every level too.
    engine.grantUserLevelsTheirRights();
    verifyWritten(engine, report, plans, digests);
    if (!options.attachmentFolder.isEmpty())
        report.attachments = AttachmentTransfer::IntoServer(engine, options.attachmentFolder);
    if (report.damaged() && !options.acceptDamaged) {
        for (TableReport &t : report.tables)
            t.rowsWritten = 0;  // rolled back with the transaction
        return report;
    }
    transaction.commit();
    report.written = true;
    return report;
}

}  // namespace

Report Import(Reader &reader, const QString &target, const Options &options, const Progress &progress)
{
    if (IsServerLocation(target))
        return importIntoServer(reader, target, options, progress);
    refuseExistingTarget(target);
    const std::vector<TablePlan> plans = planTables(reader.tables());
    Report report = startReport(reader, plans);
    refuseForeign(report, options);
    // The new database is written beside the target under a hidden name and takes the
    // target's name once it is whole and checked; a failure leaves nothing behind.
    StagedFile staged(target, StagedFile::Start::NameOnly);
    const QString &temporary = staged.path();
    {
        CreateDatabaseFile(temporary);
        const std::unique_ptr<DbEngine> opened = MakeEngineFor(temporary);
        DbEngine &engine = *opened;
        engine.open(temporary);
        engine.configureForSharing();
        engine.setWaitForDisk(false);
        Overall overall = overallOf(plans);
        std::vector<TableDigest> digests(plans.size());
        {
            DbTransaction transaction(engine);
            LiftCertificateNumberIndex(engine);
            for (size_t i = 0; i < plans.size(); ++i) {
                const TablePlan &plan = plans[i];
                prepareTable(engine, plan);
                const QString insert = engine.sql().insertRow(plan.target, targetColumns(plan));
                const std::vector<ColumnType> types = columnTypes(plan);
                copyRows(reader, plan, report.tables[i], progress, overall, [&](const QVariantList &values) {
                    engine.execute(insert, values);
                    digests[i].add(types, values);
                });
                if (plan.known && SchemaTables().value(plan.target).contains(kKeyColumn))
                    engine.continueKeyCounter(plan.target, kKeyColumn);
            }
            RestoreCertificateNumberIndex(engine);
            transaction.commit();
        }
        engine.setWaitForDisk(true);
        verifyWritten(engine, report, plans, digests);
        engine.close();
        if (report.damaged() && !options.acceptDamaged) {
            for (TableReport &t : report.tables)
                t.rowsWritten = 0;  // the file that held them is gone
            return report;
        }
        // Never replaces a file that appeared meanwhile.
        staged.putInPlace(StagedFile::Existing::Refuse);
        report.written = true;
    }
    return report;
}

// Example: 36526.75 gives 36526 days after 1899-12-30, which is 2000-01-01, and 0.75 * 86400 =
// 64800 seconds, so the text is "2000-01-01 18:00:00". A value without a fraction gives the date
// alone.
QString DateText(double days)
{
    // The whole part counts days from 1899-12-30 (negative before it); the fraction is the
    // time of day, counted forward from midnight on either side.
    const double whole = std::trunc(days);
    // Rounded rather than cut off, because a time stored as a binary fraction of a day is often
    // slightly below the full second.
    qint64 seconds = std::llround(std::fabs(days - whole) * 86400.0);
    qint64 day = qint64(whole);
    if (seconds >= 86400) {
        seconds -= 86400;
        day += days < 0 ? -1 : 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(day);
    QString text = date.toString(QStringLiteral("yyyy-MM-dd"));
    if (seconds != 0)
        text += QLatin1Char(' ') + QTime(0, 0).addSecs(int(seconds)).toString(QStringLiteral("HH:mm:ss"));
    return text;
}

QString FormatReport(const Report &report)
{
    QString out;
    out += QStringLiteral("Access 文件:%1(Jet %2").arg(report.source).arg(report.jetVersion);
    if (report.jetVersion == 3) {
        out += QStringLiteral(",文件头记录的代码页 %1").arg(report.headerCodePage);
        if (!report.codePage.isEmpty())
            out += QStringLiteral(",按代码页 %1 读取").arg(report.codePage);
    }
    out += QStringLiteral(")\n");
    auto list = [](const QStringList &items) {
        return items.isEmpty() ? QStringLiteral("无") : items.join(QStringLiteral(", "));
    };
    for (const TableReport &t : report.tables) {
        out += QLatin1Char('\n');
        if (t.known)
            out += t.source == t.target ? QStringLiteral("表 %1\n").arg(t.source)
                                        : QStringLiteral("表 %1 → %2\n").arg(t.source, t.target);
        else
            out += t.source == t.target
                ? QStringLiteral("表 %1(本系统没有的表,原样复制)\n").arg(t.source)
                : QStringLiteral("表 %1 → %2(本系统没有的表,原样复制)\n").arg(t.source, t.target);
        // Rows written are told only when a new database holds them: a check, or an import
        // that failed, leaves none.
        if (report.written)
            out += QStringLiteral("  表定义中的行数 %1,读出 %2 行,写入 %3 行\n")
                       .arg(t.definitionRows)
                       .arg(t.rowsRead)
                       .arg(t.rowsWritten);
        else
            out += QStringLiteral("  表定义中的行数 %1,读出 %2 行\n").arg(t.definitionRows).arg(t.rowsRead);
        out += QStringLiteral("  复制的列:%1\n").arg(list(t.copied));
        if (t.known)
            out += QStringLiteral("  补上默认值的列:%1\n").arg(list(t.added));
        out += QStringLiteral("  没有复制的列:%1\n").arg(list(t.leftOut));
        QStringList quoted;
        for (const QString &s : t.samples)
            quoted << QStringLiteral("“%1”").arg(
                QString(s).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' ')));
        out += QStringLiteral("  读出的文字示例:%1\n")
                   .arg(quoted.isEmpty() ? QStringLiteral("无") : quoted.join(QLatin1Char(' ')));
        for (const QString &n : t.notes)
            out += QStringLiteral("  注意:%1\n").arg(n);
        for (const QString &p : t.problems)
            out += QStringLiteral("  问题:%1\n").arg(p);
    }
    for (const LinkedTable &t : report.linked)
        out += QStringLiteral("\n表 %1(链接表,没有复制:它的数据在 %2)\n")
                   .arg(t.name, t.link.isEmpty() ? QStringLiteral("另一个数据库") : t.link);
    for (const QString &p : report.problems)
        out += QStringLiteral("\n问题:%1\n").arg(p);
    return out;
}

}  // namespace AccessImport
