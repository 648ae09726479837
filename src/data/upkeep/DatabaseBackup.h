#pragma once

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>

// What a backup holds: its size and the rows of each table.
struct BackupSummary {
    qint64 bytes = 0;
    int schemaVersion = 0;
    QVector<QPair<QString, qint64>> rowCounts;
};

// Told after each step of a copy: the pages copied and the pages in all. Returning false
// stops the copy: nothing of it is left, and DbError(Kind::Stopped) is thrown.
using BackupProgress = std::function<bool(qint64 done, qint64 total)>;

// Writes a consistent copy of the database at `source` to the new file `destination`, while
// other workstations keep working: the engine's online backup reads the file a few hundred
// pages at a time, each step under a shared lock held for milliseconds, so a workstation
// saving meanwhile hardly waits (a save between two steps makes the copy start again, so that
// it holds one state of the file). The copy is written under a temporary name beside the
// destination, checked (integrity and schema) and only then given its name. Throws DbError.
enum class BackupTarget { NewFile, MayReplace };
BackupSummary BackupDatabase(const QString &source, const QString &destination,
                             BackupTarget target = BackupTarget::NewFile, const BackupProgress &progress = {});

// Checks a database file (integrity, and the schema of the version it holds) and counts its
// rows. Throws DbError naming what is wrong.
BackupSummary CheckBackup(const QString &path);

// Puts a backup back in place of the database: the backup is checked first (and refused
// unless it holds the schema version this program works with), the current
// database is kept beside it as "<name>.恢复前-yyyyMMdd-HHmmss.<extension>", then the backup's content
// is written into the database file under an exclusive lock, so that a workstation that
// still has the file open reads the restored rows from then on (their unsaved changes meet
// the usual conflict check). Refuses, changing nothing, while another workstation is logged
// in (DatabasePresence) or is reading or writing for longer than `lockWaitMs`. The restored
// database gets a history row (RecordRestore) after the newest the replaced one had, so no
// history ID is given twice; a damage mark beside the file (which stood for the content
// replaced) is removed first. Returns the path of the kept copy. Throws DbError.
QString RestoreDatabase(const QString &backup, const QString &database,
                        const QDateTime &now = QDateTime::currentDateTime(), int lockWaitMs = 10000,
                        const QString &restoredBy = QString());

// What a restore of `backup` would lose of `database`: the changes of rows recorded since the
// backup's newest history row (records of logins and backups aside), and how many users
// they changed (added, changed or deleted).
struct RestoreLosses {
    qint64 changes = 0;
    qint64 usersChanged = 0;
};
RestoreLosses LossesSince(const QString &backup, const QString &database);
// The highest history ID of a database file (0 when it has none).
qint64 NewestHistoryId(const QString &database);
// The history row of a restore, under `historyId`: who restored which backup, where the
// replaced database was kept.
void RecordRestore(const QString &database, qint64 historyId, const QString &restoredBy, const QString &backup,
                   const QString &kept, const QDateTime &now);
