/*
 * Carries the stored copies of attachments between a folder beside a database file and a server's
 * database, or from one server to another, by way of ServerAttachments. Each direction handles the
 * copies in use first and the set-aside ones second, and counts what it wrote. The functions that
 * write to a server neither begin nor commit a transaction, so undoing a failed run is up to the
 * caller; the one that writes files removes them itself.
 */
#include "upkeep/AttachmentTransfer.h"

#include "engines/DbError.h"
#include "engines/PgConnection.h"
#include "engines/PgEngine.h"
#include "engines/ServerAttachments.h"
#include "engines/SharedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace AttachmentTransfer {

namespace {

// The folder beside the stored copies that keeps those of deleted attachments.
const QString kDeletedFolder = QStringLiteral("已删除");

// The plain files of a folder (no links, nothing hidden), by name.
QStringList storedCopiesIn(const QString &folder)
{
    // A folder that does not exist gives an empty list, so a database without attachments
    // transfers nothing and raises no error.
    return QDir(folder).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
}

void storeFile(PgConnection &connection, const QString &path, const QString &name, bool setAside)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(DbError::Kind::Other, QStringLiteral("无法读取附件文件“%1”:%2").arg(path, file.errorString()));
    ServerAttachments::Store(connection, name, file, setAside);
}

// Writes one stored copy into a file that is new; the file is removed again when it fails.
void writeFile(PgConnection &connection, const QString &name, const QString &path, const QString &databaseFile)
{
    QFile file(path);
    // NewOnly makes the open itself fail when the file exists, so no existing file is overwritten;
    // the check below only chooses the message.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw DbError(DbError::Kind::Other,
                      QFileInfo::exists(path)
                          ? QStringLiteral("附件文件“%1”已经存在,不会覆盖它。").arg(path)
                          : QStringLiteral("无法建立附件文件“%1”:%2").arg(path, file.errorString()));
    try {
        ServerAttachments::WriteTo(connection, name, file);
        // Buffered bytes may fail to reach the file only here, so the flush comes before the copy
        // counts as written.
        if (!file.flush())
            throw DbError(DbError::Kind::DiskFull,
                          QStringLiteral("无法写入附件文件“%1”:%2").arg(path, file.errorString()));
    } catch (...) {
        // Reached only after this call created the file, so the removal does not take one that was
        // there before.
        file.close();
        QFile::remove(path);
        throw;
    }
    file.close();
    SharedFolder::ShareFile(path, databaseFile);
}

}  // namespace

QString FolderBeside(const QString &databaseFile)
{
    return QFileInfo(QFileInfo(databaseFile).absoluteFilePath()).absolutePath() + QStringLiteral("/Attachment/");
}

int IntoServer(PgConnection &connection, const QString &folder)
{
    int written = 0;
    for (const QString &name : storedCopiesIn(folder)) {
        storeFile(connection, folder + name, name, false);
        ++written;
    }
    const QString deleted = folder + kDeletedFolder + QLatin1Char('/');
    if (QFileInfo(folder + kDeletedFolder).isSymLink())
        return written;
    for (const QString &name : storedCopiesIn(deleted)) {
        // The copies in use were stored above, so a name found in both folders is already present;
        // its set-aside copy is skipped and not counted.
        if (ServerAttachments::StateOf(connection, name) != ServerAttachments::State::Missing)
            continue;
        storeFile(connection, deleted + name, name, true);
        ++written;
    }
    return written;
}

int IntoServer(DbEngine &server, const QString &folder)
{
    auto *engine = dynamic_cast<PgEngine *>(&server);
    if (!engine)
        throw DbError(DbError::Kind::Other, QStringLiteral("只有数据库服务器上的数据库把附件存在数据库中。"));
    return IntoServer(engine->connection(), folder);
}

int OutOfServer(PgConnection &connection, const QString &databaseFile)
{
    const QString folder = FolderBeside(databaseFile);
    QStringList made;
    try {
        for (const bool setAside : {false, true}) {
            const QStringList names = ServerAttachments::Names(connection, setAside);
            if (names.isEmpty())
                continue;
            const QString target = setAside ? folder + kDeletedFolder + QLatin1Char('/') : folder;
            if (!SharedFolder::MakeFolder(target, databaseFile))
                throw DbError(DbError::Kind::ReadOnly, QStringLiteral("无法建立附件文件夹“%1”。").arg(target));
            for (const QString &name : names) {
                // The name is appended to the target folder's path, so a slash or a dot name would
                // not lead to a file directly in that folder.
                if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
                    || name == QLatin1String(".."))
                    throw DbError(DbError::Kind::Other,
                                  QStringLiteral("附件的存储名“%1”不是文件名,没有复制。").arg(name));
                writeFile(connection, name, target + name, databaseFile);
                // Listed only once complete: writeFile removes its own partial file, and the catch
                // below removes the listed ones, not a file found there beforehand.
                made << target + name;
            }
        }
    } catch (...) {
        for (const QString &path : made)
            QFile::remove(path);
        throw;
    }
    return int(made.size());
}

int BetweenServers(PgConnection &from, PgConnection &to)
{
    int written = 0;
    for (const bool setAside : {false, true}) {
        for (const QString &name : ServerAttachments::Names(from, setAside)) {
            QTemporaryFile file;
            if (!file.open())
                throw DbError(DbError::Kind::ReadOnly, QStringLiteral("无法建立临时文件:%1").arg(file.errorString()));
            ServerAttachments::WriteTo(from, name, file);
            // Writing left the position at the end; without the rewind, reading would start there.
            file.seek(0);
            ServerAttachments::Store(to, name, file, setAside);
            ++written;
        }
    }
    return written;
}

}  // namespace AttachmentTransfer
