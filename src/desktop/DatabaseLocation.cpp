#include "DatabaseLocation.h"

#include "DatabaseFollower.h"

#include <QCoreApplication>

#include "engines/Engines.h"
#include "records/History.h"

#include "Helpers.h"
#include "Platform.h"
#include "settings/Settings.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"

#include <QDir>

const char *const kDefaultDatabaseCandidate = "//Server/ShareFile/Data.mdb";

namespace {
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
        if (IsDatabaseLocation(candidate))
            return candidate;
    }
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}
}  // namespace

QString LocateDatabase()
{
    QString path = KnownDatabaseLocation();
    if (path.isEmpty()) {
        path = askForDatabase();
        if (path.isEmpty())
            return QString();
        WriteIniValue(QString::fromUtf8(kDatabaseLocationKey), path);
    }

    // Attachments stay files: beside the database file, or, for a database on a server,
    // in the folder the settings file names (else the program's own folder).
    if (IsServerLocation(path))
        AttachmentPath = ReadIniValue(QStringLiteral("AttachmentFolder"), ProgramFolder() + QStringLiteral("Attachment/"));
    else
        AttachmentPath = folderOf(path) + QStringLiteral("Attachment/");
    if (!AttachmentPath.endsWith(QLatin1Char('/')))
        AttachmentPath += QLatin1Char('/');
    // A folder that cannot be created (a read-only share) is not an error here; importing an
    // attachment reports it when it cannot copy.
    QDir().mkdir(AttachmentPath);
    return path;
}

void ConnectDataLayerToDesktop()
{
    SetSettingsHost({[] { return platform().executablePath(); },
                     [] { return platform().userConfigFolder(); },
                     [](const QString &notice) { AppMsgBox(notice, MsgInformation); }});
    SetDatabaseLocator(LocateDatabase);
    History::SetUserSource([] { return CurrentUserName; });
    if (QCoreApplication::instance())
        DatabaseFollower::instance().start();
}
