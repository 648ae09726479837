/*
 * Writes go to a hidden file or folder beside the target, which takes the target's name only at
 * the end. The constructor creates the temporary name, the caller writes to it, and putInPlace
 * sets the rights, syncs the content and renames it. The destructor removes whatever was not
 * placed. Temporary names carry the process number and machine name, which the cleanup functions
 * read back to tell a dead writer's remains from a running write.
 */
#include "upkeep/StagedFile.h"

#include "engines/DbError.h"
#include "engines/SharedFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Suffixes a database engine may add to a file's name; the destructor and the cleanup both go by
// this list.
const char *const kSideFiles[] = {"-journal", "-wal", "-shm"};

// For a target "a.dump" this gives ".a.dump."; the leading dot hides the file.
QString hiddenPattern(const QFileInfo &target)
{
    return QStringLiteral(".") + target.fileName() + QStringLiteral(".");
}

// This machine's name as it may stand in a file name.
QString machineTag()
{
    // A host name such as "pc.lan" becomes "pc-lan", because dots separate the parts of a
    // temporary name and the expression in removeLeftoversIn accepts only these characters.
    QString host = QSysInfo::machineHostName();
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("-"));
    return host.isEmpty() ? QStringLiteral("host") : host;
}

// Process 1234 on machine pc gives "1234@pc.".
QString ownerTag()
{
    return QStringLiteral("%1@%2.").arg(::getpid()).arg(machineTag());
}

// Signal 0 delivers nothing and only tests for the process. An error other than ESRCH, such as
// EPERM for another user's process, still means it exists. Zero and negative numbers are ruled out
// first because kill takes them as process groups.
bool processRuns(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

// Writes what the system still holds of a file or a folder's entries to the disk.
bool syncToDisk(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a folder
    ::close(fd);
    return synced;
}

// The rights a new file gets: read and write for all, less the process's umask (read from
// the kernel: setting the umask to learn it would race with other threads creating files;
// when it cannot be read, the most private one).
mode_t newFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    mode_t mask = 0077;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal: a umask of 0022 gives a new file 0644, and the fallback 0077
                // gives 0600.
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value & 0777);
            }
        }
    }
    return 0666 & ~mask;
}

// Whether another process holds a lock on some part of the file (a database engine inside a
// transaction does): its write is running, however long ago it last changed the file.
bool lockedByAnotherProcess(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe {
    };
    // Asking for a write lock makes F_GETLK report read locks as well as write locks. It only asks
    // and takes no lock; l_type comes back as F_UNLCK when nothing conflicts.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;  // the whole file, and past its end, where an engine keeps its lock bytes
    const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// Both a full disk and an exhausted quota count as DiskFull; every other error is reported as
// ReadOnly.
DbError::Kind kindFor(int errorNumber)
{
    return errorNumber == ENOSPC || errorNumber == EDQUOT ? DbError::Kind::DiskFull : DbError::Kind::ReadOnly;
}

}  // namespace

// Tries three ways in turn, moving on only when the error says the file system lacks the previous
// one. Any other failure returns at once with errno untouched, so putInPlace can recognise EEXIST.
bool RenameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean the rename flag or the call itself is not supported here; a taken name
    // gives EEXIST and ends the attempt.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // No atomic no-replace rename here (some network shares): a hard link fails on a taken name.
    if (::link(a.constData(), b.constData()) == 0) {
        ::unlink(a.constData());
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return false;
    // Nor hard links: check first.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
        // Set by hand so that this path reports a taken name just as the two system calls above
        // do.
        errno = EEXIST;
        return false;
    }
    return ::rename(a.constData(), b.constData()) == 0;
}

StagedFile::StagedFile(const QString &target, Start start) : m_target(QFileInfo(target).absoluteFilePath())
{
    const QFileInfo info(m_target);
    if (info.isDir())
        throw DbError(DbError::Kind::Other, QStringLiteral("“%1”是一个文件夹,不能作为文件名。").arg(m_target));
    QByteArray name =
        QFile::encodeName(info.absoluteDir().filePath(hiddenPattern(info) + ownerTag() + QStringLiteral("XXXXXX")));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        const QString reason = info.absoluteDir().exists() ? reasonFor(errno) : QStringLiteral("文件夹不存在");
        throw DbError(DbError::Kind::ReadOnly,
                      QStringLiteral("不能在文件夹“%1”中写入文件:%2。").arg(info.absolutePath(), reason));
    }
    ::close(fd);
    m_path = QFile::decodeName(name);
    // The file is created even when only the name is wanted: this finds an unused name and shows
    // that the folder can be written.
    if (start == Start::NameOnly)
        QFile::remove(m_path);
}

StagedFile::~StagedFile()
{
    if (m_placed)
        return;
    QFile::remove(m_path);
    for (const char *side : kSideFiles)
        QFile::remove(m_path + QLatin1String(side));
}

// Must run before the rename, while the target's name still belongs to the old file whose mode
// AsReplaced copies. Without an old file, AsReplaced falls through to the mode of a new file.
void StagedFile::applyRights()
{
    if (m_rights == Rights::AsDatabaseBeside) {
        SharedFolder::ShareFile(m_path, m_database);
        return;
    }
    const QByteArray path = QFile::encodeName(m_path);
    struct stat written {
    };
    if (::stat(path.constData(), &written) != 0)
        return;
    mode_t mode = written.st_mode & 07777;
    struct stat replaced {
    };
    if (m_rights == Rights::AsReplaced && ::stat(QFile::encodeName(m_target).constData(), &replaced) == 0)
        mode = replaced.st_mode & 07777;
    else if (m_rights != Rights::AsWritten)
        mode = newFileMode();
    if (mode != (written.st_mode & 07777))
        ::chmod(path.constData(), mode);
}

