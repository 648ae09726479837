#pragma once

#include <QString>

// Adds to 操作记录 what someone did at this workstation that changes no row (a login, a failed
// login, 重新登陆, a backup, an export, a print), naming the workstation (its host name). A
// database that cannot take the record (none connected; on a server, a user whose level writes
// no history) does not stop the work: the failure goes to the program's log.
void RecordActivity(const QString &action, const QString &description, const QString &user);
// The same for the logged-in user.
void RecordActivity(const QString &action, const QString &description);
