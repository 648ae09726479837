/*
 * Backs up the current database daily in the background or on request from the menu, and restores
 * it from a backup. StartDailyBackup() marks the backup as due and leaves the start to the event
 * loop; from then on dailyBackupRun() holds the run, and StopDailyBackup() ends either state. A
 * restore takes two calls: ChooseBackupToRestore() checks the backup, tells the user what would be
 * lost and returns the confirmed path, then Restore() ends the session and replaces the database.
 * A DbError ends in a message to the user, not in the caller.
 */
#include "DatabaseCopies.h"

#include "DailyBackupRun.h"
#include "upkeep/BackupSet.h"
#include "upkeep/DailyBackup.h"
#include "upkeep/DatabaseBackup.h"
#include "upkeep/DatabasePresence.h"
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
    // Rounded up to whole KB: 1 byte and 1024 bytes both show 1, 1025 bytes show 2.
    lines << QStringLiteral("大小:%1 KB").arg((summary.bytes + 1023) / 1024);
    for (const auto &table : summary.rowCounts)
        lines << QStringLiteral("%1:%2 行").arg(table.first).arg(table.second);
    return lines.join(QLatin1Char('\n'));
}

// A failed daily backup is told once a day, not at every login. A damaged database is not
// something to work on as usual: its message (which says what to do) stands alone.
void tellDailyFailureOnce(const DbError &error)
{
    // This case returns before the stored date is read or written, so it is told at every failure
    // and does not use up the day's one notice.
    if (error.kind() == DbError::Kind::Damaged) {
        AppMsgBox(QStringLiteral("今天的自动备份没有完成:\n%1").arg(error.message()), MsgCritical);
        return;
    }
    const QString reason = error.message();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString application = QString::fromUtf8(kAppTitle);
    if (platform().storedValue(application, kStoreSection, kFailureToldKey).toString() == today)
        return;
    // Stored before the box opens, so the day counts as told even if the program ends while the
    // box is still waiting.
    platform().storeValue(application, kStoreSection, kFailureToldKey, today);
    AppMsgBox(QStringLiteral("今天的自动备份没有完成:\n%1\n\n工作可以照常进行;请告诉管理员检查备份文件夹“%2”。")
                  .arg(reason, QDir::toNativeSeparators(DailyBackup::folderFor(databasePath()))),
              MsgInformation);
}

// Returned by reference so that callers can set it. The QPointer turns null by itself when the run
// is destroyed, for instance together with its parent qApp.
QPointer<DailyBackupRun> &dailyBackupRun()
{
    static QPointer<DailyBackupRun> run;
    return run;
}

bool g_dailyBackupDue = false;  // started, its first turn still to come

// True means refused, with the user already told; the caller only has to return.
bool refuseUnlessAllowed()
{
    if (DatabaseCopies::Allowed())
        return false;
    AppMsgBox(QStringLiteral("只有超级管理员可以备份和恢复数据库。"), MsgInformation);
    return true;
}

// This workstation's own presence is let go for the question and taken again at once.
bool refuseWhileOthersLoggedIn(const QString &database)
{
    DatabasePresence::Release();
    const bool othersPresent = DatabasePresence::OthersPresent(database);
    // Taken again before the message opens, so this workstation does not go unannounced while the
    // box waits for an answer.
    DatabasePresence::Hold(database);
    if (othersPresent)
        AppMsgBox(QStringLiteral("还有其他工作站登录着本系统。请让其他工作站退出本系统后再恢复。\n数据库没有改变。"),
                  MsgInformation);
    return othersPresent;
}

// Restores the cursor when its block ends, also when a DbError leaves it, so the message boxes
// that follow do not show the wait cursor.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};
}  // namespace

bool DatabaseCopies::Allowed()
{
    // Worked out afresh at each call, so a new login or another database counts at once. Level 1
    // is the one the refusal text calls the super administrator.
    return IsLoggedIn && CurrentUserLevel == 1 && !IsServerLocation(databasePath());
}