// The order matters: rights and content are settled under the temporary name, so the target's name
// never shows a file with the wrong mode or content not yet synced. The folder is synced last, to
// make the rename itself durable.
void StagedFile::putInPlace(Existing existing)
{
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(m_target);
    applyRights();
    if (!syncToDisk(m_path)) {
        // Kept at once, since building the message may change errno.
        const int error = errno;
        throw DbError(kindFor(error), QStringLiteral("不能把文件保存为“%1”:%2。").arg(m_target, reasonFor(error)));
    }
    const bool placed = existing == Existing::Replace ? ::rename(from.constData(), to.constData()) == 0
                                                      : RenameWithoutReplacing(m_path, m_target);
    if (!placed) {
        const int error = errno;
        if (error == EEXIST)
            throw DbError(DbError::Kind::Other, QStringLiteral("“%1”已经存在,没有覆盖它。").arg(m_target));
        throw DbError(kindFor(error), QStringLiteral("不能把文件保存为“%1”:%2。").arg(m_target, reasonFor(error)));
    }
    // From here the destructor must not remove anything: the temporary name is no longer this
    // object's.
    m_placed = true;
    syncToDisk(QFileInfo(m_target).absolutePath());
}

// Names with an owner tag are handled by removeLeftoversIn. The loop below matches names with just
// six characters after the target's name, which tell nothing of their writer, so age and locks
// decide.
void StagedFile::removeLeftovers(const QString &target)
{
    const QFileInfo info(QFileInfo(target).absoluteFilePath());
    removeLeftoversIn(info.absolutePath());
    const QDateTime stale = QDateTime::currentDateTime().addSecs(-60);
    const QDir folder = info.absoluteDir();
    QStringList patterns{hiddenPattern(info) + QStringLiteral("??????")};
    for (const char *side : kSideFiles)
        patterns << patterns.first() + QLatin1String(side);
    // An engine's side file (a journal) goes with its file: removed once both are stale.
    for (const QFileInfo &left : folder.entryInfoList(patterns, QDir::Files | QDir::Hidden | QDir::System)) {
        // Strips the suffix to find the main file: ".a.abcdef-wal" belongs to ".a.abcdef".
        QString owner = left.absoluteFilePath();
        for (const char *side : kSideFiles)
            if (owner.endsWith(QLatin1String(side)))
                owner.chop(int(std::strlen(side)));
        const QFileInfo ownerInfo(owner);
        const bool ownerStale = !ownerInfo.exists() || ownerInfo.lastModified() < stale;
        // A side file stays while its main file is recent or locked, since an engine may still
        // need it.
        if (left.lastModified() < stale && ownerStale && !(ownerInfo.exists() && lockedByAnotherProcess(owner)))
            QFile::remove(left.absoluteFilePath());
    }
}

// Covers staged files and folders of every target in the folder, not just one.
void StagedFile::removeLeftoversIn(const QString &folder)
{
    static const QRegularExpression staged(
        QStringLiteral("^\\..+\\.(\\d+)@([A-Za-z0-9_-]+)\\.[A-Za-z0-9]{6}(-journal|-wal|-shm)?$"));
    const QString here = machineTag();
    const QDateTime stale = QDateTime::currentDateTime().addSecs(-3600);
    for (const QFileInfo &left :
         QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = staged.match(left.fileName());
        if (!match.hasMatch())
            continue;
        // A process number means something only on its own machine. Remains from another machine
        // are judged by age instead and go after an hour without change.
        const bool gone =
            match.captured(2) == here ? !processRuns(match.captured(1).toLongLong()) : left.lastModified() < stale;
        if (!gone)
            continue;
        // isDir follows links, so a link to a folder is removed as a link and the folder it points
        // to keeps its content.
        if (left.isDir() && !left.isSymLink())
            QDir(left.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(left.absoluteFilePath());
    }
}

// The caller owns the folder and must move or remove it; no object does so here. Its name has the
// same form as a staged file's, so removeLeftoversIn finds it after a crash.
QString StagedFile::makeStagedFolder(const QString &target)
{
    const QFileInfo info(QFileInfo(target).absoluteFilePath());
    QByteArray name =
        QFile::encodeName(info.absoluteDir().filePath(hiddenPattern(info) + ownerTag() + QStringLiteral("XXXXXX")));
    if (!::mkdtemp(name.data())) {
        const QString reason = info.absoluteDir().exists() ? reasonFor(errno) : QStringLiteral("文件夹不存在");
        throw DbError(DbError::Kind::ReadOnly,
                      QStringLiteral("不能在文件夹“%1”中写入:%2。").arg(info.absolutePath(), reason));
    }
    return QFile::decodeName(name);
}

QString StagedFile::reasonFor(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘已满");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入的权限");
    case EROFS:
        return QStringLiteral("磁盘或文件夹是只读的");
    case ENOENT:
        return QStringLiteral("文件夹不存在");
    default:
        return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}
