/*
 * Runs the commands that make a new database: empty, copied or filled with samples. Each first
 * settles who the administrator will be and obtains the password, then writes the database, and
 * last calls MakeAdministrator on it if a name was given. A password that cannot be had therefore
 * ends the command with status 1 before anything is created. CopyDatabase turns a DbError into a
 * message and status 1; create and demo let it pass to their caller.
 */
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
#include "upkeep/DatabaseCopy.h"
#include "upkeep/DatabaseCreation.h"
#include "upkeep/SchemaUpgrade.h"

#include <optional>

namespace Admin {

void CreateDatabase(const QString &path)
{
    CreateDatabaseFile(path);
}

int CopyDatabase(const QString &from, const QString &to, QTextStream &out, QTextStream &err)
{
    try {
        // Everything is printed after this returns, so a copy that fails prints no table lines,
        // only the error.
        const CopyResult result = CopyWholeDatabase(from, to);
        for (const CopiedTable &t : result.tables)
            out << QStringLiteral("%1:%2 行%3\n")
                       .arg(t.name)
                       .arg(t.rows)
                       .arg(t.extra ? QStringLiteral("(本系统以外的表)") : QString());
        if (result.passwordsLeftOut)
            out << QStringLiteral("用户的密码不随数据复制:请用“--admin 用户名”指定一位超级管理员,"
                                  "再由他在用户管理中为其他用户设置密码。\n");
        // A negative count leaves the line out, while 0 is printed as a count.
        if (result.attachments >= 0)
            out << QStringLiteral("附件的文件:%1 个\n").arg(result.attachments);
        for (const QString &line : result.userNameProblems)
            out << line << QStringLiteral("。\n");
        if (result.usersWithoutPassword)
            // A copy of a server's database: its users logged in as the server's roles.
            out << QStringLiteral("有用户没有可用的密码(数据库服务器上的密码不随数据复制):请用“--admin 用户名”"
                                  "为一位超级管理员设置密码,再由他在用户管理中为其他用户设置密码。\n");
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
    // An empty result means no password was obtained. Past this line `password` holds a value
    // whenever `admin` is not empty, which the dereference at the end depends on.
    if (!admin.isEmpty() && !(password = PasswordForNewAdministrator(path, admin, err)))
        return 1;
    CreateDatabase(path);
    out << QStringLiteral("已建立数据库 %1\n").arg(path);
    out.flush();
    // Comes after the creation because the administrator is made in the new database; its status
    // becomes the command's.
    return admin.isEmpty() ? 0 : MakeAdministrator(path, admin, *password, out);
}

int copy(const Invocation &call, QTextStream &out, QTextStream &err)
{
    const QString to = call.argument(QStringLiteral("TO"));
    // Looks at the target, since that is where the administrator will be made; the source plays no
    // part.
    const QString admin = AdministratorNamed(call, to);
    std::optional<QString> password;
    if (!admin.isEmpty() && !(password = PasswordForNewAdministrator(to, admin, err)))
        return 1;
    const int status = CopyDatabase(call.argument(QStringLiteral("FROM")), to, out, err);
    // A failed copy returns here, so no administrator is made in a target that was not filled.
    if (status != 0 || admin.isEmpty())
        return status;
    return MakeAdministrator(to, admin, *password, out);
}

int demo(const Invocation &call, QTextStream &out, QTextStream &err)
{
    // Checked first, so a bad number is refused before any password is asked for. 0 is allowed and
    // gives a database without sample companies.
    const int companies = call.integer(QStringLiteral("companies"), 0, 10000000);
    const QString path = call.argument(QStringLiteral("PATH"));
    // On a server nobody could log in to the sample data without a super administrator.
    const QString admin = AdministratorNamed(call, path, kAdminOnlyOnAServer);
    std::optional<QString> password;
    if (!admin.isEmpty() && !(password = PasswordForNewAdministrator(path, admin, err)))
        return 1;
    // Progress goes to `err`, which keeps `out` to the result alone when it is redirected.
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
