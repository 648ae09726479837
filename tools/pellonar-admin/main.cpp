#include "AdminCommands.h"
#include "BackupCommands.h"
#include "CommandLine.h"
#include "PasswordInput.h"

#include "engines/DbError.h"
#include "engines/Engines.h"
#include "settings/Passwords.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {
using Admin::ArgumentDefinition;
using Admin::Command;
using Admin::Invocation;

const ArgumentDefinition kPath{QStringLiteral("PATH"), QStringLiteral("数据库文件,或数据库服务器的地址(postgresql://服务器/数据库)")};
const ArgumentDefinition kNewPath{QStringLiteral("PATH"),
                            QStringLiteral("新数据库文件(不能已经存在),或数据库服务器上的空数据库的地址")};
const Admin::OptionDefinition kAdminOption{QStringLiteral("admin"), QStringLiteral("NAME"),
                                     QStringLiteral("超级管理员的用户名,其密码随后输入(终端上输入两次,不显示)"), {}};

// What --admin needs is settled before anything is written: on a server no role of that name
// may exist yet (roles belong to the whole server), and the password is read first. So a
// refusal leaves the target as it was, and the command can simply be run again.
std::optional<QString> passwordForNewAdministrator(const QString &location, const QString &name, QTextStream &err)
{
    if (IsServerLocation(location))
        Admin::RequireFreeServerLogin(location, name);
    std::optional<QString> password = Admin::ReadNewPassword(err);
    if (password && password->isEmpty()) {
        err << QStringLiteral("密码不能为空。\n");
        password.reset();
    }
    if (!password)
        err << QStringLiteral("没有输入密码,没有建立超级管理员,数据库未改变。\n");
    return password;
}

// The super administrator NAME of a database on a server (its role) or in a file (its
// password's hash).
int makeAdministrator(const QString &location, const QString &name, QString &password, QTextStream &out)
{
    if (IsServerLocation(location))
        Admin::CreateServerAdministrator(location, name, password);
    else
        Admin::SetFileAdministrator(location, name, password);
    Passwords::Wipe(password);
    out << QStringLiteral("已建立超级管理员 %1\n").arg(name);
    return 0;
}

// A file's first super administrator is made at its first login, so --admin is for a server.
const QString kAdminOnlyOnAServer =
    QStringLiteral("--admin 只用于数据库服务器:数据库文件的第一位超级管理员在第一次登录时建立。");

// The NAME given with --admin (empty when the option is not given), refused when it is blank
// or, with a `fileRefusal`, when the location is not a server's.
QString administratorNamed(const Invocation &call, const QString &location, const QString &fileRefusal = {})
{
    if (!call.isSet(kAdminOption.name))
        return QString();
    if (!fileRefusal.isEmpty() && !IsServerLocation(location))
        throw Admin::UsageError{fileRefusal};
    const QString admin = call.value(kAdminOption.name);
    if (admin.trimmed().isEmpty())
        throw Admin::UsageError{QStringLiteral("--admin 需要用户名。")};
    return admin;
}

int create(const Invocation &call, QTextStream &out, QTextStream &err)
{
    const QString path = call.argument(kPath.name);
    const QString admin = administratorNamed(call, path, kAdminOnlyOnAServer);
    std::optional<QString> password;
    if (!admin.isEmpty() && !(password = passwordForNewAdministrator(path, admin, err)))
        return 1;
    Admin::CreateDatabase(path);
    out << QStringLiteral("已建立数据库 %1\n").arg(path);
    out.flush();
    return admin.isEmpty() ? 0 : makeAdministrator(path, admin, *password, out);
}

int copy(const Invocation &call, QTextStream &out, QTextStream &err)
{
    const QString to = call.argument(QStringLiteral("TO"));
    const QString admin = administratorNamed(call, to);
    std::optional<QString> password;
    if (!admin.isEmpty() && !(password = passwordForNewAdministrator(to, admin, err)))
        return 1;
    const int status = Admin::CopyDatabase(call.argument(QStringLiteral("FROM")), to, out, err);
    if (status != 0 || admin.isEmpty())
        return status;
    return makeAdministrator(to, admin, *password, out);
}

