#pragma once

#include <QString>
#include <QTextStream>

// pellonar-admin create, copy and demo: new databases, empty, copied or with sample data.
namespace Admin {

class Invocation;

// A new empty database with the schema and the place list. Throws DbError.
void CreateDatabase(const QString &path);

// Copies every table and row of the database at `from` into a new database at `to` (a file
// that does not exist yet, or an empty database on a server), keys kept, in one transaction
// on the target; the row counts of both are compared before the commit. Prints a line per
// table. Returns the exit status.
int CopyDatabase(const QString &from, const QString &to, QTextStream &out, QTextStream &err);

// The commands as the command table runs them; each settles --admin before it writes.
namespace Commands {
int create(const Invocation &call, QTextStream &out, QTextStream &err);
int copy(const Invocation &call, QTextStream &out, QTextStream &err);
int demo(const Invocation &call, QTextStream &out, QTextStream &err);
}  // namespace Commands

}  // namespace Admin
