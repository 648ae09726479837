#pragma once

#include <QString>

// Copies of the shared database made from the program: the daily backup at the first login
// of the day, and the super administrator's 备份数据库… and 恢复数据库….
class DatabaseCopies
{
public:
    // Starts today's backup into "备份" beside the database unless one is there, on a thread
    // of its own once the main frame has opened (DailyBackupRun): the frame shows its progress
    // on the status line. A backup that fails is told once a day and never stops the login.
    static void StartDailyBackup();
    // Ends a daily backup still running (the session ends, the program closes): nothing of
    // it stays.
    static void StopDailyBackup();
    // Whether a daily backup is to start or still being made.
    static bool DailyBackupRunning();

    // Asks where to write a copy of the database (offering a dated name in "备份"), writes
    // and checks it, and tells its size and rows. Super administrators only.
    static void BackUpFromMenu();

    // 恢复数据库… in two steps, so that the frame closes its windows only once the user has
    // decided: asks for a backup and confirmation (empty: given up; super administrators
    // only), then ends the session and puts the backup in place of the database, the current
    // file kept beside it, and tells how it went. The caller then asks for a new login.
    static QString ChooseBackupToRestore();
    static void Restore(const QString &backup);

    // Whether the current user may back up and restore: a super administrator, on a database
    // file (a database on a server is backed up and restored with the server's own tools).
    static bool Allowed();
};
