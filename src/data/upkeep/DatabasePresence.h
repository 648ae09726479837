#pragma once

#include <QString>

// Which workstations have a database open: each logged-in session holds a shared lock on a
// small file beside the database (".<name>.在用"), which the system drops when the program
// ends in any way. A restore asks for the lock alone, so it can know that someone is still
// working. The lock works on local disks and on network folders that pass locks on. The lock
// file gets the database file's group and permissions (SharedFolder), and an account that
// may only read it holds its lock through a file opened for reading: every account that uses
// the database is seen. A database on a server has no such file: nothing is held and nobody
// is told present.
namespace DatabasePresence {

// Holds this session's shared lock (nothing when the lock file can neither be made nor read).
void Hold(const QString &database);
void Release();

// Whether a session other than this program's held lock has the database open. A lock file
// that is there but cannot be opened counts as held.
bool OthersPresent(const QString &database);

}  // namespace DatabasePresence
