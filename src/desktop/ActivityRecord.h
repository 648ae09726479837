#pragma once

#include <QString>

// Adds to 操作记录 what someone did at this workstation that changes no row (a login, a failed
// login, 重新登陆, a backup, an export, a print), naming the workstation (its host name), for
// users of every level. A database that cannot take the record (none connected: on a server a
// login the server refused; a database made before the server's recording function) does not
// stop the work: the failure goes to the program's log.
void RecordActivity(const QString &action, const QString &description, const QString &user);
// The same for the logged-in user.
void RecordActivity(const QString &action, const QString &description);
