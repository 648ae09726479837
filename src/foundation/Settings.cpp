#include "Settings.h"

#include "Engines.h"
#include "Helpers.h"
#include "IniFile.h"
#include "Platform.h"
#include "SharedState.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

const char *const kDefaultDatabaseCandidate = "//Server/ShareFile/Data.mdb";

namespace {
const QString kSection = QStringLiteral("UserDefault");
const QString kDatabaseKey = QStringLiteral("DataBaseFilePath");
const QString kDatabaseFileName = QStringLiteral("Data.mdb");
const QString kAttachmentKey = QStringLiteral("AttachmentFolder");

bool isExistingFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// A database file that exists, or a database server's address (checked when connecting).
bool isDatabaseLocation(const QString &location)
{
    return IsServerLocation(location) || isExistingFile(location);
}

// Asks until an existing file or a server's address is named; an empty answer ends the program.
QString askForDatabase()
{
    QString candidate;
    for (;;) {
        if (candidate.isEmpty())
            candidate = QString::fromUtf8(kDefaultDatabaseCandidate);
        const auto answer = platform().inputBox(
            QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!"), BannerText(), candidate);
        candidate = answer ? answer->trimmed() : QString();
        if (candidate.isEmpty()) {
            platform().endProgramNow(0);
            return QString();
        }
        if (isDatabaseLocation(candidate))
            return candidate;
    }
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}
}  // namespace

QString ProgramFolder()
{
    QString folder = QFileInfo(platform().executablePath()).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString SettingsFilePath()
{
    return ProgramFolder() + QStringLiteral("UserDefault.ini");
}

namespace {
// Tells once per run that the settings file is left alone, and why.
void tellSettingsFileProblem(IniFile::Status status)
{
    static QSet<QString> told;
    if (status != IniFile::Status::TooLarge && status != IniFile::Status::Unreadable)
        return;
    const QString path = SettingsFilePath();
    if (told.contains(path))
        return;
    told.insert(path);
    if (status == IniFile::Status::TooLarge)
        AppMsgBox(QStringLiteral("设置文件“%1”太大(%2 字节,设置文件最多 1 MiB),它可能已损坏。本程序不读取也不修改它,"
                                 "本次运行使用默认设置。请让管理员检查这个文件。")
                      .arg(path).arg(QFileInfo(path).size()),
                  MsgInformation);
    else
        AppMsgBox(QStringLiteral("无法完整读取设置文件“%1”。为免丢失其中的设置(如数据库的位置),本程序不会改写它,"
                                 "本次运行使用默认设置。请让管理员检查这个文件的读取权限。")
                      .arg(path),
                  MsgInformation);
}
}  // namespace

QString ReadIniValue(const QString &key, const QString &defaultValue)
{
    // Values are read whole, however long they are.
    IniFile::Status status = IniFile::Status::Read;
    const auto value = IniFile::read(SettingsFilePath(), kSection, key, &status);
    tellSettingsFileProblem(status);
    return value.value_or(defaultValue);
}

bool WriteIniValue(const QString &key, const QString &value)
{
    IniFile::Status status = IniFile::Status::Read;
    const bool written = IniFile::write(SettingsFilePath(), kSection, key, value, &status);
    tellSettingsFileProblem(status);
    return written;
}

QString LocateDatabase()
{
    QString path = ProgramFolder() + kDatabaseFileName;
    if (!isExistingFile(path)) {
        path = ReadIniValue(kDatabaseKey);
        if (!isDatabaseLocation(path)) {
            path = askForDatabase();
            if (path.isEmpty())
                return QString();
            WriteIniValue(kDatabaseKey, path);
        }
    }

    // Attachments stay files: beside the database file, or, for a database on a server,
    // in the folder the settings file names (else the program's own folder).
    if (IsServerLocation(path))
        AttachmentPath = ReadIniValue(kAttachmentKey, ProgramFolder() + QStringLiteral("Attachment/"));
    else
        AttachmentPath = folderOf(path) + QStringLiteral("Attachment/");
    if (!AttachmentPath.endsWith(QLatin1Char('/')))
        AttachmentPath += QLatin1Char('/');
    // A folder that cannot be created (a read-only share) is not an error here; importing an
    // attachment reports it when it cannot copy.
    QDir().mkdir(AttachmentPath);
    return path;
}
