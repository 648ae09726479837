#include "CheckCommands.h"

#include "CommandLine.h"

#include "engines/DbEngine.h"
#include "engines/DbError.h"
#include "engines/DbTransaction.h"
#include "engines/Engines.h"
#include "engines/PgEngine.h"
#include "engines/SchemaCheck.h"
#include "engines/ServerRoles.h"
#include "engines/SharedFolder.h"
#include "schema/Schema.h"
#include "upkeep/DatabasePresence.h"
#include "upkeep/DatabaseCreation.h"
#include "upkeep/SchemaUpgrade.h"
#include "upkeep/StagedFile.h"
#include "upkeep/ServerBackup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace Admin {

namespace {

// The full check found no damage: the workstations may write again.
void clearMark(DbEngine &engine, QTextStream &out)
{
    if (IsServerLocation(engine.path())) {
        // The connection of check only reads; the mark is removed by one that may write.
        const std::unique_ptr<DbEngine> writer = MakeEngineFor(engine.path());
        writer->open(engine.path());
        writer->clearDamageMark();
    } else {
        engine.clearDamageMark();
    }
    out << QStringLiteral("完整性检查没有发现损坏,已删除损坏标记,各工作站可以重新写入。\n");
}

// The check found damage: every workstation stops writing.
void leaveMark(DbEngine &engine, const QString &found)
{
    if (!IsServerLocation(engine.path())) {
        engine.markDamaged(found);
        return;
    }
    // As clearMark: the check's own connection only reads.
    try {
        const std::unique_ptr<DbEngine> writer = MakeEngineFor(engine.path());
        writer->open(engine.path());
        writer->markDamaged(found);
    } catch (const DbError &) {
        engine.markDamaged(found);  // a server that takes no connection now: this one refuses
    }
}

}  // namespace

int CheckDatabase(const QString &path, QTextStream &out, QTextStream &err)
{
    try {
        const std::unique_ptr<DbEngine> opened = MakeEngineFor(path);
        DbEngine &engine = *opened;
        // The check only reads: it works on a file the user may only read, too.
        engine.openForReading(path);
        const int version = engine.schemaVersion();
        out << QStringLiteral("表结构版本:第 %1 版(本程序使用第 %2 版)\n").arg(version).arg(kCurrentSchemaVersion);
        out.flush();
        const QString problems = engine.integrityProblems();
        const QStringList missing = MissingSchemaParts(engine, std::min(version, kCurrentSchemaVersion));
        const QStringList blocking =
            version < kCurrentSchemaVersion ? UpgradeBlockingRows(engine, version) : QStringList();
        // On a server, every role of the database with more rights than its level needs.
        const QStringList excess = IsServerLocation(path) && missing.isEmpty()
            ? ServerRoles::excessRights(static_cast<PgEngine &>(engine).connection())
            : QStringList();
        const bool sound = problems.isEmpty() && missing.isEmpty() && excess.isEmpty();
        if (!problems.isEmpty())
            leaveMark(engine, problems.section(QLatin1Char('\n'), 0, 2));
        else if (!engine.damageMark().isEmpty())
            clearMark(engine, out);
        if (sound && version == kCurrentSchemaVersion) {
            out << QStringLiteral("数据库完好:%1\n")
                       .arg(IsServerLocation(path) ? path : QFileInfo(path).absoluteFilePath());
            out.flush();
            return 0;
        }
        if (!problems.isEmpty())
            err << QStringLiteral("完整性检查发现问题:\n") << problems << '\n';
        for (const QString &m : missing)
            err << QStringLiteral("缺少 ") << m << '\n';
        if (!excess.isEmpty()) {
            err << QStringLiteral("以下角色的权限超出了它的级别所需:\n");
            for (const QString &line : excess)
                err << QStringLiteral("  ") << line << '\n';
        }
        if (version < kCurrentSchemaVersion) {
            err << QStringLiteral("这是旧版本的数据库,本程序不能打开它。请用“pellonar-admin upgrade %1”升级。\n")
                       .arg(path);
            if (!blocking.isEmpty()) {
                err << QStringLiteral("以下数据违反新版本的规则,升级前必须先改正:\n");
                for (const QString &row : blocking)
                    err << QStringLiteral("  ") << row << '\n';
            }
        } else if (version > kCurrentSchemaVersion) {
            err << QStringLiteral("这个数据库来自较新版本的程序,请更新本程序。\n");
        }
    } catch (const DbError &error) {
        // The engine's words for damage send the user to this very command.
        if (error.kind() == DbError::Kind::Damaged)
            err << QStringLiteral("完整性检查没有做完:读取时发现数据库已损坏。请通知所有工作站立即停止使用它,"
                                  "并恢复一份完好的备份(pellonar-admin restore 备份文件 %1)。\n")
                       .arg(path);
        else
            err << error.message() << '\n';
    }
    err.flush();
    return 1;
}