void DatabaseCopies::StartDailyBackup()
{
    const QString database = databasePath();
    // A database on a server is backed up by the server's own tools, not by a workstation.
    if (database.isEmpty() || IsServerLocation(database))
        return;
    // Ends an earlier run and waits for its thread, so two daily backups never run side by side.
    StopDailyBackup();
    EndWithTheSession(&DatabaseCopies::StopDailyBackup);
    static bool stopsAtQuit = false;
    // A second login in the same process comes through here again; without the flag each one would
    // add another connection.
    if (!stopsAtQuit) {
        stopsAtQuit = true;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &DatabaseCopies::StopDailyBackup);
    }
    // The main frame opens first (the login's signal opens it); the backup starts at the next
    // turn of the event loop.
    g_dailyBackupDue = true;
    // Things may have changed by the time this runs. If two starts come before the event loop
    // turns, two timers are waiting: the first clears the flag and starts the run, the second
    // finds it cleared and returns.
    QTimer::singleShot(0, qApp, [database] {
        if (!g_dailyBackupDue)
            return;
        g_dailyBackupDue = false;
        if (!IsLoggedIn || dailyBackupRun())
            return;
        auto *run = new DailyBackupRun(database, qApp);
        dailyBackupRun() = run;
        QObject::connect(run, &DailyBackupRun::finished, run, [run](const std::optional<DbError> &failure) {
            // Cleared before any message box: the box runs its own event loop, in which
            // StopDailyBackup() could otherwise delete the run while this handler still uses it.
            dailyBackupRun() = nullptr;
            // The run is still emitting the signal, so it cannot be deleted here. Qt holds the
            // deletion back while a modal box is open, which keeps the failure reference valid.
            run->deleteLater();
            if (failure)
                tellDailyFailureOnce(*failure);
            else if (!run->made().isEmpty())
                RecordActivity(QStringLiteral("备份数据库"),
                               QStringLiteral("每日自动备份到“%1”").arg(QDir::toNativeSeparators(run->made())),
                               CurrentUserName);
        });
    });
}

bool DatabaseCopies::DailyBackupRunning()
{
    // Also true between the start and the first turn of the event loop, when no run exists yet.
    return g_dailyBackupDue || dailyBackupRun();
}

