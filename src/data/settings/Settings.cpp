/*
 * Decides where the program keeps its settings, reads and writes them in the "UserDefault"
 * section, and finds the database from them. The settings live beside the program if that folder
 * is writable and no system folder, otherwise in the user's configuration folder. The program
 * path, that folder and the way notices are shown can each be replaced through SetSettingsHost; a
 * function left empty there falls back to the built-in behaviour. The folder is worked out anew on
 * every call, so a replacement or a change of rights takes effect at once.
 */
#include "settings/Settings.h"

#include "engines/Engines.h"
#include "settings/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

const char *const kDatabaseLocationKey = "DataBaseFilePath";

namespace {
const QString kSection = QStringLiteral("UserDefault");
const QString kDatabaseFileName = QStringLiteral("Data.mdb");

// Held in a function so that it is constructed at first use, even by code that runs during static
// initialisation.
SettingsHost &host()
{
    static SettingsHost current;
    return current;
}

QString executablePath()
{
    if (host().executablePath)
        return host().executablePath();
    return QCoreApplication::applicationFilePath();
}

// A replacement must end its path with "/" as the default does, because SettingsFilePath appends
// the file name directly.
QString userConfigFolder()
{
    if (host().userConfigFolder)
        return host().userConfigFolder();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/pellonar/");
}

void tell(const QString &notice)
{
    if (host().tell)
        host().tell(notice);
    else
        std::fprintf(stderr, "%s\n", notice.toLocal8Bit().constData());
}
}  // namespace

void SetSettingsHost(SettingsHost replacement)
{
    host() = std::move(replacement);
}

bool IsExistingFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool IsDatabaseLocation(const QString &location)
{
    return IsServerLocation(location) || IsExistingFile(location);
}

// Ends with "/" in every case, so callers can append a name; a program directly under "/" already
// has it.
QString ProgramFolder()
{
    QString folder = QFileInfo(executablePath()).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

namespace {
// Expects an absolute path. The slash added to each name keeps "/optional" from counting as
// "/opt", while "/opt/x" does. The root is compared by itself, as every absolute path starts with
// it.
bool isSystemFolder(const QString &folder)
{
    static const QStringList systemFolders = {
        QStringLiteral("/usr"),   QStringLiteral("/bin"),   QStringLiteral("/sbin"),   QStringLiteral("/lib"),
        QStringLiteral("/lib32"), QStringLiteral("/lib64"), QStringLiteral("/libx32"), QStringLiteral("/opt"),
        QStringLiteral("/etc"),   QStringLiteral("/snap")};
    if (folder == QLatin1String("/"))
        return true;
    for (const QString &system : systemFolders)
        if (folder == system || folder.startsWith(system + QLatin1Char('/')))
            return true;
    return false;
}

// The effective group is asked separately because getgroups need not list it.
bool isInGroup(uint group)
{
    if (getegid() == group)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // Cut to what the second call returned; if that call fails with -1, the list becomes empty and
    // the answer is no.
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
    // The first class that fits decides, as in the system's own check: with mode 0575 the owner
    // may not write, even when a member of the group that may.
    if (info.ownerId() == user)
        return bits & QFile::WriteOwner;
    if (isInGroup(info.groupId()))
        return bits & QFile::WriteGroup;
    return bits & QFile::WriteOther;
}

// Finds what the bits do not show, such as a file system mounted read-only. `folder` must end with
// "/", or the probe would be created beside the folder instead of in it.
bool fileCanBeCreatedIn(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral(".pellonar-write-test-XXXXXX"));
    return probe.open();  // removed again when `probe` goes
}
}  // namespace

// Creating the probe comes last, so no file is made in a system folder. The bits count as well as
// the probe: for the superuser the probe may succeed in a folder that has no write bit, and such a
// folder is refused.
bool IsWritableProgramFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return false;
    // Links are resolved first, so a link in a home folder that leads to "/opt/x" is still seen as
    // a system folder.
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
    return IsWritableProgramFolder(program) ? program : userConfigFolder();
}

QString SettingsFilePath()
{
    return SettingsFolder() + QStringLiteral("UserDefault.ini");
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
    // Noted before telling, so a host whose notice itself reads a setting does not set off the
    // same notice again.
    told.insert(path);
    if (status == IniFile::Status::TooLarge)
        tell(QStringLiteral("设置文件“%1”太大(%2 字节,设置文件最多 1 MiB),它可能已损坏。本程序不读取也不修改它,"
                            "本次运行使用默认设置。请让管理员检查这个文件。")
                 .arg(path)
                 .arg(QFileInfo(path).size()));
    else
        tell(QStringLiteral("无法完整读取设置文件“%1”。为免丢失其中的设置(如数据库的位置),本程序不会改写它,"
                            "本次运行使用默认设置。请让管理员检查这个文件的读取权限。")
                 .arg(path));
}
}  // namespace

// The default stands in for a missing key or an unreadable file; a key that is present with
// nothing behind its "=" returns an empty string.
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
    // The user's configuration folder may not exist yet.
    if (!QDir().mkpath(SettingsFolder()))
        return false;
    IniFile::Status status = IniFile::Status::Read;
    const bool written = IniFile::write(SettingsFilePath(), kSection, key, value, &status);
    tellSettingsFileProblem(status);
    return written;
}

// A database file beside the program wins over the stored location, which is then not even read. A
// stored file that no longer exists gives an empty result, but the setting stays in place, so it
// counts again once the file is back.
QString KnownDatabaseLocation()
{
    const QString beside = ProgramFolder() + kDatabaseFileName;
    if (IsExistingFile(beside))
        return beside;
    const QString stored = ReadIniValue(QString::fromUtf8(kDatabaseLocationKey));
    return IsDatabaseLocation(stored) ? stored : QString();
}
