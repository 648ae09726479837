#include "DatabaseCopies.h"

#include "DailyBackupRun.h"
#include "upkeep/DatabaseBackup.h"
#include "engines/DbError.h"
#include "engines/Engines.h"
#include "engines/SharedFolder.h"
#include "Helpers.h"
#include "Login.h"
#include "Platform.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {
const QString kStoreSection = QStringLiteral("Backup");
const QString kFailureToldKey = QStringLiteral("FailureTold");
const QStringList kBackupFilters = {QStringLiteral("数据库备份 (*.mdb)"), QStringLiteral("所有文件 (*)")};

QString databasePath()
{
    return CurrentDb().DatabasePath();
}

QString summaryText(const BackupSummary &summary)
{
    QStringList lines;
    lines << QStringLiteral("大小:%1 KB").arg((summary.bytes + 1023) / 1024);
    for (const auto &table : summary.rowCounts)
        lines << QStringLiteral("%1:%2 行").arg(table.first).arg(table.second);
    return lines.join(QLatin1Char('\n'));
}

// A failed daily backup is told once a day, not at every login. A damaged database is not
// something to work on as usual: its message (which says what to do) stands alone.
void tellDailyFailureOnce(const DbError &error)
{
    if (error.kind() == DbError::Kind::Damaged) {
        AppMsgBox(QStringLiteral("今天的自动备份没有完成:\n%1").arg(error.message()), MsgCritical);
        return;
    }
    const QString reason = error.message();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString application = QString::fromUtf8(kAppTitle);
    if (platform().storedValue(application, kStoreSection, kFailureToldKey).toString() == today)
        return;
    platform().storeValue(application, kStoreSection, kFailureToldKey, today);
    AppMsgBox(QStringLiteral("今天的自动备份没有完成:\n%1\n\n工作可以照常进行;请告诉管理员检查备份文件夹“%2”。")
                  .arg(reason, QDir::toNativeSeparators(DailyBackup::folderFor(databasePath()))),
              MsgInformation);
}

QPointer<DailyBackupRun> &dailyBackupRun()
{
    static QPointer<DailyBackupRun> run;
    return run;
}

bool g_dailyBackupDue = false;  // started, its first turn still to come

bool refuseUnlessAllowed()
{
    if (DatabaseCopies::Allowed())
        return false;
    AppMsgBox(QStringLiteral("只有超级管理员可以备份和恢复数据库。"), MsgInformation);
    return true;
}

class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};
}  // namespace

bool DatabaseCopies::Allowed()
{
    return IsLoggedIn && CurrentUserLevel == 1 && !IsServerLocation(databasePath());
}

void DatabaseCopies::StartDailyBackup()
{
    const QString database = databasePath();
    // A database on a server is backed up by the server's own tools, not by a workstation.
    if (database.isEmpty() || IsServerLocation(database))
        return;
    StopDailyBackup();
    EndWithTheSession(&DatabaseCopies::StopDailyBackup);
    static bool stopsAtQuit = false;
    if (!stopsAtQuit) {
        stopsAtQuit = true;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &DatabaseCopies::StopDailyBackup);
    }
    // The main frame opens first (the login's signal opens it); the backup starts at the next
    // turn of the event loop.
    g_dailyBackupDue = true;
    QTimer::singleShot(0, qApp, [database] {
        if (!g_dailyBackupDue)
            return;
        g_dailyBackupDue = false;
        if (!IsLoggedIn || dailyBackupRun())
            return;
        auto *run = new DailyBackupRun(database, qApp);
        dailyBackupRun() = run;
        QObject::connect(run, &DailyBackupRun::finished, run, [run](const std::optional<DbError> &failure) {
            dailyBackupRun() = nullptr;
            run->deleteLater();
            if (failure)
                tellDailyFailureOnce(*failure);
        });
    });
}

bool DatabaseCopies::DailyBackupRunning()
{
    return g_dailyBackupDue || dailyBackupRun();
}

void DatabaseCopies::StopDailyBackup()
{
    g_dailyBackupDue = false;
    if (DailyBackupRun *run = dailyBackupRun()) {
        dailyBackupRun() = nullptr;
        run->stop();
        delete run;
    }
}

void DatabaseCopies::BackUpFromMenu()
{
    if (refuseUnlessAllowed())
        return;
    const QString database = databasePath();
    const QFileInfo info(database);
    const QString folder = DailyBackup::folderFor(database);
    SharedFolder::MakeFolder(folder, database);
    const QString proposed = QDir(folder).filePath(
        info.completeBaseName() + QLatin1Char('-') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
        + (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix()));
    const QString target = platform().saveFileDialog(QStringLiteral("备份数据库"), proposed, kBackupFilters);
    if (target.isEmpty())
        return;
    try {
        BackupSummary summary;
        {
            WaitCursor wait;
            // The save dialog has asked before a file is replaced.
            summary = BackupDatabase(database, target, BackupTarget::MayReplace);
        }
        AppMsgBox(QStringLiteral("数据库已备份到:\n%1\n备份已通过检查。\n\n%2")
                      .arg(QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath()), summaryText(summary)),
                  MsgInformation);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("备份数据库"), error);
    }
}

QString DatabaseCopies::ChooseBackupToRestore()
{
    if (refuseUnlessAllowed())
        return QString();
    const QString database = databasePath();
    // The backups are kept in their folder beside the database: the dialog opens there.
    const QString folder = DailyBackup::folderFor(database);
    const QString backup = platform().openFileDialog(QStringLiteral("恢复数据库"), kBackupFilters,
                                                     QFileInfo::exists(folder) ? folder : QString());
    if (backup.isEmpty())
        return QString();
    const QString question = QStringLiteral(
        "恢复会用备份\n%1\n替换数据库\n%2\n的全部内容。当前的数据库会先保存在它旁边。\n\n"
        "恢复前请让其他工作站退出本系统;恢复后需要重新登录。\n\n确定要恢复吗?")
        .arg(QDir::toNativeSeparators(backup), QDir::toNativeSeparators(database));
    if (AppMsgBox(question, MsgQuestionYesNo) != AnswerYes)
        return QString();
    return backup;
}

void DatabaseCopies::Restore(const QString &backup)
{
    const QString database = databasePath();
    EndSession();  // this workstation's own connection is closed first
    try {
        QString kept;
        {
            WaitCursor wait;
            kept = RestoreDatabase(backup, database);
        }
        AppMsgBox(QStringLiteral("数据库已恢复。原来的数据库已保存为:\n%1\n\n请重新登录。").arg(QDir::toNativeSeparators(kept)),
                  MsgInformation);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("恢复数据库"), error.message() + QStringLiteral("\n数据库没有改变。请重新登录。"));
    }
}
