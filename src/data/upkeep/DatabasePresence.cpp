#include "upkeep/DatabasePresence.h"

#include "engines/Engines.h"
#include "engines/SharedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace DatabasePresence {

namespace {
int &heldDescriptor()
{
    static int descriptor = -1;
    return descriptor;
}

QString lockFileOf(const QString &database)
{
    const QFileInfo info(QFileInfo(database).absoluteFilePath());
    return info.absoluteDir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".在用"));
}

int openLockFile(const QString &database, int flags)
{
    return ::open(QFile::encodeName(lockFileOf(database)).constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The lock file, made when missing with the rights of the database file, so that every
// account that may use the database can open it; one this account may only read is opened
// for reading, which holds a lock all the same. -1 when it cannot be opened at all.
int openOrMakeLockFile(const QString &database)
{
    const int made = openLockFile(database, O_RDWR | O_CREAT | O_EXCL);
    if (made >= 0) {
        SharedFolder::ShareOpenFile(made, database);
        return made;
    }
    const int existing = openLockFile(database, O_RDWR);
    if (existing >= 0) {
        SharedFolder::ShareOpenFile(existing, database);  // a file this account made before
        return existing;
    }
    return openLockFile(database, O_RDONLY);
}
}  // namespace

void Hold(const QString &database)
{
    Release();
    // The server knows its sessions itself; there is no file beside its database.
    if (IsServerLocation(database))
        return;
    const int descriptor = openOrMakeLockFile(database);
    if (descriptor < 0)
        return;
    if (::flock(descriptor, LOCK_SH | LOCK_NB) != 0) {
        ::close(descriptor);  // a restore is under way; its own lock keeps others out
        return;
    }
    heldDescriptor() = descriptor;
}

void Release()
{
    if (heldDescriptor() >= 0) {
        ::close(heldDescriptor());
        heldDescriptor() = -1;
    }
}

bool OthersPresent(const QString &database)
{
    if (IsServerLocation(database))
        return false;
    int descriptor = openLockFile(database, O_RDWR);
    if (descriptor < 0)
        descriptor = openLockFile(database, O_RDONLY);
    if (descriptor < 0)
        // No session ever held it; one that cannot be opened at all may be held by anyone.
        return errno != ENOENT;
    const bool alone = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close(descriptor);
    return !alone;
}

}  // namespace DatabasePresence
