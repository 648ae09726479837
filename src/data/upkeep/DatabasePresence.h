#pragma once

#include <QString>

// Which workstations have a database open: each logged-in session holds a shared lock on a
// small file beside the database (".<name>.在用"), which the system drops when the program
// ends in any way. A restore asks for the lock alone, so it can know that someone is still
// working. The lock works on local disks and on network folders that pass locks on. A
// database on a server has no such file: nothing is held and nobody is told present.
namespace DatabasePresence {

// Holds this session's shared lock (nothing when the lock file cannot be made).
void Hold(const QString &database);
void Release();

// Whether a session other than this program's held lock has the database open.
bool OthersPresent(const QString &database);

}  // namespace DatabasePresence
