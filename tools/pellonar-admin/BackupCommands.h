#pragma once

#include <QString>
#include <QTextStream>

// pellonar-admin backup and restore. Each returns the exit status: 0, or 1 with the reason
// written to `err`.
namespace Admin {

class Invocation;

// Copies the database to DEST (a new file, or a folder to put a dated copy in), checks the
// copy and prints its size and the rows of each table.
int RunBackup(const QString &database, const QString &destination, QTextStream &out, QTextStream &err);

// Puts a backup back in place of the database, keeping the current file beside it.
int RunRestore(const QString &backup, const QString &database, QTextStream &out, QTextStream &err);

namespace Commands {
int backup(const Invocation &call, QTextStream &out, QTextStream &err);
int restore(const Invocation &call, QTextStream &out, QTextStream &err);
}  // namespace Commands

}  // namespace Admin
