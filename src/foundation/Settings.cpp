#include "Settings.h"

#include "Helpers.h"
#include "IniFile.h"
#include "Platform.h"
#include "SharedState.h"

#include <QDir>
#include <QFileInfo>

const char *const kDefaultDatabaseCandidate = "//Server/ShareFile/Data.mdb";

namespace {
const QString kSection = QStringLiteral("UserDefault");
const QString kDatabaseKey = QStringLiteral("DataBaseFilePath");
const QString kDatabaseFileName = QStringLiteral("Data.mdb");

bool isExistingFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// Asks until an existing file is named; an empty answer ends the program.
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
        if (isExistingFile(candidate))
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

QString ReadIniValue(const QString &key, const QString &defaultValue)
{
    // Values are read whole, however long they are.
    return IniFile::read(SettingsFilePath(), kSection, key).value_or(defaultValue);
}

bool WriteIniValue(const QString &key, const QString &value)
{
    return IniFile::write(SettingsFilePath(), kSection, key, value);
}

QString LocateDatabase()
{
    QString path = ProgramFolder() + kDatabaseFileName;
    if (!isExistingFile(path)) {
        path = ReadIniValue(kDatabaseKey);
        if (!isExistingFile(path)) {
            path = askForDatabase();
            if (path.isEmpty())
                return QString();
            WriteIniValue(kDatabaseKey, path);
        }
    }

    AttachmentPath = folderOf(path) + QStringLiteral("Attachment/");
    // A folder that cannot be created (a read-only share) is not an error here; importing an
    // attachment reports it when it cannot copy.
    QDir().mkdir(AttachmentPath);
    return path;
}
