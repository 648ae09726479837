#include "Attachments.h"

#include "engines/DbError.h"
#include "engines/PgEngine.h"
#include "engines/ServerAttachments.h"
#include "engines/SharedFolder.h"
#include "Helpers.h"
#include "Platform.h"
#include "records/Recordset.h"
#include "DatabaseLocation.h"
#include "settings/Settings.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"
#include "queries/CompanyQueries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Attachments {

namespace {
const QString kByName = CompanyQueries::attachmentNamed();
const QString kByCompany = CompanyQueries::attachmentsOf();

// The file-name part of a shown name, for the temporary copy: anything up to its last "/" or
// "\" is dropped.
QString fileNamePart(QString name)
{
    name = name.trimmed();
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return cut >= 0 ? name.mid(cut + 1) : name;
}

// The database file whose group and permissions the attachment folder and its files take.
QString databaseFile()
{
    return CurrentDb().DatabasePath();
}

// The connection of a database on a server, which keeps the stored copies itself; null for
// a database file, whose copies lie in the attachment folder.
PgConnection *server()
{
    auto *engine = dynamic_cast<PgEngine *>(&CurrentDb().Engine());
    return engine ? &engine->connection() : nullptr;
}

// Waits shown while a large file travels to or from the server (the windows keep painting).
class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool isSymbolicLink(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

QString linkRefusal(const QString &name)
{
    return QStringLiteral("附件“%1”在附件文件夹中是一个符号链接,不是附件文件。为安全起见,"
                          "本程序不打开、不复制也不删除它;请让管理员检查附件文件夹。")
        .arg(name);
}

// Copies a stored attachment into a new file, never following a symbolic link at either end.
// Returns the reason when it fails.
QString copyWithoutFollowingLinks(const QString &source, const QString &target)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return errno == ELOOP
            ? linkRefusal(QFileInfo(source).fileName())
            : QStringLiteral("无法读取附件“%1”:%2").arg(source, QString::fromLocal8Bit(strerror(errno)));
    QFile from;
    from.open(in, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    QFile to(target);
    if (!to.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("无法建立临时文件“%1”:%2").arg(target, to.errorString());
    QByteArray chunk;
    while (!(chunk = from.read(1 << 20)).isEmpty()) {
        if (to.write(chunk) != chunk.size())
            return QStringLiteral("无法写入临时文件“%1”:%2").arg(target, to.errorString());
    }
    if (from.error() != QFileDevice::NoError)
        return QStringLiteral("读取附件“%1”时出错:%2").arg(source, from.errorString());
    return QString();
}

// Writes a stored copy kept by the server into a new file, a part at a time. Returns the
// reason when it fails.
QString copyFromServer(PgConnection &connection, const QString &saveFileName, const QString &target)
{
    QFile to(target);
    if (!to.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("无法建立临时文件“%1”:%2").arg(target, to.errorString());
    try {
        WaitCursor wait;
        ServerAttachments::WriteTo(connection, saveFileName, to);
    } catch (const DbError &error) {
        return error.message();
    }
    if (!to.flush())
        return QStringLiteral("无法写入临时文件“%1”:%2").arg(target, to.errorString());
    return QString();
}

// Removes a stored copy named by a row; refuses a name that is no file of the folder and a
// symbolic link (told). True when nothing is left to remove.
bool removeStoredCopy(const QString &saveFileName, const QString &action)
{
    if (saveFileName.trimmed().isEmpty())
        return true;
    if (PgConnection *connection = server()) {
        try {
            ServerAttachments::Remove(*connection, saveFileName.trimmed());
            return true;
        } catch (const DbError &error) {
            ReportError(action, error);
            return false;
        }
    }
    QString refusal;
    const QString stored = StoredFilePath(saveFileName, &refusal);
    if (stored.isEmpty()) {
        ReportError(action, refusal);
        return false;
    }
    if (isSymbolicLink(stored)) {
        ReportError(action, linkRefusal(saveFileName.trimmed()));
        return false;
    }
    if (!QFileInfo::exists(stored))
        return true;
    QFile::setPermissions(stored, QFile::permissions(stored) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    return QFile::remove(stored);
}

// The folder inside the attachment folder where deleted attachments' copies are kept, so a
// restored attachment opens again. Empty (with the reason) when it cannot be made or is a link.
QString deletedFolder(QString *refusal)
{
    const QString folder = AttachmentPath + kDeletedFolder;
    if (isSymbolicLink(folder) || (QFileInfo::exists(folder) && !QFileInfo(folder).isDir())) {
        *refusal = QStringLiteral("“%1”不是一个文件夹(或是一个链接),删除的附件无法存放在那里。").arg(folder);
        return QString();
    }
    if (!SharedFolder::MakeFolder(folder, databaseFile())) {
        *refusal = QStringLiteral("无法建立文件夹“%1”。").arg(folder);
        return QString();
    }
    return folder + QLatin1Char('/');
}

// Moves a stored copy named by a row from `from` to `to` (both whole paths); true when nothing
// is left to move. A link is never moved (told).
bool moveStoredCopy(const QString &from, const QString &to, const QString &action)
{
    if (isSymbolicLink(from)) {
        ReportError(action, linkRefusal(QFileInfo(from).fileName()));
        return false;
    }
    if (!QFileInfo::exists(from))
        return true;
    if (QFileInfo::exists(to) || isSymbolicLink(to)) {
        ReportError(action, QStringLiteral("“%1”已经存在,附件的文件没有移动。").arg(to));
        return false;
    }
    if (!QFile::rename(from, to)) {
        ReportError(action, QStringLiteral("无法把“%1”移到“%2”。").arg(from, to));
        return false;
    }
    return true;
}

// Moves the stored copy of a deleted attachment into the deleted folder (told when it cannot).
bool setAsideStoredCopy(const QString &saveFileName, QString *setAside)
{
    if (saveFileName.trimmed().isEmpty())
        return true;
    if (PgConnection *connection = server()) {
        try {
            if (ServerAttachments::SetAside(*connection, saveFileName.trimmed(), true))
                *setAside = saveFileName.trimmed();
            return true;
        } catch (const DbError &error) {
            ReportError(QStringLiteral("删除附件"), error);
            return false;
        }
    }
    QString refusal;
    const QString stored = StoredFilePath(saveFileName, &refusal);
    const QString folder = stored.isEmpty() ? QString() : deletedFolder(&refusal);
    if (folder.isEmpty()) {
        ReportError(QStringLiteral("删除附件"), refusal);
        return false;
    }
    *setAside = folder + saveFileName.trimmed();
    return moveStoredCopy(stored, *setAside, QStringLiteral("删除附件"));
}

// Puts a copy set aside for a deletion that failed back in its place.
void putBack(const QString &setAside, const QString &saveFileName)
{
    if (setAside.isEmpty())
        return;
    if (PgConnection *connection = server()) {
        try {
            ServerAttachments::SetAside(*connection, setAside, false);
        } catch (const DbError &) {
            // the deletion's own failure is what the user is told
        }
        return;
    }
    QFile::rename(setAside, StoredFilePath(saveFileName));
}

// A folder of this user's alone: a real folder (no link), owned by the user, open to nobody
// else.
bool isPrivateFolder(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Copies into a file that is created here and now, so two workstations can never write the
// same stored copy. Returns the reason when it fails.
QString copyIntoNewFile(const QString &source, QFile &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取文件“%1”:%2").arg(source, in.errorString());
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (target.write(chunk) != chunk.size())
            return QStringLiteral("无法写入附件文件夹“%1”:%2").arg(AttachmentPath, target.errorString());
    }
    if (in.error() != QFileDevice::NoError)
        return QStringLiteral("读取文件“%1”时出错:%2").arg(source, in.errorString());
    if (!target.flush())
        return QStringLiteral("无法写入附件文件夹“%1”:%2").arg(AttachmentPath, target.errorString());
    return QString();
}

// Writes the stored copy into the server's database under the first free name; returns the
// name, or an empty text.
QString storeCopyOnServer(PgConnection &connection, const QString &source, const QString &stamp,
                          const QString &extension)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        ReportError(QStringLiteral("导入附件"), QStringLiteral("无法读取文件“%1”:%2").arg(source, in.errorString()));
        return QString();
    }
    try {
        WaitCursor wait;
        return ServerAttachments::StoreNew(connection, in, stamp, extension);
    } catch (const DbError &error) {
        ReportError(QStringLiteral("导入附件"), error);
        return QString();
    }
}

// Creates the stored copy under the first free name; returns the name, or an empty text.
QString storeCopy(const QString &source, QString stamp, const QString &extension)
{
    if (!QFileInfo(source).isFile()) {
        ReportError(QStringLiteral("导入附件"), QStringLiteral("文件“%1”不存在。").arg(source));
        return QString();
    }
    if (PgConnection *connection = server())
        return storeCopyOnServer(*connection, source, stamp, extension);
    if (!SharedFolder::MakeFolder(AttachmentPath, databaseFile())) {
        ReportError(QStringLiteral("导入附件"), QStringLiteral("无法建立附件文件夹“%1”。").arg(AttachmentPath));
        return QString();
    }
    for (int attempt = 0; attempt < 1000; ++attempt, stamp += QLatin1Char('1')) {
        const QString name = StoredName(stamp, extension);
        QString refusal;
        const QString path = StoredFilePath(name, &refusal);
        if (path.isEmpty()) {
            ReportError(QStringLiteral("导入附件"), refusal);
            return QString();
        }
        // Created new (never through a link or over an existing file).
        QFile target(path);
        if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (target.exists())
                continue;  // taken: try the name with one more "1"
            ReportError(QStringLiteral("导入附件"),
                        QStringLiteral("无法在附件文件夹“%1”中建立文件:%2").arg(AttachmentPath, target.errorString()));
            return QString();
        }
        const QString failure = copyIntoNewFile(source, target);
        target.close();
        SharedFolder::ShareFile(path, databaseFile());
        if (!failure.isEmpty()) {
            QFile::remove(path);
            ReportError(QStringLiteral("导入附件"), failure);
            return QString();
        }
        return name;
    }
    ReportError(QStringLiteral("导入附件"), QStringLiteral("附件文件夹中找不到空闲的文件名。"));
    return QString();
}

// Asks for another name until one without a folder separator is given; empty: given up.
QString askForNewName(const QString &proposed)
{
    for (;;) {
        const auto answer = platform().inputBox(QStringLiteral("请输入新名..."), BannerText(), proposed);
        if (!answer || answer->isEmpty())
            return QString();
        if (answer->contains(QLatin1Char('/')) || answer->contains(QLatin1Char('\\'))) {
            AppMsgBox(QStringLiteral("新名称中不能包含“/”或“\\”,请重新输入!"), MsgInformation);
            continue;
        }
        return *answer;
    }
}
}  // namespace

QString StoredName(const QString &stamp, const QString &extension)
{
    return extension.isEmpty() ? stamp : stamp + QLatin1Char('.') + extension;
}

QString StoredFilePath(const QString &saveFileName, QString *refusal)
{
    // Used as it is: a "\" is an ordinary character of a file name here, not a folder.
    const QString name = saveFileName.trimmed();
    if (isPlainFileName(name))
        return AttachmentPath + name;
    if (refusal)
        *refusal = QStringLiteral("附件的存储名“%1”不是附件文件夹中的文件名,已拒绝使用它。请让管理员检查这条附件记录。")
                       .arg(name);
    return QString();
}

QString TemporaryFolder()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME", QStringLiteral("user"));
    QString name = fileNamePart(user);
    if (!isPlainFileName(name))
        name = QStringLiteral("user");
    const QString preferred = QDir::tempPath() + QStringLiteral("/pellonar-") + name;
    // Created with no rights for anyone else; a folder of that name someone else made, or
    // one open to others, is never used.
    ::mkdir(QFile::encodeName(preferred).constData(), 0700);
    if (isPrivateFolder(preferred))
        return preferred + QLatin1Char('/');
    static QString fresh;
    if (!fresh.isEmpty() && isPrivateFolder(fresh))
        return fresh + QLatin1Char('/');
    QByteArray pattern = QFile::encodeName(preferred + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return QString();
    fresh = QFile::decodeName(pattern);
    return fresh + QLatin1Char('/');
}

bool ImportAttachment(const QString &sourcePath, const QString &companyKey, const Clock &clock)
{
    if (!server() && AttachmentPath.isEmpty() && LocateDatabase().isEmpty())
        return false;
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    const QFileInfo source(sourcePath);
    QString name = source.fileName();
    const QString extension = source.suffix();
    const QString storedName = storeCopy(sourcePath, TimeStampText(now), extension);
    if (storedName.isEmpty())
        return false;
    auto giveUp = [&storedName] {
        if (PgConnection *connection = server()) {
            try {
                ServerAttachments::Remove(*connection, storedName);
            } catch (const DbError &) {
                // the copy stays behind, named by no row; the user was told why the import failed
            }
        } else {
            QFile::remove(StoredFilePath(storedName));
        }
        return false;
    };

    try {
        for (;;) {
            RecordsetPtr rows = CurrentDb().OpenRecordset(kByName, {companyKey, name});
            if (rows->RecordCount() == 0) {
                rows->AddNew();
                rows->Collect(QStringLiteral("tblBaseID"), companyKey);
                rows->Collect(QStringLiteral("FileName"), name);
            } else if (AppMsgBox(QStringLiteral("库里已经有同名文件 ") + name + QStringLiteral(" 是否覆盖原文件 ?"),
                                 MsgQuestionYesNo)
                       == AnswerYes) {
                // The old copy goes; a name that is no file of the folder, or a link, stays (told).
                removeStoredCopy(rows->Fields(QStringLiteral("SaveFileName")).toString(),
                                 QStringLiteral("删除被替换的附件"));
            } else {
                QString proposed = name;
                if (!extension.isEmpty())
                    proposed.remove(QLatin1Char('.') + extension, Qt::CaseSensitive);
                const QString answer = askForNewName(proposed);
                if (answer.isEmpty())
                    return giveUp();
                name = extension.isEmpty() ? answer : answer + QLatin1Char('.') + extension;
                continue;
            }
            rows->Collect(QStringLiteral("SaveFileName"), storedName);
            rows->Update();
            rows->Close();
            return true;
        }
    } catch (const DbError &error) {
        ReportError(QStringLiteral("导入附件"), error);
        return giveUp();
    }
}

QStringList AttachmentNames(qint64 companyId)
{
    QStringList names;
    try {
        RecordsetPtr rows = CurrentDb().OpenRecordset(kByCompany, {QString::number(companyId)});
        const int column = rows->FieldIndex(QStringLiteral("FileName"));
        for (int row = 0; row < rows->RecordCount(); ++row)
            names << rows->ValueAt(row, column).toString();
        rows->Close();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("读取附件列表"), error);
    }
    return names;
}

