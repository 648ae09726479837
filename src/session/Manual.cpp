/*
 * Finds the manual's folder, picks the page for a window and hands it to the desktop. Open asks
 * PageFor, which asks Folder; an empty string passed up that chain means no manual was found.
 */
#include "Manual.h"

#include "Helpers.h"
#include "Platform.h"

#include <QDir>
#include <QFileInfo>

namespace Manual {

QString Folder()
{
    const QDir program = QFileInfo(platform().executablePath()).absoluteDir();
    // The folder beside the program wins when both exist. For a program in /usr/bin the second
    // candidate cleans to /usr/share/pellonar/manual.
    for (const QString &candidate :
         {program.filePath(QStringLiteral("manual")), program.filePath(QStringLiteral("../share/pellonar/manual"))}) {
        if (QFileInfo(candidate + QStringLiteral("/index.html")).isFile())
            return QDir::cleanPath(candidate);
    }
    return QString();
}

QString PageFor(const QString &windowName)
{
    const QString folder = Folder();
    if (folder.isEmpty())
        return QString();
    const QString page = folder + QLatin1Char('/') + windowName + QStringLiteral(".html");
    // An empty name goes to the contents like a window without a page.
    if (!windowName.isEmpty() && QFileInfo(page).isFile())
        return page;
    return folder + QStringLiteral("/index.html");
}

void Open(const QString &windowName)
{
    const QString page = PageFor(windowName);
    if (page.isEmpty()) {
        AppMsgBox(QStringLiteral("没有找到使用手册。\r\n它应在程序所在文件夹的 manual 文件夹中,"
                                 "或安装在 /usr/share/pellonar/manual。"),
                  MsgInformation);
        return;
    }
    if (!platform().openDocument(page))
        AppMsgBox(
            QStringLiteral("无法打开使用手册:\r\n%1\r\n请用浏览器打开这个文件。").arg(QDir::toNativeSeparators(page)),
            MsgInformation);
}

}  // namespace Manual
