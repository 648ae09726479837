/*
 * Writes and restores a backup folder that holds a database copy and the documents it names. Write
 * copies the database first, reads the document names from that copy, links or copies each
 * document, and gives the staged folder its final name last. Restore prepares the documents beside
 * the live folder, restores the database, and only then swaps the folders, so a failure up to the
 * database step leaves the live documents as they were.
 */
#include "upkeep/BackupSet.h"

#include "engines/DbError.h"
#include "engines/SharedFolder.h"
#include "engines/RowStore.h"
#include "engines/SqlWriter.h"
#include "engines/SqliteEngine.h"
#include "schema/Schema.h"
#include "upkeep/StagedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BackupSet {

namespace {

// Gives the permission bits without the file type; a path that cannot be examined counts as 0600,
// the owner alone. copyDocument keeps only the bits that both modes have: a 0664 document under a
// 0640 limit becomes 0640.
mode_t modeOf(const QString &path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : mode_t(0600);
}

// The names come from a table and are joined to folder paths, so one that is empty, a dot name, or
// holds a slash or a null character is dropped; it is not reported as missing either.
bool plainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The stored names of the attachments a database copy holds.
QStringList documentNames(const QString &databaseCopy)
{
    SqliteEngine engine;
    engine.open(databaseCopy);
    RowStore rows;
    engine.query(engine.sql().selectAll(Schema::kAttachments, {QStringLiteral("SaveFileName")}), {}, rows);
    QStringList names;
    QSet<QString> seen;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QString name = rows.value(r, 0).toString().trimmed();
        // Two rows may name the same file; a second copy into the set would fail because the first
        // is already there.
        if (plainFileName(name) && !seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    return names;
}

// Opening read-only works for folders as well, where the sync puts new names on the disk. It is a
// best effort: a failure is not reported.
void syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Compares size and time of change, not content. It relies on copyDocument carrying the time over;
// otherwise a copied document would not match at the next backup and would be copied again.
bool sameDocument(const QFileInfo &a, const QFileInfo &b)
{
    return a.exists() && b.exists() && !b.isSymLink() && a.size() == b.size() && a.lastModified() == b.lastModified();
}

// Copies a document with its time of change, no more open than `limit` allows.
void copyDocument(const QString &from, const QString &to, mode_t limit)
{
    QFile source(from);
    if (!source.copy(to))
        throw DbError(DbError::Kind::DiskFull, QStringLiteral("不能复制附件“%1”:%2。").arg(from, source.errorString()));
    QFile copy(to);
    if (copy.open(QIODevice::ReadWrite)) {
        copy.setFileTime(QFileInfo(from).lastModified(), QFileDevice::FileModificationTime);
        ::fsync(copy.handle());
        copy.close();
    }
    ::chmod(QFile::encodeName(to).constData(), modeOf(from) & limit);
    if (QFileInfo(to).size() != QFileInfo(from).size())
        throw DbError(DbError::Kind::DiskFull, QStringLiteral("附件“%1”没有完整复制。").arg(from));
}

// The newest set in `parent` other than the one being made: the documents it shares.
QString newestSetIn(const QString &parent)
{
    QStringList sets;
    for (const QFileInfo &entry : QDir(parent).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (IsSet(entry.absoluteFilePath()))
            sets << entry.absoluteFilePath();
    // Newest means last by name, which holds when the names differ only in their time stamp, such
    // as Data-20240305-080000 before Data-20240306-080000.
    return sets.isEmpty() ? QString() : sets.last();
}

QString firstDatabaseFileIn(const QString &folder)
{
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

// Renames without replacing, or throws naming what.
void renameOrThrow(const QString &from, const QString &to)
{
    if (!RenameWithoutReplacing(from, to)) {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        if (error == EEXIST)
            throw DbError(DbError::Kind::Other, QStringLiteral("“%1”已经存在,备份不会覆盖它。").arg(to));
        throw DbError(DbError::Kind::ReadOnly,
                      QStringLiteral("不能把“%1”命名为“%2”:%3。").arg(from, to, StagedFile::reasonFor(error)));
    }
}

// A folder written under a hidden name, removed unless it got its name.
class StagedFolder
{
public:
    // The destructor deletes the folder at this path, so placed() must be called once the folder
    // has its final name.
    explicit StagedFolder(const QString &target) : m_path(StagedFile::makeStagedFolder(target)) { }
    ~StagedFolder()
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    const QString &path() const { return m_path; }
    void placed() { m_path.clear(); }

private:
    QString m_path;
};

}  // namespace

QString AttachmentFolderOf(const QString &database)
{
    return QFileInfo(QFileInfo(database).absoluteFilePath()).absoluteDir().filePath(kAttachmentFolder);
}

bool IsSet(const QString &path)
{
    const QFileInfo info(QFileInfo(path).absoluteFilePath());
    // A file stands for the folder it lies in, so a set and its database file give the same
    // answer.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QFileInfo(QDir(folder).filePath(kAttachmentFolder)).isDir() && !firstDatabaseFileIn(folder).isEmpty()
        && !QFileInfo(QDir(folder).filePath(kAttachmentFolder)).isSymLink();
}

bool RestoresDocuments(const QString &backup, const QString &database)
{
    const QFileInfo given(QFileInfo(backup).absoluteFilePath());
    const QString setFolder = given.isDir() ? given.absoluteFilePath() : given.absolutePath();
    // With the database /d/Data.mdb, a backup /d/old.mdb lies in the same folder, whose Attachment
    // is the live one, so only the database is restored.
    return IsSet(backup) && setFolder != QFileInfo(QFileInfo(database).absoluteFilePath()).absolutePath();
}

QString DatabaseOf(const QString &backup)
{
    const QFileInfo info(QFileInfo(backup).absoluteFilePath());
    return info.isDir() ? firstDatabaseFileIn(info.absoluteFilePath()) : info.absoluteFilePath();
}

Made Write(const QString &database, const QString &set, const BackupProgress &progress)
{
    const QString target = QFileInfo(set).absoluteFilePath();
    const QString parent = QFileInfo(target).absolutePath();
    // exists() follows links and reports a dangling one as absent, hence the second test.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        throw DbError(DbError::Kind::Other, QStringLiteral("“%1”已经存在,备份不会覆盖它。").arg(target));
    StagedFile::removeLeftoversIn(parent);
    const mode_t limit = modeOf(database);
    const QString previous = newestSetIn(parent);

    StagedFolder staged(target);
    Made made;
    made.set = target;
    const QString copy = QDir(staged.path()).filePath(QFileInfo(database).fileName());
    made.summary = BackupDatabase(database, copy, BackupTarget::NewFile, progress);
    const QString documents = QDir(staged.path()).filePath(kAttachmentFolder);
    if (!QDir().mkdir(documents))
        throw DbError(DbError::Kind::ReadOnly, QStringLiteral("不能建立文件夹“%1”。").arg(documents));
    const QDir source(AttachmentFolderOf(database));
    const QDir shared(QDir(previous).filePath(kAttachmentFolder));
    for (const QString &name : documentNames(copy)) {
        const QFileInfo original(source.filePath(name));
        if (!original.isFile() || original.isSymLink()) {
            made.missing << name;
            continue;
        }
        const QString into = QDir(documents).filePath(name);
        const QFileInfo before(shared.filePath(name));
        // Without a previous set, `shared` would be a path relative to the working directory, so
        // that is tested first. Where the link cannot be made, as on a file system without hard
        // links, the document is copied instead.
        if (!previous.isEmpty() && sameDocument(original, before)
            && ::link(QFile::encodeName(before.absoluteFilePath()).constData(), QFile::encodeName(into).constData())
                == 0) {
            ++made.shared;
        } else {
            copyDocument(original.absoluteFilePath(), into, limit);
            SharedFolder::ShareFile(into, database);
        }
        // Counts linked and copied documents alike: with 10 documents of which 8 are shared, 2
        // were copied. Missing ones are in neither number.
        ++made.documents;
    }
    syncFile(documents);
    SharedFolder::ShareFolder(documents, database);
    SharedFolder::ShareFolder(staged.path(), database);
    renameOrThrow(staged.path(), target);
    staged.placed();
    // The new name is an entry in the parent folder, so that folder is synced after the rename.
    syncFile(parent);
    return made;
}

Restored Restore(const QString &backup, const QString &database, const QDateTime &now, int lockWaitMs,
                 const QString &restoredBy)
{
    Restored restored;
    const QFileInfo given(QFileInfo(backup).absoluteFilePath());
    const QString setFolder = given.isDir() ? given.absoluteFilePath() : given.absolutePath();
    if (!RestoresDocuments(backup, database)) {
        restored.keptDatabase = RestoreDatabase(backup, database, now, lockWaitMs, restoredBy);
        return restored;
    }
    const QString copy = DatabaseOf(backup);
    const QString live = AttachmentFolderOf(database);
    StagedFile::removeLeftoversIn(QFileInfo(live).absolutePath());

    // The documents of the set, copied beside the live ones before anything changes.
    StagedFolder staged(live);
    const QDir documents(QDir(setFolder).filePath(kAttachmentFolder));
    // Hidden files are listed too, since a stored name may begin with a dot.
    for (const QFileInfo &document : documents.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (document.isSymLink())
            continue;
        const QString into = QDir(staged.path()).filePath(document.fileName());
        // A limit of 0777 takes nothing away, so the copy starts with the permission bits it had
        // in the set.
        copyDocument(document.absoluteFilePath(), into, 0777);
        SharedFolder::ShareFile(into, database);
    }
    // The set-aside copies of deleted attachments stay with the database they belong to.
    const QString setAside = QDir(live).filePath(QStringLiteral("已删除"));
    // Only an empty folder is made here, which holds the place until the real one is moved over
    // after the swap.
    if (QFileInfo(setAside).isDir() && !QFileInfo(setAside).isSymLink())
        QDir().mkpath(QDir(staged.path()).filePath(QStringLiteral("已删除")));
    syncFile(staged.path());
    SharedFolder::ShareFolder(staged.path(), database);

    restored.keptDatabase = RestoreDatabase(copy, database, now, lockWaitMs, restoredBy);

    const QString keptName =
        QStringLiteral("%1.恢复前-%2").arg(kAttachmentFolder, now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString kept = QFileInfo(live).absoluteDir().filePath(keptName);
    if (QFileInfo(live).isDir() && !QFileInfo(live).isSymLink()) {
        // The live folder and the set's copy change places in one step; the old one is kept.
        if (::renameat2(AT_FDCWD, QFile::encodeName(staged.path()).constData(), AT_FDCWD,
                        QFile::encodeName(live).constData(), RENAME_EXCHANGE)
            != 0) {
            // Reached when the exchange is refused, for instance by a file system that lacks it.
            // Two renames do the work instead, and between them there is no live folder.
            renameOrThrow(live, kept);
            renameOrThrow(staged.path(), live);
        } else {
            // After the exchange the staged path holds the former live folder, which gets its kept
            // name here.
            renameOrThrow(staged.path(), kept);
        }
        // Set-aside copies of deleted attachments go back with the folder they were in.
        const QString keptSetAside = QDir(kept).filePath(QStringLiteral("已删除"));
        if (QFileInfo(keptSetAside).isDir()) {
            // The empty placeholder has to go first, because the rename below refuses a target
            // that exists.
            QDir(QDir(live).filePath(QStringLiteral("已删除"))).removeRecursively();
            renameOrThrow(keptSetAside, QDir(live).filePath(QStringLiteral("已删除")));
        }
        restored.keptDocuments = kept;
    } else {
        renameOrThrow(staged.path(), live);
    }
    staged.placed();
    return restored;
}

}  // namespace BackupSet