void OpenAttachment(qint64 companyId, const QString &fileName)
{
    const QString folder = TemporaryFolder();
    if (folder.isEmpty()) {
        ReportError(QStringLiteral("打开附件"),
                    QStringLiteral("无法在“%1”中建立只属于您的临时文件夹。").arg(QDir::tempPath()));
        return;
    }
    QString saveFileName, shownName;
    try {
        RecordsetPtr rows = CurrentDb().OpenRecordset(kByName, {QString::number(companyId), fileName});
        if (rows->RecordCount() == 0)
            return;
        saveFileName = rows->Fields(QStringLiteral("SaveFileName")).toString();
        shownName = rows->Fields(QStringLiteral("FileName")).toString();
        rows->Close();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("打开附件"), error);
        return;
    }
    if (saveFileName.trimmed().isEmpty()) {
        AppMsgBox(QStringLiteral("您打开的文件不存在!"), MsgInformation);
        return;
    }
    QString refusal;
    const QString stored = StoredFilePath(saveFileName, &refusal);
    if (stored.isEmpty()) {
        ReportError(QStringLiteral("打开附件"), refusal);
        return;
    }
    PgConnection *connection = server();
    if (!connection && isSymbolicLink(stored)) {
        ReportError(QStringLiteral("打开附件"), linkRefusal(saveFileName.trimmed()));
        return;
    }
    try {
        const bool present = connection
            ? ServerAttachments::StateOf(*connection, saveFileName.trimmed()) == ServerAttachments::State::Present
            : QFileInfo(stored).isFile();
        if (!present) {
            AppMsgBox(QStringLiteral("您打开的文件不存在!"), MsgInformation);
            return;
        }
    } catch (const DbError &error) {
        ReportError(QStringLiteral("打开附件"), error);
        return;
    }
    QString copyName = fileNamePart(shownName);
    if (!isPlainFileName(copyName))
        copyName = saveFileName.trimmed();
    const QString copy = folder + copyName;
    if ((QFileInfo::exists(copy) || isSymbolicLink(copy)) && !QFile::remove(copy)) {
        ReportError(QStringLiteral("打开附件"),
                    QStringLiteral("无法替换临时文件“%1”(它可能仍在其他程序中打开)。").arg(copy));
        return;
    }
    const QString failure = connection ? copyFromServer(*connection, saveFileName.trimmed(), copy)
                                       : copyWithoutFollowingLinks(stored, copy);
    if (!failure.isEmpty()) {
        QFile::remove(copy);
        ReportError(QStringLiteral("打开附件"), failure);
        return;
    }
    // The copy stays for the user to open another way.
    if (!ShellOpen(copy))
        ReportError(QStringLiteral("打开附件"), QStringLiteral("没有可以打开此类文件的程序: ") + copyName);
}

