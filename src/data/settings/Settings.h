#pragma once

#include <QString>

#include <functional>

// The program folder and the settings file UserDefault.ini. Reading them never asks
// anything: where a problem is to be told, the desktop side tells it.

// What the settings need from the side that runs them: the path of the running executable,
// this user's configuration folder for the program (ending in "/"), and a way to tell the user
// something (a settings file left alone). The desktop installs its own at start; without, the
// executable is the application's, the folder is ~/.config/pellonar/ and a notice goes to the
// standard error.
struct SettingsHost {
    std::function<QString()> executablePath;
    std::function<QString()> userConfigFolder;
    std::function<void(const QString &notice)> tell;
};
void SetSettingsHost(SettingsHost host);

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

// The settings entry of the database location.
extern const char *const kDatabaseLocationKey;

// The database as far as it is known without asking: Data.mdb beside the program, else the
// location stored in the settings file when that file exists. Empty when neither is there.
QString KnownDatabaseLocation();

// Whether `path` names an existing file.
bool IsExistingFile(const QString &path);
// A database file that exists, or a database server's address (checked when connecting).
bool IsDatabaseLocation(const QString &location);
