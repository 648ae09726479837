#pragma once

#include <QString>

#include <functional>

// The program folder and the settings file UserDefault.ini beside the program. Reading them
// never asks anything: where a problem is to be told, the desktop side tells it.

// What the settings need from the side that runs them: the path of the running executable
// and a way to tell the user something (a settings file left alone). The desktop installs
// its own at start; without, the executable is the application's and a notice goes to the
// standard error.
struct SettingsHost {
    std::function<QString()> executablePath;
    std::function<void(const QString &notice)> tell;
};
void SetSettingsHost(SettingsHost host);

// Folder of the running executable, always ending in exactly one "/".
QString ProgramFolder();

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