void DeleteAttachment(qint64 companyId, const QString &fileName)
{
    try {
        RecordsetPtr rows = CurrentDb().OpenRecordset(kByCompany, {QString::number(companyId)});
        rows->MoveFirst();
        while (!rows->Eof()) {
            // The list shows each name exactly as stored, blanks included, so it is compared so.
            const QString storedName = rows->Fields(QStringLiteral("FileName")).toString();
            if (fileName.isEmpty() || storedName != fileName) {
                rows->MoveNext();
                continue;
            }
            const QString name = storedName.trimmed();
            if (AppMsgBox(QStringLiteral("您确定要删除库里存储的  ") + name + QStringLiteral(" ?"), MsgQuestionYesNo)
                == AnswerNo)
                break;
            // The stored copy is set aside in the deleted folder, so that restoring the row
            // brings the document back; a stored name that is no file of the folder, or a
            // link, keeps its row (told).
            const QString saveFileName = rows->Fields(QStringLiteral("SaveFileName")).toString();
            QString setAside;
            if (!setAsideStoredCopy(saveFileName, &setAside))
                break;
            try {
                rows->Delete();
            } catch (const DbError &) {
                putBack(setAside, saveFileName);
                throw;
            }
            rows->MoveNext();
        }
        rows->Close();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("删除附件"), error);
    }
}

