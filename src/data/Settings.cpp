/*
 * Finds the program folder, the settings file in it and the database. Paths start from the
 * executable that the installed SettingsHost names, so a host has to be set before the first call
 * that should use it. Reads and writes go through IniFile, and its status leads to a notice when
 * the file was left alone.
 */
#include "Settings.h"

#include "IniFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

#include <cstdio>

const char *const kDatabaseLocationKey = "DataBaseFilePath";

namespace {
const QString kSection = QStringLiteral("UserDefault");
const QString kDatabaseFileName = QStringLiteral("Data.mdb");

SettingsHost &host()
{
    // Made on first use, so it is ready whenever another static object asks for it.
    static SettingsHost current;
    return current;
}

QString executablePath()
{
    // Calling an empty std::function throws, hence the test.
    if (host().executablePath)
        return host().executablePath();
    return QCoreApplication::applicationFilePath();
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

QString ProgramFolder()
{
    // A program in the root folder gives "/", which already ends in the slash; "/opt/x" becomes
    // "/opt/x/".
    QString folder = QFileInfo(executablePath()).absolutePath();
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
    // Keyed by path: a replaced host that points elsewhere gets its own notice.
    static QSet<QString> told;
    if (status != IniFile::Status::TooLarge && status != IniFile::Status::Unreadable)
        return;
    const QString path = SettingsFilePath();
    if (told.contains(path))
        return;
    told.insert(path);
    if (status == IniFile::Status::TooLarge)
        tell(QStringLiteral("设置文件“%1”太大(%2 字节,设置文件最多 1 MiB),它可能已损坏。本程序不读取也不修改它,"
                            "本次运行使用默认设置。请让管理员检查这个文件。")
                 .arg(path).arg(QFileInfo(path).size()));
    else
        tell(QStringLiteral("无法完整读取设置文件“%1”。为免丢失其中的设置(如数据库的位置),本程序不会改写它,"
                            "本次运行使用默认设置。请让管理员检查这个文件的读取权限。")
                 .arg(path));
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

QString KnownDatabaseLocation()
{
    const QString beside = ProgramFolder() + kDatabaseFileName;
    if (IsExistingFile(beside))
        return beside;
    // With no entry the value is empty, which IsExistingFile() answers with false.
    const QString stored = ReadIniValue(QString::fromUtf8(kDatabaseLocationKey));
    return IsExistingFile(stored) ? stored : QString();
}
