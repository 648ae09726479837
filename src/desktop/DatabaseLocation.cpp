#include "DatabaseLocation.h"

#include "DatabaseFollower.h"

#include <QCoreApplication>

#include "engines/Engines.h"
#include "engines/SharedFolder.h"
#include "records/History.h"

#include "Helpers.h"
#include "Platform.h"
#include "settings/Settings.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"

#include <QDir>
#include <QFileInfo>

const char *const kDefaultDatabaseCandidate = "//Server/ShareFile/Data.mdb";

namespace {
// Asks until an existing file or a server's address is named; an empty answer ends the program.
QString askForDatabase()
{
    QString candidate;
    for (;;) {
        if (candidate.isEmpty())
            candidate = QString::fromUtf8(kDefaultDatabaseCandidate);
        const auto answer = platform().inputBox(QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!"),
                                                BannerText(), candidate);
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

    // On a server the attachments are kept in its database: there is no folder.
    if (IsServerLocation(path)) {
        AttachmentPath.clear();
        return path;
    }
    AttachmentPath = folderOf(path) + QStringLiteral("Attachment/");
    // A folder that cannot be created (a read-only share) is not an error here; importing an
    // attachment reports it when it cannot copy. It takes the database file's group and
    // permissions, so every account that may write the database may add attachments.
    if (!QFileInfo(AttachmentPath).isDir())
        QDir().mkdir(AttachmentPath);
    SharedFolder::ShareFolder(AttachmentPath, path);
    return path;
}

void ConnectDataLayerToDesktop()
{
    SetSettingsHost({[] { return platform().executablePath(); }, [] { return platform().userConfigFolder(); },
                     [](const QString &notice) { AppMsgBox(notice, MsgInformation); }});
    SetDatabaseLocator(LocateDatabase);
    History::SetUserSource([] { return CurrentUserName; });
    if (QCoreApplication::instance())
        DatabaseFollower::instance().start();
}
