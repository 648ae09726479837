#include "engines/SharedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

#include <cerrno>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SharedFolder {

namespace {

// Gives an open file or folder the group and mode, when this account owns it. The group
// first: changing it may clear the set-group-ID bit, which the mode then sets.
bool applyTo(int descriptor, const Rights &rights, bool folder)
{
    struct stat info;
    if (!rights.known || ::fstat(descriptor, &info) != 0)
        return false;
    if (info.st_uid != ::geteuid() && ::geteuid() != 0)
        return false;
    if (folder != S_ISDIR(info.st_mode))
        return false;
    bool done = true;
    mode_t mode = folder ? rights.folder : rights.file;
    if (info.st_gid != rights.group && ::fchown(descriptor, uid_t(-1), rights.group) != 0) {
        // Not a member of the database's group: the file keeps this account's group, which
        // gets nothing of the database's group's rights.
        done = false;
        mode &= ~mode_t(S_ISGID | 070);
    }
    if ((info.st_mode & 07777) != mode && ::fchmod(descriptor, mode) != 0)
        done = false;
    return done;
}

bool applyToPath(const QString &path, const QString &database, bool folder)
{
    const Rights rights = RightsBeside(database);
    if (!rights.known)
        return false;
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0);
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags);
    if (descriptor < 0)
        return false;
    const bool done = applyTo(descriptor, rights, folder);
    ::close(descriptor);
    return done;
}

// Read, write and, where either is given, search: per class of user.
mode_t withSearch(mode_t mode)
{
    mode_t result = 0;
    for (const mode_t shift : {6, 3, 0}) {
        mode_t bits = (mode >> shift) & 07;
        if (bits & 06)
            bits |= 01;
        result |= bits << shift;
    }
    return result;
}

sqlite3_vfs *g_baseVfs = nullptr;

// The system's file layer, except that a journal it makes gets the database file's group.
int openGivingJournalsTheGroup(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    Q_UNUSED(vfs);
    const int rc = g_baseVfs->xOpen(g_baseVfs, name, file, flags, outFlags);
    if (rc == SQLITE_OK && name && (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL))
        && (flags & SQLITE_OPEN_CREATE)) {
        struct stat database;
        struct stat journal;
        const char *databaseName = sqlite3_filename_database(name);
        if (databaseName && ::stat(databaseName, &database) == 0 && ::lstat(name, &journal) == 0
            && S_ISREG(journal.st_mode) && journal.st_uid == ::geteuid() && journal.st_gid != database.st_gid)
            (void)::lchown(name, uid_t(-1), database.st_gid);
    }
    return rc;
}

}  // namespace

void GiveJournalsTheDatabaseGroup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static sqlite3_vfs shared;
        g_baseVfs = sqlite3_vfs_find(nullptr);
        if (!g_baseVfs)
            return;
        shared = *g_baseVfs;
        shared.zName = "pellonar-shared";
        shared.pNext = nullptr;
        shared.xOpen = openGivingJournalsTheGroup;
        sqlite3_vfs_register(&shared, 1);
    });
}

mode_t FileModeFor(mode_t databaseMode)
{
    // The account that makes a file may always read and write it.
    return (databaseMode & 0666) | 0600;
}

mode_t FolderModeFor(mode_t databaseMode)
{
    return withSearch(FileModeFor(databaseMode)) | 0700 | S_ISGID;
}

Rights RightsBeside(const QString &database)
{
    Rights rights;
    struct stat info;
    if (database.isEmpty() || ::stat(QFile::encodeName(QFileInfo(database).absoluteFilePath()).constData(), &info) != 0
        || !S_ISREG(info.st_mode))
        return rights;
    rights.known = true;
    rights.group = info.st_gid;
    rights.file = FileModeFor(info.st_mode);
    rights.folder = FolderModeFor(info.st_mode);
    return rights;
}

bool ShareFile(const QString &path, const QString &database)
{
    return applyToPath(path, database, false);
}

bool ShareFolder(const QString &path, const QString &database)
{
    return applyToPath(path, database, true);
}

bool ShareOpenFile(int descriptor, const QString &database)
{
    return applyTo(descriptor, RightsBeside(database), false);
}

bool MakeFolder(const QString &path, const QString &database)
{
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The missing folders from the top down, each made alone and shared at once, so that
    // another account may make the next level in it.
    QStringList missing;
    for (QString level = target; !QFileInfo::exists(level) && !QFileInfo(level).isSymLink();) {
        missing.prepend(level);
        const QString parent = QFileInfo(level).absolutePath();
        if (parent == level)
            break;
        level = parent;
    }
    for (const QString &level : missing) {
        if (::mkdir(QFile::encodeName(level).constData(), 0700) != 0 && errno != EEXIST)
            return false;
        ShareFolder(level, database);
    }
    if (missing.isEmpty())
        ShareFolder(target, database);
    return QFileInfo(target).isDir();
}

}  // namespace SharedFolder
