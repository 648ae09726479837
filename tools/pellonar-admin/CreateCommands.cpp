#include "CreateCommands.h"

#include "CommandLine.h"
#include "DemoDatabase.h"
#include "UserCommands.h"

#include "engines/UserNames.h"
#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "engines/Engines.h"
#include "engines/PgEngine.h"
#include "engines/SqlWriter.h"
#include "engines/SchemaCheck.h"
#include "schema/Schema.h"
#include "upkeep/AttachmentTransfer.h"
#include "upkeep/DatabaseCreation.h"
#include "upkeep/SchemaUpgrade.h"

#include <optional>

namespace Admin {

void CreateDatabase(const QString &path)
{
    CreateDatabaseFile(path);
}

namespace {

// The rows of one table in key order, as the source holds them.
qint64 copyTable(DbEngine &source, DbEngine &target, const QString &table, const QStringList &columns)
{
    const std::optional<QString> key = source.keyColumn(table);
    const QString select = source.sql().selectAll(table, columns, key.value_or(QString()));
    const QString insert = target.sql().insertRow(table, columns);
    const std::unique_ptr<QueryCursor> rows = source.openQuery(select, {});
    qint64 copied = 0;
    for (;;) {
        RowStore batch;
        batch.setColumns(rows->columns());
        const int read = rows->appendRows(batch, 10000);
        if (read > 0)
            target.executeForEach(insert, batch);
        copied += read;
        if (read < 10000)
            break;
    }
    return copied;
}

qint64 usersWithoutPassword(DbEngine &engine)
{
    RowStore count;
    engine.query(QStringLiteral("SELECT count(*) FROM \"tblUser\" WHERE \"Password\" IS NULL OR \"Password\" = ''"), {},
                 count);
    return count.storedValue(0, 0).toLongLong();
}

qint64 countRows(DbEngine &engine, const QString &table)
{
    RowStore count;
    engine.query(engine.sql().countRows(table), {}, count);
    return count.storedValue(0, 0).toLongLong();
}

// The stored copies of the attachments go with the rows between a file and a server, inside
// the target's transaction: the folder beside the file is read into the server's database, or
// the server's copies are written into the folder beside the new file. Between two files
// the folder stays where it is: -1.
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

}  // namespace

int CopyDatabase(const QString &from, const QString &to, QTextStream &out, QTextStream &err)
{
    try {
        const std::unique_ptr<DbEngine> source = MakeEngineFor(from);
        source->open(from);
        RequireCurrentSchemaVersion(*source, from);
        const QStringList missing = MissingSchemaParts(*source);
        if (!missing.isEmpty())
            throw DbError(DbError::Kind::NotConnected,
                          QStringLiteral("“%1”不是本系统的数据库:缺少 %2。").arg(from, missing.join(QStringLiteral("、"))));
        // No certificate number is given twice: a source whose companies share one is refused
        // with them (its index may have been dropped by another tool).
        const QStringList sharing = CompaniesSharingACertificateNumber(*source);
        if (!sharing.isEmpty())
            throw DbError(DbError::Kind::Refused,
                          QStringLiteral("“%1”中有单位的证书编号相同(证书编号不能重复),没有复制。请先改正它们:\n  ").arg(from)
                              + sharing.join(QStringLiteral("\n  ")));
        const std::unique_ptr<DbEngine> target = MakeEngineFor(to);
        // The schema is made first (with the place list, which the copy replaces by the
        // source's); the rows then go in one transaction.
        CreateDatabaseFile(to);
        target->open(to);
        {
            DbTransaction transaction(*target);
            const auto tables = SchemaTables();
            for (auto it = tables.constBegin(); it != tables.constEnd(); ++it)
                target->execute(target->sql().deleteAllRows(it.key()), {});
            for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
                const qint64 copied = copyTable(*source, *target, it.key(), it.value());
                const qint64 inSource = countRows(*source, it.key());
                const qint64 inTarget = countRows(*target, it.key());
                if (copied != inSource || inTarget != inSource)
                    throw DbError(DbError::Kind::Other,
                                  QStringLiteral("表 %1 的行数不一致(源 %2 行,复制 %3 行,目标 %4 行),复制已撤销。")
                                      .arg(it.key()).arg(inSource).arg(copied).arg(inTarget));
                out << QStringLiteral("%1:%2 行\n").arg(it.key()).arg(inTarget);
            }
            const int attachments = carryAttachments(*source, *target, from, to);
            if (attachments >= 0)
                out << QStringLiteral("附件的文件:%1 个\n").arg(attachments);
            if (IsServerLocation(to)) {
                // On a server each user logs in as a role of their own; no password (nor
                // its hash, which every level could read there) is kept in the table.
                const qint64 users = target->execute(
                    QStringLiteral("UPDATE \"tblUser\" SET \"Password\" = '' WHERE \"Password\" <> ''"), {});
                if (users > 0)
                    out << QStringLiteral("用户的密码不随数据复制:请用“--admin 用户名”指定一位超级管理员,"
                                          "再由他在用户管理中为其他用户设置密码。\n");
                RowStore names;
                target->query(QStringLiteral("SELECT \"UserName\" FROM \"tblUser\" ORDER BY \"ID\""), {}, names);
                QStringList userNames;
                for (int r = 0; r < names.rowCount(); ++r)
                    userNames << names.storedValue(r, 0).toString();
                for (const QString &line : UserNames::problems(userNames))
                    out << line << QStringLiteral("。\n");
            } else if (usersWithoutPassword(*target) > 0) {
                // A copy of a server's database: its users logged in as the server's roles.
                out << QStringLiteral("有用户没有可用的密码(数据库服务器上的密码不随数据复制):请用“--admin 用户名”"
                                      "为一位超级管理员设置密码,再由他在用户管理中为其他用户设置密码。\n");
            }
            target->setSchemaVersion(kCurrentSchemaVersion);
            target->moveKeyCountersPastRows();
            transaction.commit();
        }
        out << QStringLiteral("已把 %1 复制到 %2,各表行数一致。\n").arg(from, to);
        out.flush();
        return 0;
    } catch (const DbError &error) {
        err << error.message() << '\n';
        err.flush();
        return 1;
    }
}

