#include "upkeep/ServerBackup.h"

#include "engines/DbError.h"
#include "engines/PgConnection.h"
#include "engines/PgEngine.h"
#include "engines/ServerAttachments.h"
#include "engines/SchemaCheck.h"
#include "schema/Schema.h"
#include "engines/DbTransaction.h"
#include "engines/ServerLocation.h"
#include "engines/ServerRoles.h"
#include "engines/UserNames.h"
#include "upkeep/StagedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <functional>

namespace ServerBackup {

namespace {

const QString kVersionComment = QStringLiteral("COMMENT ON TABLE public.\"tblSystem\" IS 'Pellonar schema version ");

QString toolPath(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        throw DbError(
            DbError::Kind::Other,
            QStringLiteral("找不到程序 %1:请安装 PostgreSQL 的客户端程序(Debian 的软件包 postgresql-client-15)。")
                .arg(name));
    return found;
}

// What a tool said on its standard error, for a message: its lines joined.
QString toolMessage(const QByteArray &errors)
{
    return QString::fromUtf8(errors).trimmed().replace(QLatin1Char('\n'), QStringLiteral(";"));
}

// Runs a PostgreSQL client program with `arguments` (no shell), in the caller's environment,
// so libpq finds the password where the user keeps it. Each line of its standard output goes
// to `line` as it comes. Throws DbError with `what` and what the program said, when it fails.
void runTool(const QString &name, const QStringList &arguments, const QString &what,
             const std::function<void(const QByteArray &)> &line = {})
{
    QProcess process;
    process.setProgram(toolPath(name));
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted())
        throw DbError(DbError::Kind::Other,
                      QStringLiteral("%1:不能运行 %2(%3)。").arg(what, name, process.errorString()));
    auto readLines = [&] {
        while (process.canReadLine()) {
            const QByteArray text = process.readLine();
            if (line)
                line(text);
        }
    };
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(1000);
        readLines();
    }
    readLines();
    const QByteArray rest = process.readAllStandardOutput();
    if (line && !rest.isEmpty())
        line(rest);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString said = toolMessage(process.readAllStandardError());
        throw DbError(DbError::Kind::Other,
                      QStringLiteral("%1:%2 没有成功%3。")
                          .arg(what, name, said.isEmpty() ? QString() : QStringLiteral("(%1)").arg(said)));
    }
}

// The table a line "COPY public."名" (…) FROM stdin;" fills.
QString copiedTable(const QByteArray &line)
{
    const QByteArray prefix = "COPY public.";
    QString rest = QString::fromUtf8(line.mid(prefix.size()));
    if (!rest.startsWith(QLatin1Char('"')))
        return rest.section(QLatin1Char(' '), 0, 0);
    QString name;
    for (qsizetype i = 1; i < rest.size(); ++i) {
        if (rest[i] == QLatin1Char('"')) {
            if (i + 1 < rest.size() && rest[i + 1] == QLatin1Char('"')) {
                name += QLatin1Char('"');
                ++i;
                continue;
            }
            break;
        }
        name += rest[i];
    }
    return name;
}

// Reads the dump's whole content as pg_restore writes it out as SQL: the schema version in
// the comment of tblSystem and the rows of each table's COPY block (one line a row).
void readContent(const QString &dump, BackupSummary &summary)
{
    QHash<QString, qint64> rows;
    QString table;
    bool inRows = false;
    qint64 count = 0;
    runTool(QStringLiteral("pg_restore"), {QStringLiteral("--file=-"), dump}, QStringLiteral("读取备份“%1”").arg(dump),
            [&](const QByteArray &line) {
                if (inRows) {
                    if (line == "\\.\n" || line == "\\.") {
                        rows.insert(table, count);
                        inRows = false;
                    } else {
                        ++count;
                    }
                    return;
                }
                if (line.startsWith("COPY public.") && line.trimmed().endsWith("FROM stdin;")) {
                    table = copiedTable(line);
                    inRows = true;
                    count = 0;
                } else if (line.startsWith(kVersionComment.toUtf8())) {
                    summary.schemaVersion = QString::fromUtf8(line.mid(kVersionComment.toUtf8().size()))
                                                .section(QLatin1Char('\''), 0, 0)
                                                .toInt();
                }
            });
    if (inRows)
        throw DbError(DbError::Kind::Other, QStringLiteral("备份“%1”的表 %2 没有读完,备份不完整。").arg(dump, table));
    for (const QString &name : SchemaTables().keys())
        summary.rowCounts.append({name, rows.value(name)});
    // The stored copies of the attachments, in a dump of a server that keeps them.
    if (rows.contains(ServerAttachments::kTable))
        summary.rowCounts.append({ServerAttachments::kTable, rows.value(ServerAttachments::kTable)});
}

QString databaseName(const QString &uri)
{
    const QString name = ServerLocation::databaseName(uri);
    return name.isEmpty() ? QStringLiteral("pellonar") : name;
}

