#pragma once

#include "settings/Passwords.h"
#include "records/Recordset.h"
#include "records/clsCurrentDb.h"

// Adds a user to tblUser of the current session: the password hashed, or stored plain as an
// older database holds it.
inline void addUser(const QString &name, const QString &password, int level, bool hashed = true)
{
    RecordsetPtr users = CurrentDb().OpenRecordset("Select * From tblUser");
    users->AddNew();
    users->Collect("UserName", name);
    users->Collect("Password", hashed ? Passwords::Hash(password) : password);
    users->Collect("UserLevel", level);
    users->Collect("UserID", level);
    users->Update();
}