int demo(const Invocation &call, QTextStream &out, QTextStream &err)
{
    const int companies = call.integer(QStringLiteral("companies"), 0, 10000000);
    const QString path = call.argument(kPath.name);
    // On a server nobody could log in to the sample data without a super administrator.
    const QString admin = administratorNamed(call, path, kAdminOnlyOnAServer);
    std::optional<QString> password;
    if (!admin.isEmpty() && !(password = passwordForNewAdministrator(path, admin, err)))
        return 1;
    Admin::CreateDemoDatabase(path, companies, [&](int done) {
        err << QStringLiteral("已写入 %1 家申请单位\n").arg(done);
        err.flush();
    });
    out << QStringLiteral("已建立示例数据库 %1(%2 家申请单位)\n").arg(path).arg(companies);
    out.flush();
    return admin.isEmpty() ? 0 : makeAdministrator(path, admin, *password, out);
}

int sql(const Invocation &call, QTextStream &out, QTextStream &err)
{
    out.flush();
    QFile rows;
    rows.open(stdout, QIODevice::WriteOnly);
    return Admin::RunSql(call.argument(kPath.name), call.argument(QStringLiteral("QUERY")), rows, err,
                         call.isSet(QStringLiteral("write")) ? Admin::SqlWrites::Allowed : Admin::SqlWrites::Refused);
}

int check(const Invocation &call, QTextStream &out, QTextStream &err)
{
    return Admin::CheckDatabase(call.argument(kPath.name), out, err);
}

int upgrade(const Invocation &call, QTextStream &out, QTextStream &err)
{
    return Admin::UpgradeDatabase(call.argument(kPath.name), out, err);
}

int backup(const Invocation &call, QTextStream &out, QTextStream &err)
{
    return Admin::RunBackup(call.argument(kPath.name), call.argument(QStringLiteral("DEST")), out, err);
}

int restore(const Invocation &call, QTextStream &out, QTextStream &err)
{
    return Admin::RunRestore(call.argument(QStringLiteral("BACKUP")), call.argument(kPath.name), out, err);
}

int resetPassword(const Invocation &call, QTextStream &out, QTextStream &err)
{
    return Admin::ResetPassword(call.argument(kPath.name), call.argument(QStringLiteral("USER")),
                                [&err] { return Admin::ReadNewPassword(err); }, out, err);
}

// Shows a progress line while a large table is read, only where someone watches.
AccessImport::Progress terminalProgress(QTextStream &out)
{
    if (!::isatty(STDOUT_FILENO))
        return {};
    return [&out](const AccessImport::ProgressStep &step) {
        out << QStringLiteral("\r\033[K%1:%2 / %3 行(共 %4 / %5 行)")
                   .arg(step.table).arg(step.tableDone).arg(step.tableTotal).arg(step.allDone).arg(step.allTotal);
        if (step.allDone >= step.allTotal)
            out << QStringLiteral("\r\033[K");
        out.flush();
        return true;
    };
}

// --check reads OLD only; a conversion needs NEW as well.
Admin::ImportRequest importRequest(const Invocation &call)
{
    Admin::ImportRequest request;
    request.check = call.isSet(QStringLiteral("check"));
    request.acceptDamaged = call.isSet(QStringLiteral("accept-damaged"));
    request.acceptForeign = call.isSet(QStringLiteral("accept-foreign"));
    request.codePage = call.value(QStringLiteral("code-page"));
    request.source = call.argument(QStringLiteral("OLD"));
    request.target = call.argument(QStringLiteral("NEW"));
    if (request.check && request.acceptDamaged)
        throw Admin::UsageError{QStringLiteral("--check 只检查,不能与 --accept-damaged 同用。")};
    if (request.check && !request.target.isEmpty())
        throw Admin::UsageError{QStringLiteral("--check 只检查一个文件,多余的参数“%1”。").arg(request.target)};
    if (!request.check && request.target.isEmpty())
        throw Admin::UsageError{QStringLiteral("缺少参数 NEW(只检查时加 --check)。")};
    return request;
}

int import(const Invocation &call, QTextStream &out, QTextStream &err)
{
    const Admin::ImportRequest request = importRequest(call);
    // A check has no target, so no server either.
    const QString admin = administratorNamed(
        call, request.target, QStringLiteral("--admin 只用于转换到数据库服务器:数据库文件的超级管理员沿用旧数据库的用户。"));
    std::optional<QString> password;
    if (!admin.isEmpty() && !(password = passwordForNewAdministrator(request.target, admin, err)))
        return 1;
    const int status = Admin::RunImport(request, out, err, terminalProgress(out));
    if (status != 0 || admin.isEmpty())
        return status;
    return makeAdministrator(request.target, admin, *password, out);
}