// The sessions of other users of the database (this one left out), by user name.
QStringList otherSessions(PgConnection &connection)
{
    const PgResult others = connection.exec(
        QStringLiteral("SELECT coalesce(usename::text, '') FROM pg_stat_activity WHERE datname = current_database() "
                       "AND pid <> pg_backend_pid() AND backend_type = 'client backend' ORDER BY 1"));
    QStringList names;
    for (int r = 0; r < others.rowCount(); ++r)
        names << others.value(r, 0).toString();
    return names;
}

void requireSystemDatabase(PgEngine &engine, const QString &uri)
{
    const QStringList missing = MissingSchemaParts(engine);
    if (!missing.isEmpty())
        throw DbError(
            DbError::Kind::NotConnected,
            QStringLiteral(
                "“%1”不是本系统的数据库(缺少 %2)。在空的数据库中先用“pellonar-admin create”建立表结构,再恢复。")
                .arg(uri, missing.mid(0, 5).join(QStringLiteral("、"))));
}

}  // namespace

QString BackupFileName(const QString &uri, const QDateTime &now)
{
    return databaseName(uri) + QLatin1Char('-') + now.toString(QStringLiteral("yyyyMMdd-HHmmss"))
        + QStringLiteral(".dump");
}

BackupSummary CheckDump(const QString &dump)
{
    const QString path = QFileInfo(dump).absoluteFilePath();
    if (!QFileInfo(path).isFile())
        throw DbError(DbError::Kind::NotConnected, QStringLiteral("没有备份文件“%1”。").arg(path));
    QByteArray contents;
    runTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), path},
            QStringLiteral("“%1”不是数据库服务器的备份(pg_dump 的 custom 格式)").arg(path),
            [&](const QByteArray &line) { contents += line; });
    QStringList missing;
    for (const QString &table : SchemaTables().keys())
        if (!contents.contains((QStringLiteral(" TABLE DATA public ") + table + QLatin1Char(' ')).toUtf8()))
            missing << table;
    if (!missing.isEmpty())
        throw DbError(DbError::Kind::Other,
                      QStringLiteral("备份“%1”不是本系统的数据库:缺少表 %2。")
                          .arg(path, missing.mid(0, 5).join(QStringLiteral("、"))));
    BackupSummary summary;
    readContent(path, summary);
    summary.bytes = QFileInfo(path).size();
    return summary;
}

BackupSummary Backup(const QString &uri, const QString &destination)
{
    ServerLocation::requireUsableUri(uri);
    const QString to = QFileInfo(destination).absoluteFilePath();
    if (QFileInfo(to).isDir())
        throw DbError(DbError::Kind::Other, QStringLiteral("“%1”是一个文件夹。").arg(to));
    if (QFileInfo::exists(to))
        throw DbError(DbError::Kind::Other, QStringLiteral("“%1”已经存在,备份不会覆盖它。").arg(to));
    StagedFile dump(to, StagedFile::Start::EmptyFile);  // its owner's alone, as the rows it holds
    runTool(QStringLiteral("pg_dump"),
            // The user administration functions belong to the database's own roles: they are
            // made again for the database a dump is restored into (ServerRoles::setUp).
            {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
             QStringLiteral("--exclude-schema=pellonar_users"), QStringLiteral("--file=") + dump.path(),
             QStringLiteral("--dbname=") + uri},
            QStringLiteral("备份数据库“%1”").arg(uri));
    const BackupSummary summary = CheckDump(dump.path());
    dump.putInPlace(StagedFile::Existing::Refuse);
    return summary;
}

namespace {
qint64 newestHistoryId(PgEngine &engine)
{
    const PgResult rows =
        engine.connection().exec(QStringLiteral("SELECT coalesce(max(\"ID\"), 0) FROM \"tblHistory\""));
    return rows.value(0, 0).toLongLong();
}

// The restore's own history row, under `id`, and the history's key numbering set past it, so
// that no ID the replaced database gave is given again. The owner writes it: the server keeps
// the user, day and time given.
void recordRestore(PgEngine &engine, qint64 id, const QString &restoredBy, const QString &dump, const QString &kept,
                   const QDateTime &now)
{
    const QStringList columns = {QStringLiteral("ID"),   QStringLiteral("日期"), QStringLiteral("时间"),
                                 QStringLiteral("用户"), QStringLiteral("操作"), QStringLiteral("说明")};
    engine.execute(engine.sql().insertRow(Schema::kHistory, columns),
                   {id, now.date().toString(Qt::ISODate), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                    restoredBy, QStringLiteral("恢复数据库"),
                    QStringLiteral("%1 用备份“%2”恢复了数据库;恢复前的数据库保存为“%3”。")
                        .arg(restoredBy.isEmpty() ? QStringLiteral("(未知用户)") : restoredBy, dump, kept)});
    engine.connection().exec(
        QStringLiteral("SELECT setval(pg_get_serial_sequence('\"tblHistory\"', 'ID'), %1)").arg(id));
}
}  // namespace

