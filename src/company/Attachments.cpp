#include "Attachments.h"

#include "DbError.h"
#include "Helpers.h"
#include "Platform.h"
#include "Recordset.h"
#include "Settings.h"
#include "SharedState.h"
#include "clsCurrentDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Attachments {

namespace {
const QString kByName = QStringLiteral("Select * From tblAttaachment Where tblBaseID = ? And FileName = ?");
const QString kByCompany = QStringLiteral("Select * from tblAttaachment Where tblBaseID = ?");

// Only the file-name part of a stored name ever reaches a path.
QString fileNamePart(QString name)
{
    name = name.trimmed();
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return cut >= 0 ? name.mid(cut + 1) : name;
}

QString storedPath(const QString &saveFileName)
{
    return AttachmentPath + fileNamePart(saveFileName);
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

// Creates the stored copy under the first free name; returns the name, or an empty text.
QString storeCopy(const QString &source, QString stamp, const QString &extension)
{
    if (!QFileInfo(source).isFile()) {
        ReportError(QStringLiteral("导入附件"), QStringLiteral("文件“%1”不存在。").arg(source));
        return QString();
    }
    if (!QDir(AttachmentPath).exists() && !QDir().mkpath(AttachmentPath)) {
        ReportError(QStringLiteral("导入附件"), QStringLiteral("无法建立附件文件夹“%1”。").arg(AttachmentPath));
        return QString();
    }
    for (int attempt = 0; attempt < 1000; ++attempt, stamp += QLatin1Char('1')) {
        const QString name = StoredName(stamp, extension);
        QFile target(AttachmentPath + name);
        if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (target.exists())
                continue;  // taken: try the name with one more "1"
            ReportError(QStringLiteral("导入附件"),
                        QStringLiteral("无法在附件文件夹“%1”中建立文件:%2").arg(AttachmentPath, target.errorString()));
            return QString();
        }
        const QString failure = copyIntoNewFile(source, target);
        target.close();
        if (!failure.isEmpty()) {
            QFile::remove(AttachmentPath + name);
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

QString TemporaryFolder()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME", QStringLiteral("user"));
    return QDir::tempPath() + QStringLiteral("/pellonar-") + fileNamePart(user) + QLatin1Char('/');
}

bool ImportAttachment(const QString &sourcePath, const QString &companyKey, const Clock &clock)
{
    if (AttachmentPath.isEmpty() && LocateDatabase().isEmpty())
        return false;
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    const QFileInfo source(sourcePath);
    QString name = source.fileName();
    const QString extension = source.suffix();
    const QString storedName = storeCopy(sourcePath, TimeStampText(now), extension);
    if (storedName.isEmpty())
        return false;
    auto giveUp = [&storedName] {
        QFile::remove(AttachmentPath + storedName);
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
                                 MsgQuestionYesNo) == AnswerYes) {
                const QString old = rows->Fields(QStringLiteral("SaveFileName")).toString();
                if (!fileNamePart(old).isEmpty())
                    QFile::remove(storedPath(old));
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
    QDir().mkpath(folder);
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
    const QString stored = storedPath(saveFileName);
    if (fileNamePart(saveFileName).isEmpty() || !QFileInfo(stored).isFile()) {
        AppMsgBox(QStringLiteral("您打开的文件不存在!"), MsgInformation);
        return;
    }
    const QString copy = folder + fileNamePart(shownName);
    if (QFileInfo::exists(copy) && !QFile::remove(copy)) {
        ReportError(QStringLiteral("打开附件"),
                    QStringLiteral("无法替换临时文件“%1”(它可能仍在其他程序中打开)。").arg(copy));
        return;
    }
    if (!QFile::copy(stored, copy)) {
        ReportError(QStringLiteral("打开附件"), QStringLiteral("无法把附件复制到“%1”。").arg(folder));
        return;
    }
    ShellOpen(copy);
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
            if (AppMsgBox(QStringLiteral("您确定要删除库里存储的  ") + name + QStringLiteral(" ?"), MsgQuestionYesNo) == AnswerNo)
                break;
            const QString saveFileName = rows->Fields(QStringLiteral("SaveFileName")).toString();
            if (!fileNamePart(saveFileName).isEmpty()) {
                const QString stored = storedPath(saveFileName);
                if (QFileInfo::exists(stored)) {
                    QFile::setPermissions(stored, QFile::permissions(stored) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
                    QFile::remove(stored);
                }
            }
            rows->Delete();
            rows->MoveNext();
        }
        rows->Close();
    } catch (const DbError &error) {
        ReportError(QStringLiteral("删除附件"), error);
    }
}

}  // namespace Attachments
