#include "Settings.h"

#include "Helpers.h"
#include "IniFile.h"
#include "Platform.h"
#include "SharedState.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <unistd.h>

#include <algorithm>
#include <vector>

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

namespace {
bool isSystemFolder(const QString &folder)
{
    static const QStringList systemFolders = {
        QStringLiteral("/usr"), QStringLiteral("/bin"),  QStringLiteral("/sbin"),  QStringLiteral("/lib"),
        QStringLiteral("/lib32"), QStringLiteral("/lib64"), QStringLiteral("/libx32"), QStringLiteral("/opt"),
        QStringLiteral("/etc"), QStringLiteral("/snap")};
    if (folder == QLatin1String("/"))
        return true;
    for (const QString &system : systemFolders)
        if (folder == system || folder.startsWith(system + QLatin1Char('/')))
            return true;
    return false;
}

bool isInGroup(uint group)
{
    if (getegid() == group)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    groups.resize(size_t(std::max(getgroups(count, groups.data()), 0)));
    return std::find(groups.begin(), groups.end(), gid_t(group)) != groups.end();
}

// Judged by the bits alone: the superuser may write anywhere, so for it any write bit counts.
bool permissionBitsAllowWriting(const QFileInfo &info)
{
    const QFile::Permissions bits = info.permissions();
    const uid_t user = geteuid();
    if (user == 0)
        return bits & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
    if (info.ownerId() == user)
        return bits & QFile::WriteOwner;
    if (isInGroup(info.groupId()))
        return bits & QFile::WriteGroup;
    return bits & QFile::WriteOther;
}

bool fileCanBeCreatedIn(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral(".pellonar-write-test-XXXXXX"));
    return probe.open();  // removed again when `probe` goes
}
}  // namespace

bool IsWritableProgramFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return false;
    const QString real = info.canonicalFilePath();
    if (isSystemFolder(real.isEmpty() ? info.absoluteFilePath() : real))
        return false;
    QString withSlash = folder;
    if (!withSlash.endsWith(QLatin1Char('/')))
        withSlash += QLatin1Char('/');
    return permissionBitsAllowWriting(info) && fileCanBeCreatedIn(withSlash);
}

QString SettingsFolder()
{
    const QString program = ProgramFolder();
    return IsWritableProgramFolder(program) ? program : platform().userConfigFolder();
}

QString SettingsFilePath()
{
    return SettingsFolder() + QStringLiteral("UserDefault.ini");
}

QString ReadIniValue(const QString &key, const QString &defaultValue)
{
    // Values are read whole, however long they are.
    return IniFile::read(SettingsFilePath(), kSection, key).value_or(defaultValue);
}

bool WriteIniValue(const QString &key, const QString &value)
{
    // The user's configuration folder may not exist yet.
    return QDir().mkpath(SettingsFolder()) && IniFile::write(SettingsFilePath(), kSection, key, value);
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
