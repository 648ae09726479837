#pragma once

#include <QString>

// Clears the logged-in user, gives up this workstation's presence at the database and releases
// the database session, which closes its connection.
void EndSession();

// Adds to 操作记录 what someone did at this workstation that changes no row (a login, a failed
// login, 重新登陆, a backup), naming the workstation. A database that cannot take the record
// (none connected; on a server, a user whose level writes no history) does not stop the work:
// the failure goes to the program's log.
void RecordActivity(const QString &action, const QString &description, const QString &user);
