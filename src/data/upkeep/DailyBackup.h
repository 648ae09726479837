#pragma once

#include "upkeep/DatabaseBackup.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The backup made at the first login of each day, into the folder "备份" beside the
// database: a set (BackupSet) named "<name>-yyyyMMdd-HHmmss"; the newest 30 backups are kept,
// files "<name>-yyyyMMdd-HHmmss<extension>" of earlier releases counted among them.
class DailyBackup
{
public:
    static constexpr int kKept = 30;

    static QString folderFor(const QString &database);
    // Makes today's backup unless the folder has one of today (or another workstation is
    // making it now), then removes the oldest beyond kKept. Returns the new backup's path,
    // or an empty text when none was due. `progress` is told how far the copy is and may stop
    // it (DbError(Stopped); nothing is left behind). Throws DbError.
    static QString makeIfDue(const QString &database, const QDateTime &now = QDateTime::currentDateTime(),
                             const BackupProgress &progress = {});
    // The backups in the folder, oldest first.
    static QStringList backups(const QString &database);
};
