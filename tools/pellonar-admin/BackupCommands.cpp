/*
 * Copies a database into a backup and puts a backup back, for two kinds of database. The address
 * of the database decides the way: a server location goes through ServerBackup, a database file
 * through BackupSet. The helpers report failure by throwing DbError, and RunBackup and RunRestore
 * turn it into a message on `err` and exit status 1. A backup is entered in the database's history
 * last, once it is made and reported, so a failed entry leaves the exit status at 0.
 */
#include "BackupCommands.h"

#include "CommandLine.h"

#include "upkeep/BackupSet.h"
#include "upkeep/DatabaseBackup.h"
#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/Engines.h"
#include "upkeep/ServerBackup.h"
#include "records/History.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <memory>

namespace Admin {

namespace {
// Who is named in the history of what pellonar-admin does: the account that ran it.
QString administrator()
{
    // USER comes first; LOGNAME is read only when USER is unset or empty, as qgetenv gives an
    // empty value for both. With USER=li the result is "pellonar-admin(li)".
    QString account = QString::fromLocal8Bit(qgetenv("USER"));
    if (account.isEmpty())
        account = QString::fromLocal8Bit(qgetenv("LOGNAME"));
    return QStringLiteral("pellonar-admin(%1)").arg(account.isEmpty() ? QStringLiteral("未知账户") : account);
}

// The backup in the database's own history, as the program records its backups: who (the
// account that ran pellonar-admin; on a server the role it connected as names the row) and
// where the backup went. A database that cannot take the record keeps the backup made; the
// failure is told.
void recordBackup(const QString &database, const QString &place, const QString &detail, QTextStream &err)
{
    // A DbError is caught here because RunBackup would otherwise report the finished backup as
    // failed and return 1.
    try {
        // The backup code has returned by now, so the record needs a connection of its own, closed
        // when this pointer goes out of scope.
        const std::unique_ptr<DbEngine> engine = MakeEngineFor(database);
        engine->open(database);
        History::RecordEvent(
            *engine, QStringLiteral("备份数据库"),
            QStringLiteral("工作站 %1:%2 备份到“%3”%4")
                .arg(QSysInfo::machineHostName(), administrator(), QDir::toNativeSeparators(place), detail),
            administrator());
    } catch (const DbError &error) {
        err << QStringLiteral("备份已完成,但没有写入数据库的操作记录:") << error.message() << '\n';
        err.flush();
    }
}

void printSummary(const BackupSummary &summary, QTextStream &out)
{
    out << QStringLiteral("大小:%1 字节,表结构第 %2 版\n").arg(summary.bytes).arg(summary.schemaVersion);
    for (const auto &table : summary.rowCounts)
        out << table.first << '\t' << table.second << QStringLiteral(" 行\n");
}

// A destination that is not an existing folder is taken as the name of the backup itself. In a
// folder, the name is built from the database file without its last suffix and the local time to
// the second: clinic.2.db gives "clinic.2-" and the time, with no suffix added.
QString backupTarget(const QString &database, const QString &destination)
{
    if (!QFileInfo(destination).isDir())
        return destination;
    const QFileInfo info(database);
    const QString name = info.completeBaseName() + QLatin1Char('-')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return QDir(destination).filePath(name);
}
}  // namespace

namespace {
// A database on a server goes into a dump of the server's own (pg_dump's custom format).
int backupServer(const QString &database, const QString &destination, QTextStream &out, QTextStream &err)
{
    // Refused before the path is worked out: below, an address would be treated as a relative file
    // name in the current folder.
    if (IsServerLocation(destination))
        throw DbError(DbError::Kind::Other, QStringLiteral("备份写入文件或文件夹,不能写入另一个数据库服务器的地址。"));
    // Made absolute so that the place named in the output and in the history does not depend on
    // the folder the command was run from.
    const QString target =
        QFileInfo(QFileInfo(destination).isDir()
                      ? QDir(destination).filePath(ServerBackup::BackupFileName(database, QDateTime::currentDateTime()))
                      : destination)
            .absoluteFilePath();
    const BackupSummary summary = ServerBackup::Backup(database, target);
    out << QStringLiteral("已用 pg_dump 备份到 %1,备份已通过检查(pg_restore 读出了它的全部内容)。\n").arg(target);
    printSummary(summary, out);
    out.flush();
    recordBackup(database, target, QString(), err);
    return 0;
}

int restoreServer(const QString &backup, const QString &database, QTextStream &out)
{
    // Catches the two arguments given in the wrong order, before anything is restored.
    if (IsServerLocation(backup))
        throw DbError(DbError::Kind::Other,
                      QStringLiteral("BACKUP 是 pellonar-admin backup 写下的备份文件,不是数据库服务器的地址。"));
    const ServerBackup::Restored restored =
        ServerBackup::Restore(backup, database, QDateTime::currentDateTime(), administrator());
    out << QStringLiteral("已用 %1 恢复数据库 %2。\n原来的数据库已保存为 %3\n")
               .arg(QFileInfo(backup).absoluteFilePath(), database, restored.kept);
    printSummary(restored.summary, out);
    // These users do not make the restore fail: the database is in place, and the status stays 0.
    if (!restored.usersWithoutRole.isEmpty())
        out << QStringLiteral("用户 %1 在数据库服务器上没有登录用的角色(角色不在备份中),还不能登录:"
                              "请由超级管理员在“系统用户管理”中为他们设置密码。\n")
                   .arg(restored.usersWithoutRole.join(QStringLiteral("、")));
    out.flush();
    return 0;
}
}  // namespace

int RunBackup(const QString &database, const QString &destination, QTextStream &out, QTextStream &err)
{
    try {
        if (IsServerLocation(database))
            return backupServer(database, destination, out, err);
        const QString target = QFileInfo(backupTarget(database, destination)).absoluteFilePath();
        const BackupSet::Made made = BackupSet::Write(database, target);
        out << QStringLiteral("已备份到 %1,备份已通过检查。\n").arg(target);
        out << QStringLiteral("附件:%1 个(其中 %2 个与上一份备份相同,共用同一文件)\n")
                   .arg(made.documents)
                   .arg(made.shared);
        // Missing attachment files are told, but the backup still counts as made and the status is
        // 0.
        if (!made.missing.isEmpty())
            out << QStringLiteral("数据库中记录的附件文件 %1 在附件文件夹中不存在,没有备份。\n")
                       .arg(made.missing.join(QStringLiteral("、")));
        printSummary(made.summary, out);
        out.flush();
        // The attachment count goes into the record only here; a server's backup passes an empty
        // detail.
        recordBackup(database, target, QStringLiteral("(附件 %1 个)").arg(made.documents), err);
        return 0;
    } catch (const DbError &error) {
        err << QStringLiteral("备份失败:") << error.message() << '\n';
        err.flush();
        return 1;
    }
}

int RunRestore(const QString &backup, const QString &database, QTextStream &out, QTextStream &err)
{
    try {
        if (IsServerLocation(database))
            return restoreServer(backup, database, out);
        const BackupSet::Restored restored =
            BackupSet::Restore(backup, database, QDateTime::currentDateTime(), 10000, administrator());
        // Read from the database now in place, so the size and rows printed below are those of the
        // restored database, not of the backup file.
        const BackupSummary summary = CheckBackup(database);
        out << QStringLiteral("已用 %1 恢复数据库 %2。\n原来的数据库已保存为 %3\n")
                   .arg(QFileInfo(backup).absoluteFilePath(), QFileInfo(database).absoluteFilePath(),
                        restored.keptDatabase);
        // Three cases: an earlier attachment folder was kept and is named; the backup holds no
        // attachments and that is told; or it holds them and no earlier folder was kept, when
        // nothing is printed.
        if (!restored.keptDocuments.isEmpty())
            out << QStringLiteral("附件已恢复为备份中的附件;原来的附件文件夹已保存为 %1\n").arg(restored.keptDocuments);
        else if (!BackupSet::RestoresDocuments(backup, database))
            out << QStringLiteral("这份备份只有数据库(较早版本的备份),附件文件夹没有改变。\n");
        printSummary(summary, out);
        out.flush();
        return 0;
    } catch (const DbError &error) {
        err << QStringLiteral("恢复失败:") << error.message() << '\n';
        err.flush();
        return 1;
    }
}

namespace Commands {

int backup(const Invocation &call, QTextStream &out, QTextStream &err)
{
    return RunBackup(call.argument(QStringLiteral("PATH")), call.argument(QStringLiteral("DEST")), out, err);
}

// PATH is the database in both commands: here it is the one replaced, in backup the one copied.
int restore(const Invocation &call, QTextStream &out, QTextStream &err)
{
    return RunRestore(call.argument(QStringLiteral("BACKUP")), call.argument(QStringLiteral("PATH")), out, err);
}

}  // namespace Commands

}  // namespace Admin
