#pragma once

#include <QString>
#include <optional>

// A profile (INI) file as Windows reads and writes it: sections and keys compared ignoring
// letter case, blanks around names and values dropped, one pair of enclosing quotes removed
// from a value. The file is read and written in code page 936.
namespace IniFile {
// Returns the value, or nothing when the file, the section or the key is missing.
std::optional<QString> read(const QString &path, const QString &section, const QString &key);
// Replaces or adds the key, keeping every other line of the file as it was. Returns false
// when the file cannot be written.
bool write(const QString &path, const QString &section, const QString &key, const QString &value);
}
