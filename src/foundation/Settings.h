#pragma once

#include <QString>

// The program folder, the settings file UserDefault.ini, and the search for the database file.

// Folder of the running executable, always ending in exactly one "/".
QString ProgramFolder();

// Whether the program may keep its settings in `folder`: not a system folder (/, /usr, /opt,
// /bin and the like, where an installed program lives), its permission bits let this user write
// (for the superuser: anybody), and a file can actually be created there (no read-only share).
bool IsWritableProgramFolder(const QString &folder);

// The folder of UserDefault.ini, ending in "/": the program folder when it may be written (a
// copy run from a shared folder), else the user's configuration folder (~/.config/pellonar/).
QString SettingsFolder();

// Full path of UserDefault.ini.
QString SettingsFilePath();

// Value of `key` in section UserDefault, or `defaultValue` when absent. Never writes.
QString ReadIniValue(const QString &key, const QString &defaultValue = QString());

// Stores key=value in section UserDefault, creating the file or key as needed.
// Returns false when the file cannot be written.
bool WriteIniValue(const QString &key, const QString &value);

// Finds the database file: Data.mdb beside the program, else the stored DataBaseFilePath,
// else asks the user until an existing file is named. Sets AttachmentPath and creates the
// attachment folder when missing. An empty answer ends the program at once; in that case
// (reached only where ending the program returns, as in tests) the result is empty.
QString LocateDatabase();

// The text pre-filled at the database prompt when nothing better is known.
extern const char *const kDefaultDatabaseCandidate;
