#include "AdminCommands.h"

#include "DbError.h"
#include "Engines.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <optional>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {
int usage(QTextStream &err)
{
    err << "用法(PATH 是数据库文件,或数据库服务器的地址,如 postgresql://服务器/pellonar):\n"
           "  pellonar-admin create PATH [--admin 用户名]  建立一个新的空数据库;在服务器上同时建立第一位超级管理员\n"
           "  pellonar-admin copy FROM TO [--admin 用户名] 把数据库的全部表和行复制到新的数据库(文件或服务器),\n"
           "                                              并为“用户名”设置超级管理员的密码\n"
           "  pellonar-admin demo PATH [--companies N]    建立一个带示例数据的数据库(默认 500 家)\n"
           "  pellonar-admin sql PATH \"QUERY\"             执行一条查询,以制表符分隔输出\n"
           "  pellonar-admin check PATH                   检查数据库的完整性、表结构和版本\n"
           "  pellonar-admin upgrade PATH                 把旧版本的数据库升级到本程序的版本(先保存副本)\n";
    err.flush();
    return 2;
}
// One line read from the terminal without showing it, or from standard input when that is
// not a terminal (a script hands the password over a pipe).
std::optional<QString> readSecretLine(const QString &prompt, QTextStream &err)
{
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        err << prompt;
        err.flush();
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool read = bool(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        err << '\n';
        err.flush();
    }
    if (!read)
        return std::nullopt;
    return QString::fromStdString(line);
}

// The first super administrator's password, typed twice on a terminal.
std::optional<QString> askNewPassword(const QString &name, QTextStream &err)
{
    for (;;) {
        const auto first = readSecretLine(QStringLiteral("请输入超级管理员“%1”的密码:").arg(name), err);
        if (!first)
            return std::nullopt;
        if (first->isEmpty()) {
            err << QStringLiteral("密码不能为空!\n");
            if (!isatty(STDIN_FILENO))
                return std::nullopt;
            continue;
        }
        if (!isatty(STDIN_FILENO))
            return first;
        const auto second = readSecretLine(QStringLiteral("请再输入一次密码:"), err);
        if (!second)
            return std::nullopt;
        if (*first == *second)
            return first;
        err << QStringLiteral("两次输入的密码不一致,请重新输入!\n");
    }
}

// "--admin NAME" at the end of the arguments: the name, or empty when not given.
bool takeAdminOption(QStringList &args, QString *name)
{
    const qsizetype at = args.indexOf(QStringLiteral("--admin"));
    if (at < 0)
        return true;
    if (at + 2 != args.size())
        return false;
    *name = args[at + 1];
    args = args.mid(0, at);
    return !name->trimmed().isEmpty();
}

// The super administrator `name` of a database on a server (its role) or in a file (its
// password's hash), with the password asked for.
int makeAdministrator(const QString &location, const QString &name, QTextStream &out, QTextStream &err)
{
    const auto password = askNewPassword(name, err);
    if (!password) {
        err << QStringLiteral("没有输入密码,没有建立超级管理员。\n");
        return 1;
    }
    if (IsServerLocation(location))
        Admin::CreateServerAdministrator(location, name, *password);
    else
        Admin::SetFileAdministrator(location, name, *password);
    out << QStringLiteral("已建立超级管理员 %1\n").arg(name);
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    QString admin;
    if (args.size() < 2 || !takeAdminOption(args, &admin))
        return usage(err);
    const QString command = args[0];
    const QString path = args.value(1);
    if (!admin.isEmpty() && command != QLatin1String("create") && command != QLatin1String("copy"))
        return usage(err);
    try {
        if (command == QLatin1String("create") && args.size() == 2) {
            if (!admin.isEmpty() && !IsServerLocation(path)) {
                err << QStringLiteral("--admin 只用于数据库服务器:数据库文件的第一位超级管理员在第一次登录时建立。\n");
                return 2;
            }
            Admin::CreateDatabase(path);
            out << QStringLiteral("已建立数据库 %1\n").arg(path);
            out.flush();
            return admin.isEmpty() ? 0 : makeAdministrator(path, admin, out, err);
        }
        if (command == QLatin1String("copy") && args.size() == 3) {
            const int status = Admin::CopyDatabase(path, args[2], out, err);
            if (status != 0 || admin.isEmpty())
                return status;
            return makeAdministrator(args[2], admin, out, err);
        }
        if (command == QLatin1String("demo")) {
            int companies = 500;
            if (args.size() == 4 && args[2] == QLatin1String("--companies")) {
                bool ok = false;
                companies = args[3].toInt(&ok);
                if (!ok || companies < 0 || companies > 10000000) {
                    err << QStringLiteral("--companies 需要 0 到 10000000 之间的整数\n");
                    return 2;
                }
            } else if (args.size() != 2) {
                return usage(err);
            }
            Admin::CreateDemoDatabase(path, companies, [&](int done) {
                err << QStringLiteral("已写入 %1 家申请单位\n").arg(done);
                err.flush();
            });
            out << QStringLiteral("已建立示例数据库 %1(%2 家申请单位)\n").arg(path).arg(companies);
            return 0;
        }
        if (command == QLatin1String("sql") && args.size() == 3) {
            QFile rows;
            rows.open(stdout, QIODevice::WriteOnly);
            return Admin::RunSql(path, args[2], rows, err);
        }
        if (command == QLatin1String("check") && args.size() == 2)
            return Admin::CheckDatabase(path, out, err);
        if (command == QLatin1String("upgrade") && args.size() == 2)
            return Admin::UpgradeDatabase(path, out, err);
    } catch (const DbError &error) {
        err << error.message() << '\n';
        return 1;
    }
    return usage(err);
}
