#include "upkeep/DatabasePresence.h"

#include "engines/Engines.h"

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
    return ::open(QFile::encodeName(lockFileOf(database)).constData(), flags | O_CLOEXEC, 0666);
}
}  // namespace

void Hold(const QString &database)
{
    Release();
    // The server knows its sessions itself; there is no file beside its database.
    if (IsServerLocation(database))
        return;
    const int descriptor = openLockFile(database, O_RDWR | O_CREAT);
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
    const int descriptor = openLockFile(database, O_RDWR);
    if (descriptor < 0)
        return false;  // no session ever held it
    const bool alone = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close(descriptor);
    return !alone;
}

}  // namespace DatabasePresence