void DatabaseCopies::StopDailyBackup()
{
    g_dailyBackupDue = false;
    if (DailyBackupRun *run = dailyBackupRun()) {
        // Cleared first, so DailyBackupRunning() already answers false while stop() waits for the
        // thread.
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
    // Made before the dialog opens, since the proposed path lies in this folder.
    SharedFolder::MakeFolder(folder, database);
    // A backup is a folder: the database and its documents.
    const QString proposed =
        QDir(folder).filePath(info.completeBaseName() + QLatin1Char('-')
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString target = platform().saveFileDialog(QStringLiteral("备份数据库(数据库和附件,保存为一个文件夹)"), proposed,
                                               {QStringLiteral("备份文件夹 (*)")});
    if (target.isEmpty())
        return;
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // The target names a folder, so the database's own suffix is cut off, whatever its case: for a
    // database ending in .mdb, "copy.MDB" becomes "copy".
    if (!suffix.isEmpty() && target.endsWith(suffix, Qt::CaseInsensitive))
        target.chop(suffix.size());
    try {
        BackupSet::Made made;
        {
            WaitCursor wait;
            made = BackupSet::Write(database, target);
        }
        // Reached only when Write() has returned without an error, so a failed backup leaves no
        // entry here.
        RecordActivity(
            QStringLiteral("备份数据库"),
            QStringLiteral("备份到“%1”(附件 %2 个)").arg(QDir::toNativeSeparators(made.set)).arg(made.documents),
            CurrentUserName);
        QString documents = QStringLiteral("附件:%1 个").arg(made.documents);
        // The count is complete, but only the first five names are listed: with 12 missing files
        // the text says 12 and names 5.
        if (!made.missing.isEmpty())
            documents += QStringLiteral("\n数据库中记录的 %1 个附件文件在附件文件夹中不存在,没有备份:%2")
                             .arg(made.missing.size())
                             .arg(made.missing.mid(0, 5).join(QStringLiteral("、")));
        AppMsgBox(QStringLiteral("数据库和附件已备份到文件夹:\n%1\n备份已通过检查。\n\n%2\n%3")
                      .arg(QDir::toNativeSeparators(made.set), documents, summaryText(made.summary)),
                  MsgInformation);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("备份数据库"), error);
    }
}

// An empty result covers every way of not going on: not allowed, cancelled, others logged in, a
// failed check or an answer other than yes.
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
    if (refuseWhileOthersLoggedIn(database))
        return QString();
    RestoreLosses losses;
    try {
        WaitCursor wait;
        // The check comes before the losses are counted, and both before the question, which
        // quotes the figures. A DbError from either one ends the choice before the user is asked
        // to confirm.
        CheckBackup(backup);
        losses = LossesSince(backup, database);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("恢复数据库"), error.message() + QStringLiteral("\n数据库没有改变。"));
        return QString();
    }
    const QString lost = losses.changes == 0
        ? QStringLiteral("备份以后操作记录中没有新的修改。")
        : QStringLiteral(
              "备份以后的 %1 处修改(操作记录中的 %1 行)将会丢失,其中涉及 %2 个系统用户(新增、修改或删除的用户)。")
              .arg(losses.changes)
              .arg(losses.usersChanged);
    const QString question =
        QStringLiteral("恢复会用备份\n%1\n替换数据库\n%2\n的全部内容%4。当前的数据库会先保存在它旁边。\n\n%3\n\n"
                       "恢复前请让其他工作站退出本系统;恢复后需要重新登录。\n\n确定要恢复吗?")
            .arg(QDir::toNativeSeparators(backup), QDir::toNativeSeparators(database), lost,
                 BackupSet::RestoresDocuments(backup, database) ? QStringLiteral("和附件")
                                                                : QStringLiteral("(这份备份没有附件,附件不会改变)"));
    if (AppMsgBox(question, MsgQuestionYesNo) != AnswerYes)
        return QString();
    return backup;
}

// The result tells whether the session was ended, not whether the restore succeeded. False means
// that nothing was touched and the user is still logged in; true also follows a failed restore,
// because a new login is needed either way.
bool DatabaseCopies::Restore(const QString &backup)
{
    const QString database = databasePath();
    // Path and user name are copied while the session stands, because both are needed after
    // EndSession().
    const QString user = CurrentUserName;
    // Checked again while the session still stands: a refusal here leaves it as it was.
    if (refuseWhileOthersLoggedIn(database))
        return false;
    EndSession();  // this workstation's own connection is closed first
    try {
        QString kept;
        {
            WaitCursor wait;
            const BackupSet::Restored restored =
                BackupSet::Restore(backup, database, QDateTime::currentDateTime(), 10000, user);
            kept = restored.keptDatabase;
            // Three outcomes: a documents folder was set aside and its path is added; the backup
            // brings no documents and the text says so; or documents were restored with no earlier
            // folder kept, and nothing is added.
            if (!restored.keptDocuments.isEmpty())
                kept +=
                    QStringLiteral("\n原来的附件文件夹已保存为:\n") + QDir::toNativeSeparators(restored.keptDocuments);
            else if (!BackupSet::RestoresDocuments(backup, database))
                kept += QStringLiteral("\n这份备份只有数据库(较早版本的备份),附件没有改变。");
        }
        AppMsgBox(QStringLiteral("数据库已恢复。原来的数据库已保存为:\n%1\n\n请重新登录。")
                      .arg(QDir::toNativeSeparators(kept)),
                  MsgInformation);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("恢复数据库"), error.message() + QStringLiteral("\n数据库没有改变。请重新登录。"));
    }
    return true;
}
