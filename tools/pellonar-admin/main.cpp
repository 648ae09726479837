#include "AdminCommands.h"

#include "DbError.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {
int usage(QTextStream &err)
{
    err << "用法:\n"
           "  pellonar-admin create PATH                  建立一个新的空数据库\n"
           "  pellonar-admin demo PATH [--companies N]    建立一个带示例数据的数据库(默认 500 家)\n"
           "  pellonar-admin sql PATH \"QUERY\"             执行一条查询,以制表符分隔输出\n"
           "  pellonar-admin check PATH                   检查数据库的完整性、表结构和版本\n"
           "  pellonar-admin upgrade PATH                 把旧版本的数据库升级到本程序的版本(先保存副本)\n"
           "  pellonar-admin import [--code-page CP] [--accept-damaged] OLD.mdb NEW.mdb\n"
           "                                              把早期的 Access 数据库转换为新数据库\n"
           "  pellonar-admin import --check [--code-page CP] OLD.mdb\n"
           "                                              只检查并报告,不写入任何文件\n";
    err.flush();
    return 2;
}

int runImport(const QStringList &args, QTextStream &out, QTextStream &err)
{
    Admin::ImportRequest request;
    QStringList paths;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--check"))
            request.check = true;
        else if (args[i] == QLatin1String("--accept-damaged"))
            request.acceptDamaged = true;
        else if (args[i] == QLatin1String("--code-page") && i + 1 < args.size())
            request.codePage = args[++i];
        else if (args[i].startsWith(QLatin1String("--")))
            return usage(err);
        else
            paths << args[i];
    }
    if (paths.size() != (request.check ? 1 : 2) || (request.check && request.acceptDamaged))
        return usage(err);
    request.source = paths[0];
    request.target = request.check ? QString() : paths[1];
    // A progress line while a large table is read, only where someone watches.
    const bool terminal = ::isatty(STDOUT_FILENO);
    AccessImport::Progress progress;
    if (terminal)
        progress = [&out](const AccessImport::ProgressStep &step) {
            out << QStringLiteral("\r\033[K%1:%2 / %3 行(共 %4 / %5 行)")
                       .arg(step.table).arg(step.tableDone).arg(step.tableTotal).arg(step.allDone).arg(step.allTotal);
            if (step.allDone >= step.allTotal)
                out << QStringLiteral("\r\033[K");
            out.flush();
            return true;
        };
    return Admin::RunImport(request, out, err, progress);
}
}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage(err);
    const QString command = args[0];
    if (command == QLatin1String("import"))
        return runImport(args.mid(1), out, err);
    const QString path = args[1];
    try {
        if (command == QLatin1String("create") && args.size() == 2) {
            Admin::CreateDatabase(path);
            out << QStringLiteral("已建立数据库 %1\n").arg(path);
            return 0;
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