namespace {

// A file's first super administrator is made at its first login, so --admin is for a server.
const QString kAdminOnlyOnAServer =
    QStringLiteral("--admin 只用于数据库服务器:数据库文件的第一位超级管理员在第一次登录时建立。");

}  // namespace

namespace Commands {

int create(const Invocation &call, QTextStream &out, QTextStream &err)
{
    const QString path = call.argument(QStringLiteral("PATH"));
    const QString admin = AdministratorNamed(call, path, kAdminOnlyOnAServer);
    std::optional<QString> password;
    if (!admin.isEmpty() && !(password = PasswordForNewAdministrator(path, admin, err)))
        return 1;
    CreateDatabase(path);
    out << QStringLiteral("已建立数据库 %1\n").arg(path);
    out.flush();
    return admin.isEmpty() ? 0 : MakeAdministrator(path, admin, *password, out);
}

int copy(const Invocation &call, QTextStream &out, QTextStream &err)
{
    const QString to = call.argument(QStringLiteral("TO"));
    const QString admin = AdministratorNamed(call, to);
    std::optional<QString> password;
    if (!admin.isEmpty() && !(password = PasswordForNewAdministrator(to, admin, err)))
        return 1;
    const int status = CopyDatabase(call.argument(QStringLiteral("FROM")), to, out, err);
    if (status != 0 || admin.isEmpty())
        return status;
    return MakeAdministrator(to, admin, *password, out);
}

int demo(const Invocation &call, QTextStream &out, QTextStream &err)
{
    const int companies = call.integer(QStringLiteral("companies"), 0, 10000000);
    const QString path = call.argument(QStringLiteral("PATH"));
    // On a server nobody could log in to the sample data without a super administrator.
    const QString admin = AdministratorNamed(call, path, kAdminOnlyOnAServer);
    std::optional<QString> password;
    if (!admin.isEmpty() && !(password = PasswordForNewAdministrator(path, admin, err)))
        return 1;
    CreateDemoDatabase(path, companies, [&](int done) {
        err << QStringLiteral("已写入 %1 家申请单位\n").arg(done);
        err.flush();
    });
    out << QStringLiteral("已建立示例数据库 %1(%2 家申请单位)\n").arg(path).arg(companies);
    out.flush();
    return admin.isEmpty() ? 0 : MakeAdministrator(path, admin, *password, out);
}

}  // namespace Commands

}  // namespace Admin
