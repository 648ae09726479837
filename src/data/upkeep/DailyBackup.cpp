/*
 * Makes one backup a day of a database into a folder beside it and thins out the old ones.
 * makeIfDue takes a lock file, looks for a name dated today, writes a set through BackupSet::Write
 * and removes the oldest entries past the limit. Date and order are read from the names alone, not
 * from file times, so the name built in makeIfDue and the pattern in backupName must agree.
 */
#include "upkeep/DailyBackup.h"

#include "engines/DbError.h"
#include "engines/SharedFolder.h"
#include "upkeep/BackupSet.h"
#include "upkeep/StagedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include <algorithm>

QString DailyBackup::folderFor(const QString &database)
{
    return QFileInfo(database).absoluteDir().filePath(QStringLiteral("备份"));
}

namespace {
// A daily backup's name: a set "<name>-yyyyMMdd-HHmmss", or a file of earlier releases
// "<name>-yyyyMMdd-HHmmss<extension>".
QRegularExpression backupName(const QFileInfo &database)
{
    // For Data.mdb, both Data-20240305-080910 and Data-20240305-080910.mdb match, with 20240305 as
    // group 1. Escaping keeps a dot in the database's name literal.
    return QRegularExpression(
        QStringLiteral("^") + QRegularExpression::escape(database.completeBaseName())
        + QStringLiteral("-(\\d{8})-\\d{6}(")
        + QRegularExpression::escape(database.suffix().isEmpty() ? QString() : QLatin1Char('.') + database.suffix())
        + QStringLiteral(")?$"));
}

void removeBackup(const QString &path)
{
    const QFileInfo info(path);
    // A link is removed itself, not what it points to. Documents hard-linked into other sets
    // survive the removal of this one.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}
}  // namespace

QStringList DailyBackup::backups(const QString &database)
{
    const QRegularExpression name = backupName(QFileInfo(database));
    QStringList found;
    for (const QString &entry :
         QDir(folderFor(database)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (name.match(entry).hasMatch())
            found << entry;
    // by their time stamps, sets and files of earlier releases alike
    const qsizetype stamped = QFileInfo(database).completeBaseName().size() + 16;
    // The stamp "-yyyyMMdd-HHmmss" is 16 characters long: for Data the first 20 are compared, so
    // an extension plays no part.
    std::stable_sort(found.begin(), found.end(),
                     [stamped](const QString &a, const QString &b) { return a.left(stamped) < b.left(stamped); });
    return found;
}

QString DailyBackup::makeIfDue(const QString &database, const QDateTime &now, const BackupProgress &progress)
{
    const QFileInfo info(QFileInfo(database).absoluteFilePath());
    const QString folder = folderFor(info.absoluteFilePath());
    if (!SharedFolder::MakeFolder(folder, info.absoluteFilePath()))
        throw DbError(DbError::Kind::ReadOnly, QStringLiteral("不能建立备份文件夹“%1”。").arg(folder));
    StagedFile::removeLeftoversIn(info.absolutePath());
    StagedFile::removeLeftoversIn(folder);
    const QString lockPath = QDir(folder).filePath(QStringLiteral(".备份中.lock"));
    QLockFile lock(lockPath);
    lock.setStaleLockTime(10 * 60 * 1000);
    if (!lock.tryLock(0))
        return QString();  // another workstation is making it
    // Readable by every account, so that another can tell a lock left behind.
    SharedFolder::ShareFile(lockPath, info.absoluteFilePath());

    const QString today = now.toString(QStringLiteral("yyyyMMdd"));
    const QRegularExpression name = backupName(info);
    // Listed under the lock, so a backup another workstation has just finished is seen and no
    // second one is made.
    QStringList existing = backups(info.absoluteFilePath());
    for (const QString &entry : existing)
        if (name.match(entry).captured(1) == today)
            return QString();

    const QString setName =
        info.completeBaseName() + QLatin1Char('-') + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString made = QDir(folder).filePath(setName);
    BackupSet::Write(info.absoluteFilePath(), made, progress);
    existing << setName;
    // Reached only when the new set is complete, as Write throws otherwise. The new set stands
    // last, so with 30 backups before, the 31 become 30 by losing the oldest.
    while (existing.size() > kKept)
        removeBackup(QDir(folder).filePath(existing.takeFirst()));
    return made;
}