QString UpgradeCopyPath(const QString &path, int version, const QDateTime &when)
{
    return QFileInfo(path).absoluteFilePath() + QStringLiteral(".v%1-").arg(version)
        + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

namespace {

// Copies the file while the caller holds the write lock, so no workstation changes it
// meanwhile: under a hidden name first, given its name once whole (a copy cut short by a full
// disk never stands there). Refuses to overwrite an existing copy.
void writeCopyBeside(const QString &path, const QString &copy)
{
    if (QFileInfo::exists(copy))
        throw DbError(DbError::Kind::Other, QStringLiteral("副本“%1”已经存在,不会覆盖它。请稍后再试。").arg(copy));
    const auto refused = [&](int error) {
        return DbError(error == ENOSPC || error == EDQUOT ? DbError::Kind::DiskFull : DbError::Kind::Other,
                       QStringLiteral("无法保存升级前的副本“%1”:%2。数据库没有升级,也没有留下副本。")
                           .arg(copy, StagedFile::reasonFor(error)));
    };
    StagedFile staged(copy, StagedFile::Start::EmptyFile);  // its owner's alone, as the rows it holds
    QFile source(path), target(staged.path());
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw refused(errno);
    QByteArray block;
    while (!(block = source.read(1 << 20)).isEmpty()) {
        errno = 0;
        if (target.write(block) != block.size() || !target.flush())
            throw refused(errno ? errno : EIO);
    }
    target.close();
    try {
        staged.putInPlace(StagedFile::Existing::Refuse);
    } catch (const DbError &error) {
        throw DbError(error.kind(), error.message() + QStringLiteral("数据库没有升级,也没有留下副本。"));
    }
    SharedFolder::ShareFile(copy, path);
}

// A server's database of the current version made before the server's guards gets them
// (ServerRoles::setUpGuards); false when it had them.
bool addMissingGuards(PgEngine &engine)
{
    if (!ServerRoles::guardsMissing(engine.connection()))
        return false;
    DbTransaction transaction(engine);
    ServerRoles::setUpGuards(engine.connection());
    transaction.commit();
    return true;
}

// The version whose server databases have roles of their own (ServerRoles).
constexpr int kFirstServerRolesVersion = 4;

// A server's database of the version before: after a backup into the current folder, its
// roles, functions and rights move to its own in one transaction (ServerRoles).
int upgradeServerRoles(const QString &uri, QTextStream &out, QTextStream &err)
{
    PgEngine engine;
    engine.open(uri);
    const QStringList missing = MissingSchemaParts(engine, kFirstServerRolesVersion - 1);
    if (!missing.isEmpty()) {
        err << QStringLiteral("“%1”不是完整的第 %2 版数据库,缺少 %3。没有升级。\n")
                   .arg(uri)
                   .arg(kFirstServerRolesVersion - 1)
                   .arg(missing.join(QStringLiteral("、")));
        err.flush();
        return 1;
    }
    ServerRoles::requireSetUpRights(engine.connection(), QStringLiteral("升级"));
    const QString backup =
        QDir::current().absoluteFilePath(ServerBackup::BackupFileName(uri, QDateTime::currentDateTime()));
    ServerBackup::Backup(uri, backup);
    out << QStringLiteral("升级前的备份:%1\n").arg(backup);
    out.flush();
    QStringList moved;
    {
        DbTransaction transaction(engine);
        // The attachments' stored copies, kept as files before, get their table first: the
        // levels' rights name it.
        for (const QString &table : CreateMissingEngineTables(engine))
            moved << QStringLiteral("已建立表 %1:附件从此存放在数据库中。").arg(table);
        ServerRoles::setUp(engine.connection());
        moved << ServerRoles::moveFromClusterGroups(engine.connection());
        engine.setSchemaVersion(kFirstServerRolesVersion);
        transaction.commit();
    }
    for (const QString &line : moved)
        out << line << '\n';
    out << QStringLiteral("已把数据库从第 %1 版升级到第 %2 版:用户组和用户的登录角色都属于这个数据库,"
                          "用户管理由数据库中的函数进行,没有角色有 CREATEROLE。\n")
               .arg(kFirstServerRolesVersion - 1)
               .arg(kFirstServerRolesVersion);
    out.flush();
    return 0;
}

// A server's database that has its own roles, moved on by the later steps in one transaction;
// data that breaks a rule of a later version is listed and nothing is written.
int upgradeServerSteps(const QString &uri, QTextStream &out, QTextStream &err)
{
    PgEngine engine;
    engine.open(uri);
    const int version = engine.schemaVersion();
    if (version >= kCurrentSchemaVersion)
        return 0;
    DbTransaction transaction(engine);
    const QStringList blocking = UpgradeBlockingRows(engine, version);
    if (!blocking.isEmpty()) {
        err << QStringLiteral("以下数据违反第 %1 版的规则,数据库仍是第 %2 版。请先改正它们,再升级:\n")
                   .arg(kCurrentSchemaVersion)
                   .arg(version);
        for (const QString &row : blocking)
            err << QStringLiteral("  ") << row << '\n';
        err.flush();
        return 1;
    }
    RunUpgradeSteps(engine, version);
    ServerRoles::setUpGuards(engine.connection());
    transaction.commit();
    out << QStringLiteral("已把数据库从第 %1 版升级到第 %2 版。\n").arg(version).arg(kCurrentSchemaVersion);
    out.flush();
    return 0;
}

}  // namespace

int UpgradeDatabase(const QString &path, QTextStream &out, QTextStream &err)
{
    QString copy;
    try {
        const std::unique_ptr<DbEngine> opened = MakeEngineFor(path);
        DbEngine &engine = *opened;
        engine.open(path);
        const int version = engine.schemaVersion();
        // Damage another workstation met stops the upgrade too (on a server its steps change
        // the tables, which the mark's guard does not see).
        const QString mark = engine.damageMark();
        if (!mark.isEmpty()) {
            err << QStringLiteral("已有工作站发现数据库损坏(%1),没有升级。请先用“pellonar-admin check”检查数据库,"
                                  "并恢复一份完好的备份。\n")
                       .arg(mark.section(QLatin1Char('\n'), 0, 0));
            err.flush();
            return 1;
        }
        if (version == kCurrentSchemaVersion) {
            if (IsServerLocation(path) && addMissingGuards(static_cast<PgEngine &>(engine)))
                out << QStringLiteral("已为数据库补上服务器端的保护:有损坏标记时拒绝一切写入,"
                                      "各级用户的登录、导出、打印和备份记入操作记录。\n");
            out << QStringLiteral("数据库已是第 %1 版,不需要升级。\n").arg(version);
            out.flush();
            return 0;
        }
        if (version > kCurrentSchemaVersion) {
            err << QStringLiteral("数据库是第 %1 版,比本程序的第 %2 版新,不能降级。请更新本程序。\n")
                       .arg(version)
                       .arg(kCurrentSchemaVersion);
            err.flush();
            return 1;
        }
        if (IsServerLocation(path) && version == kFirstServerRolesVersion - 1) {
            const int roles = upgradeServerRoles(path, out, err);
            return roles != 0 ? roles : upgradeServerSteps(path, out, err);
        }
        if (IsServerLocation(path) && version >= kFirstServerRolesVersion)
            return upgradeServerSteps(path, out, err);
        // The steps are written for database files; a server's database of an older version is
        // moved with the program that made it (copy to a file), upgraded there and copied back.
        if (IsServerLocation(path)) {
            err << QStringLiteral(
                       "数据库服务器上的数据库是第 %1 版;升级只用于数据库文件。请用建立它的程序版本把它复制为文件"
                       "(pellonar-admin copy),升级那个文件,再复制到一个新的空数据库。没有升级。\n")
                       .arg(version);
            err.flush();
            return 1;
        }
        const QStringList missing = MissingSchemaParts(engine, version);
        if (!missing.isEmpty()) {
            err << QStringLiteral("“%1”不是完整的第 %2 版数据库,缺少 %3。没有升级。\n")
                       .arg(path)
                       .arg(version)
                       .arg(missing.join(QStringLiteral("、")));
            err.flush();
            return 1;
        }
        // Workstations still logged in (of any account) would work on under the old rules.
        if (DatabasePresence::OthersPresent(engine.path())) {
            err << QStringLiteral(
                       "还有工作站登录着本系统、打开着数据库“%1”。请让其他工作站退出本系统后再升级。没有升级。\n")
                       .arg(engine.path());
            err.flush();
            return 1;
        }
        // A damaged file is never written to, not even to upgrade it.
        const QString damage = engine.quickCheckProblems();
        if (!damage.isEmpty()) {
            err << QStringLiteral("数据库文件已损坏,没有升级。请先恢复一份完好的备份。检查发现:\n") << damage << '\n';
            err.flush();
            return 1;
        }
        engine.configureForSharing();
        {
            DbTransaction transaction(engine);
            const QStringList blocking = UpgradeBlockingRows(engine, version);
            if (!blocking.isEmpty()) {
                err << QStringLiteral("以下数据违反第 %1 版的规则,数据库没有升级。请先改正它们:\n")
                           .arg(kCurrentSchemaVersion);
                for (const QString &row : blocking)
                    err << QStringLiteral("  ") << row << '\n';
                err.flush();
                return 1;
            }
            const QString copyPath = UpgradeCopyPath(engine.path(), version, QDateTime::currentDateTime());
            writeCopyBeside(engine.path(), copyPath);
            copy = copyPath;
            RunUpgradeSteps(engine, version);
            transaction.commit();
        }
        out << QStringLiteral("已把数据库从第 %1 版升级到第 %2 版。升级前的副本:%3\n")
                   .arg(version)
                   .arg(kCurrentSchemaVersion)
                   .arg(copy);
        out.flush();
        return 0;
    } catch (const DbError &error) {
        err << error.message() << '\n';
        if (!copy.isEmpty())
            err << QStringLiteral("数据库保持原样;副本“%1”可以删除。\n").arg(copy);
    }
    err.flush();
    return 1;
}

namespace Commands {

int check(const Invocation &call, QTextStream &out, QTextStream &err)
{
    return CheckDatabase(call.argument(QStringLiteral("PATH")), out, err);
}

int upgrade(const Invocation &call, QTextStream &out, QTextStream &err)
{
    return UpgradeDatabase(call.argument(QStringLiteral("PATH")), out, err);
}

}  // namespace Commands

}  // namespace Admin
