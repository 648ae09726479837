#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

// The shared state of one run, read and written on the user-interface thread only.

// The logged-in user.
extern bool IsLoggedIn;
extern QString CurrentUserName;  // empty while nobody is logged in
extern int CurrentUserLevel;  // 1 super administrator, 2 administrator, 3 ordinary user

// Department code of the department review window opened last (-1 .. 4; 0 before any).
extern qint16 CurrentDepartment;

// Key of the company last double-clicked in a list; any key the database assigns.
extern qint64 SelectedCompanyID;

// Query and caption handed to the next list window.
extern QString ListDataSource;
extern QString ListCaption;

// Folder of stored attachments, beside the database, ending in "/". Empty until the
// database has been located once.
extern QString AttachmentPath;

// Whether the logged-in user may add, change or delete stored data: an ordinary user (level
// 3) only views and searches.
bool MayChangeData();
// The level a stored `UserLevel` gives at login: 1, 2 or 3; anything else (null, 0, 4, a
// text) the most limited level, 3.
int LevelFromStored(const QVariant &stored);

// Clears the logged-in user (the database session is released separately).
void ClearLoginState();