namespace {
// The same for a copy the server keeps: brought back from where it was set aside.
QString restoreStoredCopyOnServer(PgConnection &connection, const QString &saveFileName)
{
    try {
        switch (ServerAttachments::StateOf(connection, saveFileName)) {
        case ServerAttachments::State::Present:
            return QString();
        case ServerAttachments::State::SetAside:
            ServerAttachments::SetAside(connection, saveFileName, false);
            return QString();
        case ServerAttachments::State::Missing:
            break;
        }
        return QStringLiteral("附件的文件“%1”已不在数据库中,只恢复了它的记录。").arg(saveFileName);
    } catch (const DbError &error) {
        return error.message();
    }
}
}  // namespace

QString RestoreStoredCopy(const QString &saveFileName)
{
    if (saveFileName.trimmed().isEmpty())
        return QString();
    QString refusal;
    const QString stored = StoredFilePath(saveFileName, &refusal);
    if (stored.isEmpty())
        return refusal;
    if (PgConnection *connection = server())
        return restoreStoredCopyOnServer(*connection, saveFileName.trimmed());
    const QString setAside = AttachmentPath + kDeletedFolder + QLatin1Char('/') + saveFileName.trimmed();
    if (isSymbolicLink(setAside) || isSymbolicLink(AttachmentPath + kDeletedFolder))
        return linkRefusal(saveFileName.trimmed());
    if (!QFileInfo::exists(setAside))
        return QFileInfo::exists(stored) ? QString()
                                         : QStringLiteral("附件的文件“%1”已不在“%2”中,只恢复了它的记录。")
                                               .arg(saveFileName.trimmed(), kDeletedFolder);
    if (QFileInfo::exists(stored))
        return QStringLiteral("“%1”已经存在,附件的文件没有移回。").arg(stored);
    if (!QFile::rename(setAside, stored))
        return QStringLiteral("无法把“%1”移回“%2”。").arg(setAside, stored);
    return QString();
}

}  // namespace Attachments