// The commands of pellonar-admin, in the order the help lists them.
QList<Command> commands()
{
    return {
        {QStringLiteral("create"),
         QStringLiteral("建立一个新的空数据库,含表结构和地名表;在数据库服务器上还有用户级别的组角色和 --admin 的超级管理员"),
         {kNewPath}, {kAdminOption}, create},
        {QStringLiteral("demo"), QStringLiteral("建立一个带示例数据的数据库,申请单位分布在各个状态"), {kNewPath},
         {{QStringLiteral("companies"), QStringLiteral("N"), QStringLiteral("示例申请单位的数目,0 到 10000000"),
           QStringLiteral("500")},
          kAdminOption},
         demo},
        {QStringLiteral("sql"), QStringLiteral("执行一条查询,以制表符分隔输出结果;默认只读"),
         {kPath, {QStringLiteral("QUERY"), QStringLiteral("一条本系统(Access)方言的查询,放在引号中")}},
         {{QStringLiteral("write"), {}, QStringLiteral("允许修改数据库的语句,并输出更改的行数"), {}}},
         sql},
        {QStringLiteral("check"), QStringLiteral("检查数据库的完整性、表结构和版本"), {kPath}, {}, check},
        {QStringLiteral("copy"),
         QStringLiteral("把数据库的全部表和行复制到新的数据库(文件或数据库服务器),在一个事务中,核对各表行数"),
         {{QStringLiteral("FROM"), QStringLiteral("数据库文件,或数据库服务器的地址")},
          {QStringLiteral("TO"), QStringLiteral("新数据库文件(不能已经存在),或数据库服务器上的空数据库的地址")}},
         {kAdminOption}, copy},
        {QStringLiteral("upgrade"), QStringLiteral("把旧版本的数据库升级到本程序的版本(先在旁边保存副本)"), {kPath}, {},
         upgrade},
        {QStringLiteral("backup"),
         QStringLiteral("在其他工作站照常工作时备份数据库(数据库服务器上用 pg_dump),检查备份,并输出它的大小和各表的行数"),
         {kPath, {QStringLiteral("DEST"), QStringLiteral("备份文件(不能已经存在),或放入带日期的备份的文件夹")}}, {},
         backup},
        {QStringLiteral("restore"),
         QStringLiteral("用检查过的备份恢复数据库(数据库服务器上用 pg_restore),原来的数据库先保存在旁边;有工作站登录时拒绝"),
         {{QStringLiteral("BACKUP"), QStringLiteral("backup 写下的备份文件")}, kPath}, {}, restore},
        {QStringLiteral("reset-password"),
         QStringLiteral("重设用户的密码:终端上输入两次(不显示),否则读标准输入的第一行"),
         {kPath, {QStringLiteral("USER"), QStringLiteral("用户名(不分大小写)")}}, {}, resetPassword},
        {QStringLiteral("import"),
         QStringLiteral("把早期的 Access 数据库转换为新数据库,并报告转换的结果;原文件不变"),
         {{QStringLiteral("OLD"), QStringLiteral("早期的 Access 数据库(.mdb),只读取")},
          {QStringLiteral("NEW"),
           QStringLiteral("新数据库文件(不能已经存在),或数据库服务器上的空数据库的地址;与 --check 同用时不给"), true}},
         {{QStringLiteral("check"), {}, QStringLiteral("只检查 OLD 并报告,不写入任何文件"), {}},
          {QStringLiteral("code-page"), QStringLiteral("CP"),
           QStringLiteral("Access 97 文件的代码页(如 936),代替文件头所写的"), {}},
          {QStringLiteral("accept-damaged"), {}, QStringLiteral("文件有损坏时仍然转换能读出的部分"), {}},
          {QStringLiteral("accept-foreign"), {}, QStringLiteral("文件中没有本系统的任何一张表时仍然转换(或检查通过)"), {}},
          kAdminOption},
         import},
    };
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        return Admin::RunCommandLine(commands(), app.arguments().mid(1), out, err);
    } catch (const DbError &error) {
        out.flush();
        err << error.message() << '\n';
        return 1;
    }
}
