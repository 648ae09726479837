/*
 * Turns an Access file into a new database, or only checks it, and reports the result as text and
 * an exit status. The import command reads its options into an ImportRequest, settles the
 * administrator's name and password, runs RunImport, and creates the administrator only once that
 * has returned 0. RunImport opens one reader and hands it to either the check or the conversion;
 * both yield the same kind of report, printed to `out`, while the reasons for a failure go to
 * `err`.
 */
#include "ImportCommand.h"

#include "CommandLine.h"
#include "UserCommands.h"

#include "engines/DbError.h"
#include "engines/Engines.h"
#include "upkeep/AttachmentTransfer.h"

#include <QFileInfo>

#include <optional>
#include <unistd.h>

namespace Admin {

int RunImport(const ImportRequest &request, QTextStream &out, QTextStream &err, const AccessImport::Progress &progress)
{
    try {
        // Tested before the source is opened, so an existing target file is refused without
        // reading anything. A check writes no target and a server location is no file path, so
        // both skip this test.
        if (!request.check && !IsServerLocation(request.target) && QFileInfo::exists(request.target)) {
            err << QStringLiteral("“%1”已经存在。转换只写入新文件,请指定一个还不存在的文件名。\n").arg(request.target);
            err.flush();
            return 1;
        }
        const auto reader = AccessImport::OpenReader(request.source, request.codePage);
        AccessImport::Report report;
        // The attachment folder beside the Access file is passed on only for a server target; a
        // file target gets an empty folder name.
        if (request.check)
            report = AccessImport::Check(*reader, progress);
        else
            report = AccessImport::Import(
                *reader, request.target,
                {request.acceptDamaged, request.acceptForeign,
                 IsServerLocation(request.target) ? AttachmentTransfer::FolderBeside(request.source) : QString()},
                progress);
        report.source = QFileInfo(request.source).absoluteFilePath();
        report.codePage = request.codePage;
        out << AccessImport::FormatReport(report) << '\n';
        const int problems = int(report.allProblems().size());
        if (request.check) {
            out << QStringLiteral("检查完毕,没有写入任何文件。") << '\n';
            out.flush();
            // Damage fails a check in every case, a foreign file only without acceptForeign. A
            // foreign file with 0 problems therefore gives status 1, or 0 once the option is set.
            const bool foreign = report.foreign() && !request.acceptForeign;
            if (problems)
                err << QStringLiteral("Access 文件有 %1 处问题(见报告)。").arg(problems) << '\n';
            if (foreign)
                err << AccessImport::ForeignFileMessage(report.source) << '\n';
            err.flush();
            return problems || foreign ? 1 : 0;
        }
        if (!report.written) {
            // Flushed before `err` is written, so that the reason follows the report where both
            // streams reach the same terminal.
            out.flush();
            err << QStringLiteral("转换失败:Access 文件有 %1 处问题(见报告),%2。"
                                  "若要复制能读出的部分,请加上 --accept-damaged。")
                       .arg(problems)
                       .arg(IsServerLocation(request.target) ? QStringLiteral("服务器上的数据库未改变")
                                                             : QStringLiteral("没有写入任何文件"))
                << '\n';
            err.flush();
            return 1;
        }
        qint64 rows = 0;
        for (const auto &t : report.tables)
            rows += t.rowsWritten;
        out << QStringLiteral("已写入新数据库 %1(%2 张表,%3 行)。")
                   .arg(request.target)
                   .arg(report.tables.size())
                   .arg(rows);
        // A negative value means there is no attachment count to print; 0 is still reported.
        if (report.attachments >= 0)
            out << QStringLiteral("附件的文件 %1 个已存入数据库。").arg(report.attachments);
        // Only a written database gets this far, so problems here mean that the conversion went
        // ahead in spite of them.
        if (problems)
            out << QStringLiteral("有 %1 处问题,已按 --accept-damaged 复制能读出的部分。").arg(problems);
        out << '\n';
        out.flush();
        return 0;
    } catch (const DbError &error) {
        out.flush();
        err << QStringLiteral("转换失败:%1").arg(error.message()) << '\n';
        err.flush();
        return 1;
    }
}

namespace {

// Shows a progress line while a large table is read, only where someone watches.
AccessImport::Progress terminalProgress(QTextStream &out)
{
    if (!::isatty(STDOUT_FILENO))
        return {};
    // The callback keeps a reference to `out`, which must outlive it.
    return [&out](const AccessImport::ProgressStep &step) {
        // The carriage return and erase sequence redraw the same line, so a shorter text leaves
        // nothing of a longer one behind.
        out << QStringLiteral("\r\033[K%1:%2 / %3 行(共 %4 / %5 行)")
                   .arg(step.table)
                   .arg(step.tableDone)
                   .arg(step.tableTotal)
                   .arg(step.allDone)
                   .arg(step.allTotal);
        // At the last step, such as 500 of 500 rows, the line is erased again and the report
        // starts on an empty one.
        if (step.allDone >= step.allTotal)
            out << QStringLiteral("\r\033[K");
        out.flush();
        return true;
    };
}

// --check reads OLD only; a conversion needs NEW as well.
ImportRequest importRequest(const Invocation &call)
{
    ImportRequest request;
    request.check = call.isSet(QStringLiteral("check"));
    request.acceptDamaged = call.isSet(QStringLiteral("accept-damaged"));
    request.acceptForeign = call.isSet(QStringLiteral("accept-foreign"));
    request.codePage = call.value(QStringLiteral("code-page"));
    request.source = call.argument(QStringLiteral("OLD"));
    request.target = call.argument(QStringLiteral("NEW"));
    // These combinations throw UsageError to the caller; RunImport's handler for DbError does not
    // see them. --check with --accept-foreign is allowed, since it changes the status of a check.
    if (request.check && request.acceptDamaged)
        throw UsageError{QStringLiteral("--check 只检查,不能与 --accept-damaged 同用。")};
    if (request.check && !request.target.isEmpty())
        throw UsageError{QStringLiteral("--check 只检查一个文件,多余的参数“%1”。").arg(request.target)};
    if (!request.check && request.target.isEmpty())
        throw UsageError{QStringLiteral("缺少参数 NEW(只检查时加 --check)。")};
    return request;
}

}  // namespace

namespace Commands {

int import(const Invocation &call, QTextStream &out, QTextStream &err)
{
    const ImportRequest request = importRequest(call);
    // A check has no target, so no server either.
    const QString admin = AdministratorNamed(
        call, request.target,
        QStringLiteral("--admin 只用于转换到数据库服务器:数据库文件的超级管理员沿用旧数据库的用户。"));
    std::optional<QString> password;
    // Asked before the conversion, so a missing password ends the command with nothing converted.
    // Past this point `password` holds a value whenever `admin` is not empty.
    if (!admin.isEmpty() && !(password = PasswordForNewAdministrator(request.target, admin, err)))
        return 1;
    const int status = RunImport(request, out, err, terminalProgress(out));
    // A failed conversion leaves no database to add an administrator to, so its status is returned
    // as it is.
    if (status != 0 || admin.isEmpty())
        return status;
    return MakeAdministrator(request.target, admin, *password, out);
}

}  // namespace Commands

}  // namespace Admin