Restored Restore(const QString &dump, const QString &uri, const QDateTime &now, const QString &restoredBy)
{
    ServerLocation::requireUsableUri(uri);
    const QString from = QFileInfo(dump).absoluteFilePath();
    const BackupSummary backup = CheckDump(from);
    qint64 replacedNewest = 0;
    if (backup.schemaVersion != kCurrentSchemaVersion)
        throw DbError(DbError::Kind::Other,
                      QStringLiteral("备份“%1”的表结构是第 %2 版,本程序使用第 %3 版,恢复后将无法打开。没有恢复。")
                          .arg(from)
                          .arg(backup.schemaVersion)
                          .arg(kCurrentSchemaVersion));
    {
        PgEngine engine;
        engine.open(uri);
        requireSystemDatabase(engine, uri);
        ServerRoles::requireSetUpRights(engine.connection(), QStringLiteral("恢复"));
        const QStringList others = otherSessions(engine.connection());
        if (!others.isEmpty())
            throw DbError(
                DbError::Kind::Busy,
                QStringLiteral("还有 %1 个连接在使用数据库“%2”(用户 %3)。请让其他工作站退出本系统后再恢复。没有恢复。")
                    .arg(others.size())
                    .arg(uri, others.join(QStringLiteral("、"))));
        replacedNewest = newestHistoryId(engine);
    }
    Restored restored;
    const QString keptName =
        databaseName(uri) + QStringLiteral(".恢复前-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QDir folder = QFileInfo(from).absoluteDir();
    restored.kept = folder.filePath(keptName + QStringLiteral(".dump"));
    for (int n = 2; QFileInfo::exists(restored.kept); ++n)
        restored.kept = folder.filePath(QStringLiteral("%1-%2.dump").arg(keptName).arg(n));
    Backup(uri, restored.kept);
    // Every object of the dump replaces the database's own in one transaction: a failure
    // anywhere rolls the whole restore back, and the dump just kept is not needed then.
    try {
        runTool(QStringLiteral("pg_restore"),
                {QStringLiteral("--clean"), QStringLiteral("--if-exists"), QStringLiteral("--single-transaction"),
                 QStringLiteral("--exit-on-error"), QStringLiteral("--no-owner"), QStringLiteral("--no-acl"),
                 QStringLiteral("--no-password"), QStringLiteral("--dbname=") + uri, from},
                QStringLiteral("恢复数据库“%1”(数据库保持原样)").arg(uri));
    } catch (const DbError &) {
        QFile::remove(restored.kept);
        throw;
    }

    PgEngine engine;
    engine.open(uri);
    requireSystemDatabase(engine, uri);
    // The dump's rights named the roles of the database it was made of (or none at all): this
    // database's roles, functions and rights are set up again, the same as at create.
    bool markRemoved = false;
    {
        DbTransaction transaction(engine);
        ServerRoles::setUp(engine.connection());
        // The restored database was just read whole from a checked dump: a damage mark the
        // dump brought along is about the database it was made of, not this one.
        markRemoved = !engine.damageMark().isEmpty();
        if (markRemoved)
            engine.clearDamageMark();
        recordRestore(engine, std::max(replacedNewest, newestHistoryId(engine)) + 1, restoredBy, from, restored.kept,
                      now);
        transaction.commit();
    }
    restored.summary.schemaVersion = engine.schemaVersion();
    restored.summary.bytes = backup.bytes;
    for (const auto &table : backup.rowCounts) {
        const PgResult rows = engine.connection().exec(engine.sql().countRows(table.first));
        const qint64 count = rows.value(0, 0).toLongLong();
        // The restore's own history row; the damage mark removed from tblSystem.
        const qint64 expected = table.second + (table.first == Schema::kHistory ? 1 : 0)
            - (markRemoved && table.first == Schema::kSystem ? 1 : 0);
        if (count != expected)
            throw DbError(DbError::Kind::Other,
                          QStringLiteral("恢复后表 %1 有 %2 行,备份中有 %3 行。原来的数据库保存在“%4”。")
                              .arg(table.first)
                              .arg(count)
                              .arg(table.second)
                              .arg(restored.kept));
        restored.summary.rowCounts.append({table.first, count});
    }
    const PgResult users =
        engine.connection().exec(QStringLiteral("SELECT \"UserName\" FROM \"tblUser\" ORDER BY \"ID\""));
    for (int r = 0; r < users.rowCount(); ++r) {
        const QString name = users.value(r, 0).toString();
        if (!UserNames::refusal(name).isEmpty()
            || ServerRoles::roleState(engine.connection(), name) != ServerRoles::RoleState::Ours)
            restored.usersWithoutRole << name;
    }
    return restored;
}

}  // namespace ServerBackup
