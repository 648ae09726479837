#include "BackupCommands.h"

#include "DatabaseBackup.h"
#include "DbError.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace Admin {

namespace {
void printSummary(const BackupSummary &summary, QTextStream &out)
{
    out << QStringLiteral("大小:%1 字节,表结构第 %2 版\n").arg(summary.bytes).arg(summary.schemaVersion);
    for (const auto &table : summary.rowCounts)
        out << table.first << '\t' << table.second << QStringLiteral(" 行\n");
}

QString backupTarget(const QString &database, const QString &destination)
{
    if (!QFileInfo(destination).isDir())
        return destination;
    const QFileInfo info(database);
    const QString name = info.completeBaseName() + QLatin1Char('-')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
        + (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix());
    return QDir(destination).filePath(name);
}
}  // namespace

int RunBackup(const QString &database, const QString &destination, QTextStream &out, QTextStream &err)
{
    try {
        const QString target = QFileInfo(backupTarget(database, destination)).absoluteFilePath();
        const BackupSummary summary = BackupDatabase(database, target);
        out << QStringLiteral("已备份到 %1,备份已通过检查。\n").arg(target);
        printSummary(summary, out);
        out.flush();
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
        const QString kept = RestoreDatabase(backup, database);
        const BackupSummary summary = CheckBackup(database);
        out << QStringLiteral("已用 %1 恢复数据库 %2。\n原来的数据库已保存为 %3\n")
                   .arg(QFileInfo(backup).absoluteFilePath(), QFileInfo(database).absoluteFilePath(), kept);
        printSummary(summary, out);
        out.flush();
        return 0;
    } catch (const DbError &error) {
        err << QStringLiteral("恢复失败:") << error.message() << '\n';
        err.flush();
        return 1;
    }
}

}  // namespace Admin
