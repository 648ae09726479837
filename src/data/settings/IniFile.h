#pragma once

#include <QString>
#include <optional>

// A profile (INI) file as Windows reads and writes it: sections and keys compared ignoring
// letter case, blanks around names and values dropped, one pair of enclosing quotes removed
// from a value. The file is read and written in code page 936.
namespace IniFile {
// A settings file is small; a larger one is not read, and never written.
constexpr qint64 kLargestFile = 1 << 20;

enum class Status {
    Read,  // read whole
    Missing,  // there is no such file (a write creates it)
    Unreadable,  // it is there but could not be read whole: it is never written
    TooLarge  // larger than kLargestFile: neither read nor written
};

// Returns the value, or nothing when the file, the section or the key is missing, or the
// file could not be read (`status` says which).
std::optional<QString> read(const QString &path, const QString &section, const QString &key, Status *status = nullptr);
// Replaces or adds the key, keeping every other line of the file as it was. The new file is
// written beside it and then put in its place, so a killed write never leaves half a file;
// the temporary files such a write left behind are removed. Returns false when the file
// cannot be written or was not read whole (then it is left exactly as it is).
bool write(const QString &path, const QString &section, const QString &key, const QString &value,
           Status *status = nullptr);
}  // namespace IniFile
